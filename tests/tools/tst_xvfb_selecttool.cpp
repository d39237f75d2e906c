// The select and hand tools on real views over real documents: text selected across pages
// and copied, the rubber band, and panning.
#include "../view/ViewTestSupport.h"
#include "PageAnnotationTestSupport.h"
#include "PointerTestSupport.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationHitTester.h"
#include "document/DocumentPermission.h"
#include "history/UndoStack.h"
#include "items/PageAnnotationGraphicsItem.h"
#include "tools/HandModeCursorHandler.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "view/RubberGraphicsItem.h"

#include <PdfBytes.h>

#include <QClipboard>
#include <QGraphicsProxyWidget>
#include <QReadLocker>
#include <QScrollBar>
#include <QtTest>

using namespace annotationtest;
using namespace pointertest;
using namespace viewtest;
using namespace nsKestrum;

namespace {

// Selects the whole page in a selection of its own and reads the text back, so the selection a
// test is examining stays untouched. The copying test uses the result as the reference for what
// each page should contribute.
QString pageText(PageGraphicsItem* page)
{
    PageTextSelection all(page);
    all.selectAll();
    return all.selectedText();
}

// One page with two stamps drawn by the same form: a seal (it carries a signature id) at
// (100, 500) and a plain stamp at (300, 500), each 100 points wide.
QByteArray sealPdf()
{
    // A fill of the full 100 by 100 form box. The stream's /Length is computed from this string,
    // so the drawing can be edited without breaking the object.
    const QByteArray form = "0 0 1 rg 0 0 100 100 re f";
    // The references count the list entries from 1: catalog 1, page tree 2, page 3, seal 4, plain
    // stamp 5, shared form 6. Inserting or reordering an entry means renumbering every reference.
    // Only object 4 has the /KstCustom dictionary with a /SignId, and that is the one difference
    // in kind between the two stamps.
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
                           "<< /Type /Annot /Subtype /Stamp /Rect [100 500 200 600] /KstCustom << /SignId 7 >> "
                           "/AP << /N 6 0 R >> >>",
                           "<< /Type /Annot /Subtype /Stamp /Rect [300 500 400 600] /AP << /N 6 0 R >> >>",
                           "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length "
                               + QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream"});
}

// The annotations held by the layer's items, the seal's item (outside the group) included.
QList<PageAnnotation::Ptr> heldByLayer(AnnotationLayerGraphicsItem* layer)
{
    // Gathers two levels, the layer's children and their children, because grouped items sit one
    // level below the layer while the seal's item does not. The loop walks a separate list from
    // childItems(), so appending to items cannot disturb it.
    QList<PageAnnotation::Ptr> held;
    QList<QGraphicsItem*> items = layer->childItems();
    for (QGraphicsItem* child : layer->childItems())
        items << child->childItems();
    for (QGraphicsItem* item : items) {
        // The cast gives null for items that do not implement the holder interface, so that check
        // has to come before the call to annotation().
        const auto* holder = dynamic_cast<IPageAnnotationHolder*>(item);
        if (holder && holder->annotation() && PageAnnotationGraphicsItem::isAnnotationItemType(item->type()))
            held << holder->annotation();
    }
    return held;
}

} // namespace

// Qt Test runs the private slots as test functions, with the _data slot supplying rows for the
// function of the same name. Every test opens its own ViewFixture, so documents, tools and
// selections do not carry over; only the worker thread is shared.
class TestSelectTool : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test function and cleanupTestCase() once after the
    // last, so one worker thread spans the whole run.
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void textAcrossPagesIsCopied_data();
    void textAcrossPagesIsCopied();
    void pressOnFirstCharacterStartsSelecting();
    void rubberBandLook();
    void highlightIsPickedDeletedAndRestored();
    void sealsAreLeftToSelectAllAndRemovalChecksPermissions();
    void doubleClickOpensANoteThatAPressElsewhereCloses();
    void handToolDragsTheScrollBars();
    void handToolClickOnAnnotationSelectsWithoutPanning();

private:
    opentest::WorkerThread m_worker;
};

