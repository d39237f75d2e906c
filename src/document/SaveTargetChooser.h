// Choosing the file a document is saved under: the prompts ask (the window's ask with the
// standard save-file dialog), and the answer gets its suffix completed.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class DocumentPrompts;

class SaveTargetChooser {
    Q_DECLARE_TR_FUNCTIONS(SaveTargetChooser)
public:
    // Asks for a file; answers the path (empty when cancelled) and sets the selected filter.
    using Asker = std::function<QString(const QString& title, const QString& startPath, const QString& filter,
                                        QString* selectedFilter)>;

    // The chosen target with its suffix completed; empty when the user cancelled or there is
    // no one to ask.
    static QString choose(DocumentPrompts* prompts, const QString& startPath, const QString& filter);
    // An answer whose suffix is neither "ofd" nor "pdf" (any case) gets ".ofd" when the
    // selected filter names ".ofd", else ".pdf".
    static QString withSuffix(const QString& answer, const QString& selectedFilter);
    // Whether a document is written to path as OFD (else as PDF).
    static bool isOfdTarget(const QString& path);
    // Whether path lies in the private download folder, which goes with the program: a
    // document there (a web page's) is saved to a place the user picks, never there.
    static bool isInDownloadFolder(const QString& path);

    // Whether a choice is being asked for (GUI thread): the one who asks waits in its loop, and
    // what it saves must stay.
    static bool isAsking();

    // Answers in place of the prompts (tests); an empty asker gives the prompts back.
    static void setAsker(Asker asker);
};
