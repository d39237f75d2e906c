#include "document/DocumentNames.h"

#include "document/PdfConversions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace DocumentNames {

QString autoSaveName(const QString& path, bool autoSaved)
{
    const QFileInfo info(path);
    if (!autoSaved)
        return info.fileName();
    return info.completeBaseName() + QCoreApplication::translate("DocumentDetail", "(自动保存).") + info.suffix();
}

QString withBody(const QString& path, const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body)
{
    return path + QLatin1Char('/') + toQString(nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>(body->GetName()));
}

QString dialogFolder(const QString& own)
{
    for (const QString& folder : {own, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QFileInfo(folder).absoluteFilePath();
    }
    return QDir::homePath();
}

} // namespace DocumentNames