// The row names count pages from 1, the from and to columns from 0: "page 2 to 5" is 1 and 4. Both
// rows span four pages, so there are two whole pages between the partly selected ends.
void TestSelectTool::textAcrossPagesIsCopied_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("OFD, page 2 to 5") << QStringLiteral("ofd/AddWatermarkAnnot.ofd") << 1 << 4;
    QTest::newRow("PDF, page 1 to 4") << QStringLiteral("pdf/pdflatex-4-pages.pdf") << 0 << 3;
}

// Starts a selection halfway through the first page, extends it to the third character of the last
// page, then checks the three kinds of part: a tail of the first page, whole pages between, and a
// head of the last.
void TestSelectTool::textAcrossPagesIsCopied()
{
    QFETCH(QString, fixture);
    QFETCH(int, from);
    QFETCH(int, to);
    ViewFixture f;
    QVERIFY(f.open(fixture, 91));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool);
    std::shared_ptr<MultiPageTextSelection> selection = tool->textSelection();
    PageGraphicsItem* first = f.scene->pageItem(from);
    PageGraphicsItem* last = f.scene->pageItem(to);
    QVERIFY(first->pdfTextSelector(true) && last->pdfTextSelector(true));
    const int count = first->pdfTextSelector(true)->GetCharCount();
    // More than four characters puts the start at index 2 or later (5 / 2 = 2), so some text is
    // left out before it and the size comparison below means something. It also makes sure that
    // index 2 exists on the last page.
    QVERIFY(count > 4 && last->pdfTextSelector(true)->GetCharCount() > 4);

    QCOMPARE(selection->begin(first, charCentre(first, count / 2)), 1);
    // The pointer on a character of the last page, as the view shows it.
    f.view->gotoPage(to, QPointF(0, 0));
    // Lets pending events from the page change run before the scene is mapped to the view, since
    // the mapped point depends on the scroll position at that moment.
    QApplication::processEvents();
    const QPointF target = charCentre(last, 2);
    // extendTo() takes a point in view coordinates, unlike begin(), which takes the page item and
    // a point on it. Hence the mapping from page item to scene to view.
    const QPoint viewPoint = f.view->mapFromScene(last->mapToScene(target));
    selection->extendTo(viewPoint);
    selection->finishSelecting();

    const auto parts = selection->pageSelections();
    // Both end pages count: from 1 to 4 gives 4 - 1 + 1 = 4 parts, in page order with the first
    // page at index 0.
    QCOMPARE(int(parts.size()), to - from + 1);
    const QString rest = parts[0]->selectedText();
    QVERIFY(!rest.isEmpty());
    QVERIFY(pageText(first).endsWith(rest));
    QVERIFY(rest.size() < pageText(first).size());
    // For pages 1 to 4 this visits pages 2 and 3, found in parts[1] and parts[2]. They must be
    // selected in full.
    for (int i = from + 1; i < to; ++i)
        QCOMPARE(parts[i - from]->selectedText(), pageText(f.scene->pageItem(i)));
    const QString start = parts.back()->selectedText();
    QVERIFY(!start.isEmpty());
    QVERIFY(pageText(last).startsWith(start));

    QStringList expected;
    for (const auto& part : parts)
        expected << part->selectedText();
    // Page texts are joined by a single space, with none before the first or after the last.
    QCOMPARE(selection->selectedText(), expected.join(QLatin1Char(' ')));
    QCOMPARE(f.document->currentPageIndex(), to);

    // Ctrl+C through the tool puts the text on the clipboard.
    QVERIFY(tool->copy());
    QCOMPARE(QGuiApplication::clipboard()->text(), selection->selectedText());
}

// Character index 0 is a valid hit. Code that treated the index as a truth value, or took 0 for
// "nothing found", would refuse to start here.
void TestSelectTool::pressOnFirstCharacterStartsSelecting()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 92));
    PageGraphicsItem* page = f.scene->pageItem(0);
    MultiPageTextSelection selection(f.view.get());
    QCOMPARE(selection.begin(page, charCentre(page, 0)), 1);
    QCOMPARE(selection.state(), 1);
    // Nothing selected yet reads as no text, not as a blank.
    selection.clear();
    QVERIFY(selection.selectedText().isEmpty());
    QVERIFY(!selection.hasSelectedText());
}

