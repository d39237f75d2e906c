// Seals through the program for the protection tests: password answers, the seals on a page,
// the signature manager's reports, and placing a seal through the seal dialog and its tool.
#pragma once

#include "../window/WindowTestSupport.h"
#include "SealPrompts.h"

#include "annotation/SignatureIds.h"
#include "dialogs/SignatureDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPrompts.h"
#include "protection/SignatureManager.h"
#include "tools/SignatureCursorHandler.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

#include <QFile>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace sealtest {

const QString kSealId = QStringLiteral("seal1");
const QString kPassword = QStringLiteral("seal-pass-7");
const QString kAllVerified = QStringLiteral("离线验证成功，文档在签章后未进行修改\n");

inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline PageGraphicsItem* pageItem(DocumentDetail* document, int index)
{
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    return scene ? scene->pageItem(index) : nullptr;
}

// The seals on the page.
inline QList<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>> sealsOn(PageGraphicsItem* page)
{
    using namespace nsKestrum;
    QList<PdfAutoPtr<IPDFPageAnnot>> seals;
    const PdfAutoPtr<IPDFPageAnnots> annots(page->pdfPageAnnots(true));
    const PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots ? annots->Begin() : nullptr);
    while (it && it->MoveNext()) {
        PdfAutoPtr<IPDFPageAnnot> annot(it->Current());
        if (SignatureIds::isSignature(annot))
            seals << annot;
    }
    return seals;
}

// The SignIds of the seals on the page.
inline QList<int> signIdsOn(PageGraphicsItem* page)
{
    QList<int> ids;
    for (const auto& seal : sealsOn(page)) {
        int id = 0;
        if (SignatureIds::signIdOfPageAnnot(seal, &id))
            ids << id;
    }
    return ids;
}

inline bool hasSignatures(DocumentDetail* document)
{
    using namespace nsKestrum;
    const PdfAutoPtr<IPDFDocument> engine = document->pdfDocument();
    const PdfAutoPtr<IOFDSignatureService> service(engine ? engine->GetSignatureService() : nullptr);
    return service && service->HasSignatures();
}

// The manager's reports while action runs; the tip boxes that show them are closed.
inline QStringList reportsOf(const std::function<void()>& action)
{
    QStringList reports;
    QObject receiver;
    QObject::connect(SignatureManager::instance(), &SignatureManager::reported, &receiver,
                     [&reports](const QString& text) { reports << text; });
    windowtest::BoxAnswerer answerer;
    action();
    return reports;
}

// Chooses the first seal in the seal dialog, applies, and places it with the tool the dialog
// installs at rect of the page (the seal's size when rect has none). The seal's password must
// be queued on the document's prompts. False when the dialog installed no tool.
inline bool placeThroughDialog(QWidget* window, DocumentDetail* document, PageGraphicsItem* page, QPointF at)
{
    {
        SignatureDialog dialog(window);
        QTimer::singleShot(0, &dialog, [&dialog] {
            QTreeWidget* tree = dialog.sealTree();
            QTreeWidgetItem* seal = tree->topLevelItem(0) ? tree->topLevelItem(0)->child(0) : nullptr;
            if (seal)
                tree->setCurrentItem(seal);
            dialog.applyButton()->click();
        });
        dialog.initDataAndExec(document);
    }
    auto tool = document->cursorHandler().objectCast<SignatureCursorHandler>();
    if (!tool || !tool->seal())
        return false;
    emit tool->sealPlaced(tool->seal()->id, page, QRectF(at, QSizeF(tool->seal()->width, tool->seal()->height)));
    return true;
}

} // namespace sealtest
