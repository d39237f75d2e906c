/*
 * Asks the user for documents to open, starting in the folder kept in the settings' working
 * section, and writes that section again after a choice so that the next dialog starts there.
 */
#include "window/OpenDocumentDialog.h"

#include "app/AppSettings.h"
#include "widgets/Choosers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString openDialogStartFolder()
{
    const QString recent = AppSettings::instance()->workingSection().recentFolder;
    if (!recent.isEmpty() && QFileInfo(recent).isDir())
        return recent;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QStringList chooseDocumentsToOpen(QWidget* parent)
{
    // Empty too when the parent ends while it asks.
    const QStringList paths = Choosers::openFileNames(
        parent, QCoreApplication::translate("OpenDocumentDialog", "打开文档"), openDialogStartFolder(),
        QCoreApplication::translate("OpenDocumentDialog",
                                    "PDF/OFD文件(*.ofd *.pdf);;PDF文件(*.pdf);;OFD文件(*.ofd)"));
    // A cancelled dialog leaves the stored folder and file name as they were; first() also needs a
    // list that is not empty.
    if (!paths.isEmpty()) {
        const QFileInfo first(paths.first());
        AppSettings::instance()->setWorkingSection({first.absolutePath(), first.fileName()});
    }
    return paths;
}