void TestSelectTool::rubberBandLook()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 93));
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    // A press off text on the page starts a band.
    const QPoint at = f.view->mapFromScene(page->mapToScene(QPointF(560, 820)));
    // The fourth argument is the button that changed and the fifth the buttons held afterwards. A
    // press therefore names the left button twice, a release leaves NoButton held, and a move has
    // NoButton changing while the left one stays down.
    mouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    RubberGraphicsItem* band = tool->rubberBand();
    QVERIFY(band);
    QCOMPARE(band->parentItem(), page);
    QCOMPARE(band->pen().color().name(), QStringLiteral("#316ac5"));
    // HexArgb puts alpha first: 0x66 is 102 of 255, so the fill is 40 percent opaque and the page
    // shows through.
    QCOMPARE(band->brush().color().name(QColor::HexArgb), QStringLiteral("#66d4e5f6"));
    mouse(f.view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!tool->rubberBand());
}

// The fixture's highlight has a rectangle beside its quads: a click on the marked words picks
// it all the same, Delete removes it as one undo step and undo brings it back.
void TestSelectTool::highlightIsPickedDeletedAndRestored()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 95));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    QCOMPARE(annotationsOf(page).size(), 3);
    // Counts the list-changed signals, connected before anything is removed so that none is
    // missed. The removal must bring it to 1 and the undo to 2.
    int listChanges = 0;
    connect(f.document.get(), &DocumentDetail::annotationListChanged, this, [&listChanges] { ++listChanges; });

    // The point is given in page coordinates and passes through the page context to the item, then
    // to the scene, then to the viewport, where mouse events are expected.
    const QPointF onWords = page->pageContext()->mapPointFromPage(QPointF(174, 707));
    const QPoint at = f.view->mapFromScene(page->mapToScene(onWords));
    mouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(f.view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // The point lies on words, yet the annotation wins over the text: no text selection may result
    // from the click.
    QVERIFY(!tool->hasTextSelection());
    QVERIFY(!page->annotationLayerMissing());
    const QList<PageAnnotation::Ptr> picked = page->annotationLayerItem()->selectedAnnotations();
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked[0]->type(), AnnotationType::Highlight);

    QVERIFY(tool->remove());
    QVERIFY(QTest::qWaitFor([&listChanges] { return listChanges == 1; }, testwait::kStateTimeout));
    QList<PageAnnotation::Ptr> left = annotationsOf(page);
    QCOMPARE(left.size(), 2);
    for (const PageAnnotation::Ptr& annotation : left)
        QVERIFY(annotation->type() != AnnotationType::Highlight);
    QVERIFY(page->annotationLayerItem()->selectedAnnotations().isEmpty());

    f.document->undoStack()->undo();
    QVERIFY(QTest::qWaitFor([&listChanges] { return listChanges == 2; }, testwait::kStateTimeout));
    QCOMPARE(annotationsOf(page).size(), 3);
    // Undo selects the restored annotation again.
    const QList<PageAnnotation::Ptr> again = page->annotationLayerItem()->selectedAnnotations();
    QCOMPARE(again.size(), 1);
    // Compared with isSame() rather than by pointer, so the restored annotation may be a different
    // object.
    QVERIFY(PageAnnotation::isSame(again[0], picked[0]));
}

