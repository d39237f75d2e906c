// Choosing the file a document is saved under, with the standard save-file dialog.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class SaveTargetChooser {
    Q_DECLARE_TR_FUNCTIONS(SaveTargetChooser)
public:
    // Asks for a file; answers the path (empty when cancelled) and sets the selected filter.
    using Asker = std::function<QString(const QString& title, const QString& startPath, const QString& filter,
                                        QString* selectedFilter)>;

    // The chosen target with its suffix completed; empty when the user cancelled.
    static QString choose(const QString& startPath, const QString& filter);
    // An answer whose suffix is neither "ofd" nor "pdf" (any case) gets ".ofd" when the
    // selected filter names ".ofd", else ".pdf".
    static QString withSuffix(const QString& answer, const QString& selectedFilter);
    // Whether a document is written to path as OFD (else as PDF).
    static bool isOfdTarget(const QString& path);

    // Replaces the dialog (tests); an empty asker restores the standard dialog.
    static void setAsker(Asker asker);
};
