// Exports of documents opened in a window, with the save dialog answered and xdg-open stubbed.
#pragma once

#include "../panels/PanelTestSupport.h"
#include "../view/ViewTestSupport.h"

#include "export/ExportMainDialog.h"
#include "export/ExportStackWidget.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

namespace exporttest {

// A PDF of count letter-size pages.
inline QByteArray pagesPdf(int count)
{
    QList<QSizeF> sizes;
    for (int i = 0; i < count; ++i)
        sizes << QSizeF(612, 792);
    return viewtest::pdfWithPages(sizes);
}

// The texts shown by the stack's label of that name.
inline QString labelText(ExportMainDialog* dialog, const char* name)
{
    auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

inline QString dialogTitle(QWidget* dialog)
{
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("titleLabel"));
    return label ? label->text() : QString();
}

// Starts an export as the menu does, answering the save dialog with answer (empty: cancel).
// The dialog, or null when it was not shown.
inline QPointer<ExportMainDialog> startExport(DocumentDetail* document, QWidget* parent,
                                              ExportInterface::ExportType type, const QString& answer,
                                              paneltest::FileDialogSeen* seen = nullptr)
{
    paneltest::FileDialogAnswerer files(answer);
    QPointer<ExportMainDialog> dialog = new ExportMainDialog(document, parent, type);
    const bool shown = dialog->chooseOutputAndShow();
    if (seen)
        *seen = files.seen().value(0);
    return shown ? dialog : QPointer<ExportMainDialog>();
}

// An "xdg-open" first on PATH that writes each argument it gets on a line of its own.
class XdgOpenStub {
public:
    XdgOpenStub()
    {
        const QString script = m_dir.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log().toUtf8()
                   + "\"; done\nprintf -- '--\\n' >> \"" + log().toUtf8() + "\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        qputenv("PATH", m_dir.path().toUtf8() + ':' + m_path);
    }
    ~XdgOpenStub() { qputenv("PATH", m_path); }

    QString log() const { return m_dir.filePath(QStringLiteral("calls.log")); }
    // The arguments of each call so far.
    QList<QStringList> calls() const
    {
        QFile file(log());
        QList<QStringList> calls;
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        QStringList current;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line == QLatin1String("--")) {
                calls << current;
                current.clear();
            } else if (!line.isEmpty()) {
                current << line;
            }
        }
        return calls;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
};

// Every file under folder, relative to it.
inline QStringList filesUnder(const QString& folder)
{
    QStringList files;
    const QDir root(QDir(folder).absolutePath());
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(QFileInfo(it.next()).absoluteFilePath());
    files.sort();
    return files;
}

} // namespace exporttest