// The band picks the plain stamp but never the seal; select all picks the seal too. Removing
// needs the annotate permission; a selected seal is handed to the signature service (with the
// signing permission), never removed as an annotation.
void TestSelectTool::sealsAreLeftToSelectAllAndRemovalChecksPermissions()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("seals.pdf"), 97, sealPdf(), QSize(1000, 800)));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    QCOMPARE(annotationsOf(page).size(), 2);
    // Maps on every call, so each point fits the view's scroll position at the time it is used.
    auto viewPoint = [&](double x, double y) {
        return f.view->mapFromScene(page->mapToScene(page->pageContext()->mapPointFromPage(QPointF(x, y))));
    };
    QWidget* viewport = f.view->viewport();
    // The band from (50, 700) to (450, 450) encloses both stamps, which span x 100 to 200 and 300
    // to 400 at y 500 to 600. Finding just one held afterwards therefore shows the seal was passed
    // over, not missed by the band.
    mouse(viewport, QEvent::MouseButtonPress, viewPoint(50, 700), Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, viewPoint(450, 450), Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, viewPoint(450, 450), Qt::LeftButton, Qt::NoButton);
    AnnotationLayerGraphicsItem* layer = page->annotationLayerItem();
    QList<PageAnnotation::Ptr> held = heldByLayer(layer);
    QCOMPARE(held.size(), 1);
    QVERIFY(!AnnotationLayerGraphicsItem::isSignature(held[0]));

    tool->selectAll();
    held = heldByLayer(layer);
    QCOMPARE(held.size(), 2);
    // The inequality demands exactly one seal among the two, in either order.
    QVERIFY(AnnotationLayerGraphicsItem::isSignature(held[0]) != AnnotationLayerGraphicsItem::isSignature(held[1]));

    // A document that forbids annotating keeps everything, whichever way removal is asked for.
    int listChanges = 0;
    connect(f.document.get(), &DocumentDetail::annotationListChanged, this, [&listChanges] { ++listChanges; });
    f.document->permission()->setAnnotable(false);
    QVERIFY(!layer->deleteSelectedAnnotations());
    tool->remove();
    tool->cut();
    // Gives a queued change the chance to arrive before the count is checked; otherwise a late
    // signal could slip past the test for zero.
    QCoreApplication::processEvents();
    QCOMPARE(listChanges, 0);
    QCOMPARE(annotationsOf(page).size(), 2);
    QCOMPARE(f.document->undoStack()->count(), 0);

    // Permitted, the seal goes to the signature service and the stamp as one undo step. (This
    // seal has no signature behind it: the service takes nothing away.)
    f.document->permission()->setAnnotable(true);
    f.document->permission()->setSignaturable(true);
    QList<PageAnnotation::Ptr> handed;
    // The callback stands in for the signature service and records what it is given. The seal
    // stays in the annotation list and adds no undo step, so one annotation and one step remain.
    QVERIFY(layer->deleteSelectedAnnotations([&handed](const PageAnnotation::Ptr& seal) { handed << seal; }));
    QCOMPARE(handed.size(), 1);
    QVERIFY(AnnotationLayerGraphicsItem::isSignature(handed[0]));
    QVERIFY(QTest::qWaitFor([&listChanges] { return listChanges == 1; }, testwait::kStateTimeout));
    const QList<PageAnnotation::Ptr> left = annotationsOf(page);
    QCOMPARE(left.size(), 1);
    QVERIFY(AnnotationLayerGraphicsItem::isSignature(left[0]));
    QCOMPARE(f.document->undoStack()->count(), 1);

    // Without the signing permission the seal is not handed over.
    layer->selectAnnotations(left);
    f.document->permission()->setSignaturable(false);
    // The list still holds the seal from the permitted removal and must be emptied for the last
    // check to count.
    handed.clear();
    QVERIFY(!layer->deleteSelectedAnnotations([&handed](const PageAnnotation::Ptr& seal) { handed << seal; }));
    QVERIFY(handed.isEmpty());
}

