/*
 * Builds the names shown for a file and its OFD bodies, finds a body by such a name, and picks the
 * folder for file dialogs. The functions keep no state; bodyName() is the one source of body
 * names, so withBody() and bodyNamed() agree on them.
 */
#include "document/DocumentNames.h"

#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"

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
    // The mark goes before the last suffix: "report.v2.pdf" becomes "report.v2(自动保存).pdf" when
    // untranslated. The dot is part of the translated text, so a translation has to keep it.
    return info.completeBaseName() + QCoreApplication::translate("DocumentDetail", "(自动保存).") + info.suffix();
}

QString withBody(const QString& path, const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body)
{
    return path + QLatin1Char('/') + bodyName(body);
}

// The body is dereferenced unchecked, so it must not be null.
QString bodyName(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body)
{
    return toQString(nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>(body->GetName()));
}

nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> bodyNamed(nsKestrum::IPDFDocument* document, const QString& name)
{
    using namespace nsKestrum;
    // Each step passes null on to the next, so a document without a body manager simply ends in
    // the null return.
    const PdfAutoPtr<IOFDDocBodyManager> manager(document ? document->GetDocBodyManager() : nullptr);
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager ? manager->GetDocBodies() : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
    while (it && it->MoveNext()) {
        PdfAutoPtr<IOFDDocBody> body(it->Current());
        if (body && bodyName(body) == name)
            return body;
    }
    return nullptr;
}

QString dialogFolder(const QString& own)
{
    // The order of the list is the order of preference.
    for (const QString& folder : {own, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !SaveTargetChooser::isInDownloadFolder(folder))
            return QFileInfo(folder).absoluteFilePath();
    }
    return QDir::homePath();
}

} // namespace DocumentNames
