// New blank documents.
#include "document/DocumentDetail.h"

#include "app/AppPreference.h"
#include "app/FileUtils.h"
#include "document/PdfConversions.h"
#include "view/DisplayController.h"

#include <QFileInfo>
#include <QRectF>

using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFFactory;
using nsKestrum::PdfAutoPtr;

namespace {

const QString kProducer = QStringLiteral("Quorvel OFD");
const QString kCreatorVersion = QStringLiteral("2.0.40");

// The first "<name>-<n><suffix>" of the new-document folder that is not taken.
QString freeBlankPath(const QString& name, const QString& suffix)
{
    for (int n = 1;; ++n) {
        const QString path = newCreateTempDir(name + QLatin1Char('-') + QString::number(n) + suffix);
        if (!QFileInfo::exists(path))
            return path;
    }
}

} // namespace

bool DocumentDetail::createNewDocument(int kind, const BlankFileSetting& setting)
{
    const PdfAutoPtr<IPDFFactory> factory = pdfFactory();
    if (!factory)
        return false;
    m_pdfDocument = PdfAutoPtr<IPDFDocument>(factory->CreateDocument());
    if (!m_pdfDocument)
        return false;

    const QString path = freeBlankPath(setting.fileName, kind == 0 ? QStringLiteral(".ofd") : QStringLiteral(".pdf"));
    m_blankDocumentPath = path;
    m_filePath = path;
    m_documentType = kind == 0 ? OfdDocument : PdfDocument;

    if (!m_pdfDocument->InitNew())
        return false;

    QSize size = setting.pageSize.sizePixels(72);
    if (setting.orientation == 1)
        size.transpose();
    const nsKestrum::PdfRectF box = toPdfRect(QRectF(0, 0, size.width(), size.height()));
    m_pdfPages.reset(m_pdfDocument->GetPages());
    for (int i = 0; m_pdfPages && i < setting.pageCount; ++i) {
        const PdfAutoPtr<IPDFDocPage> page(m_pdfPages->AppendPage());
        if (!page)
            continue;
        page->SetCropBox(box);
        page->SetMediaBox(box);
    }

    m_docInfo.reset(m_pdfDocument->GetDocInfo());
    if (m_docInfo) {
        m_docInfo->SetAuthor(toPdfWideString(qEnvironmentVariable("USER")).get());
        m_docInfo->SetCreationDate(toPdfByteString(currentPdfDateString()).get());
        m_docInfo->SetProducer(toPdfWideString(kProducer).get());
        m_docInfo->SetCreator(toPdfWideString(kProducer).get());
        m_docInfo->SetCreatorVersion(toPdfWideString(kCreatorVersion).get());
    }

    syncSaveAs(m_filePath);
    if (!m_pdfDocument->Close())
        return false;

    // Without the written file there is no document to go on with.
    if (!openDirect(m_filePath, QString()))
        return false;
    m_pdfPages.reset(m_pdfDocument->GetPages());
    m_docInfo.reset(m_pdfDocument->GetDocInfo());
    initSignatureService();

    m_state = NewDocument;
    updateCleanState();
    createUndoStack();
    createDisplayController();
    m_displayController->setPageCount(m_pdfPages ? m_pdfPages->GetCount() : 0);
    loadPermission();
    registerDocBodies();
    return true;
}