// Double-clicking the highlight picks it and opens its note window at the bottom-right corner
// of its appearance. A press on the window drags it, a press elsewhere closes it.
void TestSelectTool::doubleClickOpensANoteThatAPressElsewhereCloses()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 98));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    const QPointF onWords = page->pageContext()->mapPointFromPage(QPointF(174, 707));
    const QPoint at = f.view->mapFromScene(page->mapToScene(onWords));
    QWidget* viewport = f.view->viewport();
    // Qt reports a double click as press, release, double click, release: the double-click event
    // takes the place of the second press.
    mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    mouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    const QList<PageAnnotation::Ptr> picked = page->annotationLayerItem()->selectedAnnotations();
    QCOMPARE(picked.size(), 1);
    QCOMPARE(tool->popups().size(), 1);
    QGraphicsProxyWidget* popup = tool->popups().first();
    QRectF rect;
    {
        // The read lock covers building the annotation and reading its appearance. The block ends
        // before further mouse events are sent, so the test does not hold the lock while the tool
        // handles them.
        QReadLocker locker(picked[0]->lock());
        rect = picked[0]->createAnnotation()->appearance()->boundingRect();
    }
    // Mapping a rectangle to the scene yields a polygon, hence boundingRect(). Scene y grows
    // downwards, so bottomRight() is the visually lower corner.
    const QPointF corner = page->mapToScene(page->pageContext()->mapRectFromPage(rect)).boundingRect().bottomRight();
    QVERIFY(qAbs(popup->pos().x() - corner.x()) < 0.5 && qAbs(popup->pos().y() - corner.y()) < 0.5);
    QCOMPARE(tool->popupAt(popup->pos() + QPointF(5, 5)), popup);

    const QPoint onPopup = f.view->mapFromScene(popup->pos() + QPointF(5, 5));
    mouse(viewport, QEvent::MouseButtonPress, onPopup, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(tool->state(), int(SelectModeCursorHandler::DraggingPopup));
    mouse(viewport, QEvent::MouseMove, onPopup + QPoint(10, 10), Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, onPopup + QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
    // By the scene distance of the pointer's move, in whole units.
    const QPoint moved = (f.view->mapToScene(onPopup + QPoint(10, 10)) - f.view->mapToScene(onPopup)).toPoint();
    QCOMPARE((popup->pos() - corner).toPoint(), moved);
    QCOMPARE(tool->popups().size(), 1);

    // The window opened at the lower right of the highlight and was dragged further down and
    // right, so a point 150 pixels above the words is clear of it.
    const QPoint elsewhere = at - QPoint(0, 150);
    mouse(viewport, QEvent::MouseButtonPress, elsewhere, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, elsewhere, Qt::LeftButton, Qt::NoButton);
    QVERIFY(tool->popups().isEmpty());
}

void TestSelectTool::handToolDragsTheScrollBars()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 94));
    f.document->setCursorHandler(CursorHandler::Ptr(new HandModeCursorHandler(f.view.get())));
    QScrollBar* bar = f.view->verticalScrollBar();
    // Starting halfway leaves the bar room to move; at the minimum the drag below would be cut
    // off.
    bar->setValue(bar->maximum() / 2);
    const int before = bar->value();
    QWidget* viewport = f.view->viewport();
    mouse(viewport, QEvent::MouseButtonPress, QPoint(500, 300), Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, QPoint(500, 340), Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, QPoint(500, 340), Qt::LeftButton, Qt::NoButton);
    // The page follows the pointer: dragging down from 300 to 340 lowers the scroll value by 40.
    QCOMPARE(bar->value(), before - 40);
}

void TestSelectTool::handToolClickOnAnnotationSelectsWithoutPanning()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 96, 3, 200));
    f.document->setView(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(new HandModeCursorHandler(f.view.get())));
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    QScrollBar* bar = f.view->verticalScrollBar();
    const QPointF onWords = page->pageContext()->mapPointFromPage(QPointF(174, 707));
    // Centring scrolls the view, so both the bar's value and the click position have to be taken
    // after it.
    f.view->centerOn(page->mapToScene(onWords));
    const int before = bar->value();
    const QPoint at = f.view->mapFromScene(page->mapToScene(onWords));
    QWidget* viewport = f.view->viewport();
    mouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A drag of 40 pixels, as far as the one that scrolls in the test above. Because the press
    // landed on an annotation, the bar must stay where it was.
    mouse(viewport, QEvent::MouseMove, at + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, at + QPoint(0, 40), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(bar->value(), before);
    QVERIFY(!page->annotationLayerMissing());
    const QList<PageAnnotation::Ptr> picked = page->annotationLayerItem()->selectedAnnotations();
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked[0]->type(), AnnotationType::Highlight);
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the definition.
LEXVANE_VIEW_TEST_MAIN(TestSelectTool)
#include "tst_xvfb_selecttool.moc"
