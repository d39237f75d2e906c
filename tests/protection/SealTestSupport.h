// Seals through the program for the protection tests: password answers, the seals on a page,
// the signature manager's reports, and placing a seal through the seal dialog and its tool.
#pragma once

#include "TestWaits.h"
#include "../window/WindowTestSupport.h"
#include "SealPrompts.h"

#include "annotation/SignatureIds.h"
#include "dialogs/SignatureDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPrompts.h"
#include "protection/SignatureManager.h"
#include "tools/SignatureCursorHandler.h"
#include "document/PageTransform.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <QtTest>

#include <QCheckBox>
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
    // A verification reports from the worker once it is done.
    QTest::qWaitFor([] { return !SignatureManager::instance()->isVerifying(); }, testwait::kStateTimeout);
    return reports;
}

inline DocumentGraphicsView* viewOf(DocumentDetail* document)
{
    return qobject_cast<DocumentGraphicsView*>(document->view());
}

// The seal's place in its page item's coordinates.
inline QRectF sealRect(PageGraphicsItem* page, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& seal)
{
    using namespace nsKestrum;
    const PdfAutoPtr<IPDFAnnot> annot(seal ? seal->GetAnnot() : nullptr);
    const PdfAutoPtr<IPDFAP> ap(annot ? annot->GetTypedAP() : nullptr);
    const QSharedPointer<PageTransform> transform = page->pageContext();
    return ap && transform ? transform->mapPdfRectFromPage(ap->GetRect()).normalized() : QRectF();
}

inline QRect inViewport(DocumentGraphicsView* view, PageGraphicsItem* page, const QRectF& rect)
{
    return view->mapFromScene(page->mapToScene(rect)).boundingRect();
}

// Pixels of the seal's red drawn in the view's area.
inline int redPixels(DocumentGraphicsView* view, const QRect& area)
{
    const QImage image = view->viewport()->grab(area).toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
                ++red;
        }
    }
    return red;
}

// Chooses the first seal in the seal dialog, applies, and places it with the tool the dialog
// installs at rect of the page (the seal's size when rect has none). The seal's password must
// be queued on the document's prompts. False when the dialog installed no tool.
// Picks the store's first seal in the seal dialog (as a riding seal when crossPage) and applies it.
inline void applyFirstSeal(QWidget* window, DocumentDetail* document, bool crossPage = false)
{
    SignatureDialog dialog(window);
    QTimer::singleShot(0, &dialog, [&dialog, crossPage] {
        QTreeWidget* tree = dialog.sealTree();
        QTreeWidgetItem* seal = tree->topLevelItem(0) ? tree->topLevelItem(0)->child(0) : nullptr;
        if (seal)
            tree->setCurrentItem(seal);
        dialog.crossPageCheck()->setChecked(crossPage);
        dialog.applyButton()->click();
    });
    dialog.initDataAndExec(document);
}

inline bool placeThroughDialog(QWidget* window, DocumentDetail* document, PageGraphicsItem* page, QPointF at)
{
    applyFirstSeal(window, document);
    auto tool = document->cursorHandler().objectCast<SignatureCursorHandler>();
    if (!tool || !tool->seal())
        return false;
    emit tool->sealPlaced(tool->seal()->id, page, QRectF(at, QSizeF(tool->seal()->width, tool->seal()->height)));
    return true;
}

} // namespace sealtest
