// Selecting with the pointer as a user does in a window of documents from other producers:
// drags, clicks beside the page, tabs, the right-click menu over empty space, pasting into
// another document, the markup tool kept on, and a page deleted outside the organiser. Then
// the text a selection copies: the page's own, lines ending in LF.
#include "../panels/PanelTestSupport.h"
#include "../view/ViewTestSupport.h"
#include "PageAnnotationTestSupport.h"
#include "PointerTestSupport.h"
#include "TextAnnotTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "app/StyleProvider.h"
#include "panels/DocumentThumbnailModel.h"
#include "panels/DocumentThumbnailWidget.h"
#include "panels/PageDocThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "tools/TextMarkupCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/RubberGraphicsItem.h"

#include <ZipBytes.h>

#include <QClipboard>
#include <QCursor>
#include <QtTest>

using namespace annotationtest;
using namespace paneltest;
using namespace pointertest;
using namespace nsKestrum;

namespace {

// Sends mouse and key events to a document's view in a panel window and judges the outcome by the
// clipboard, the viewport's pixels and the annotations on the page. interactions() opens one or
// two documents and hands them to the method its row's kind picks, so a new kind needs a row, a
// switch label and a method. The document opened last is the active one, which the two-document
// checks build on. The copied-text test goes without that window: it builds a document in a view
// fixture, saves it and reads the text back from the reopened bytes.
enum Case {
    DragTwice,
    ClickBesideThePage,
    DragAfterAnotherTab,
    RightClickOnEmptySpace,
    PasteAtThePointer,
    PasteWithThePointerAway,
    MarkupClickOffText,
    PageDeletedInThePanel,
};

SelectModeCursorHandler* selectTool(DocumentDetail* document)
{
    return qobject_cast<SelectModeCursorHandler*>(document->cursorHandler().data());
}

// Goes from page space to the page item, then to the scene and the viewport, so the result holds
// until the view scrolls or zooms.
QPoint viewPointOf(QGraphicsView* view, PageGraphicsItem* page, const QPointF& pagePoint)
{
    return view->mapFromScene(page->mapToScene(page->pageContext()->mapPointFromPage(pagePoint)));
}

QPoint charPoint(QGraphicsView* view, PageGraphicsItem* page, int index)
{
    return view->mapFromScene(page->mapToScene(charCentre(page, index)));
}

// The pointer passes through the midpoint, so the tool gets two moves: from (0, 0) to (100, 40) it
// sees (50, 20) and then the end. The release comes with no button held, as it does from a real
// mouse.
void drag(QGraphicsView* view, QPoint from, QPoint to)
{
    QWidget* viewport = view->viewport();
    mouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void click(QGraphicsView* view, QPoint at)
{
    mouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The text the drag over the characters from first to last selects, as Ctrl+C copies it.
QString dragAndCopy(QGraphicsView* view, PageGraphicsItem* page, int first, int last)
{
    drag(view, charPoint(view, page, first), charPoint(view, page, last));
    // Cleared after the drag so that a copy that does nothing returns an empty string, not what
    // the clipboard held before.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
}

// Both ends are included, so first 1 and last 12 give 12 characters, the same range a drag between
// those two characters is expected to select.
QString textOf(PageGraphicsItem* page, int first, int last)
{
    const PdfAutoPtr<IPDFTextSelector> selector = page->pdfTextSelector(true);
    return toQString(PdfAutoPtr<IPDFWideString>(selector->GetText(first, last - first + 1)));
}

// Pixels of the viewport painted with the selection colour over white paper.
int selectionPixels(QGraphicsView* view)
{
    const QColor fill = StyleProvider::instance()->textSelectedColor();
    const double a = fill.alphaF();
    // The colour a translucent fill takes on white, channel by channel: a red of 0 with an alpha
    // of 0.4 gives 0 * 0.4 + 255 * 0.6 = 153.
    const QColor expected(qRound(fill.red() * a + 255 * (1 - a)), qRound(fill.green() * a + 255 * (1 - a)),
                          qRound(fill.blue() * a + 255 * (1 - a)));
    // RGB32 stores a pixel as one QRgb, which the cast of the scan line below relies on.
    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A channel may be up to 7 off, which leaves room for rounding: an expected 153 takes
            // 146 to 160.
            count += qAbs(qRed(line[x]) - expected.red()) < 8 && qAbs(qGreen(line[x]) - expected.green()) < 8
                    && qAbs(qBlue(line[x]) - expected.blue()) < 8
                ? 1
                : 0;
        }
    }
    return count;
}

bool annotationPicked(PageGraphicsItem* page)
{
    // The layer is checked for first, so a page without one counts as having nothing picked.
    return !page->annotationLayerMissing() && page->annotationLayerItem()->hasSelection();
}

// A corner of the page's top margin, off text and off annotations (page space).
QPointF emptySpot(PageGraphicsItem* page)
{
    const QRectF area = page->pageContext()->mapRectToPage(page->boundingRect()).normalized();
    // Page space has y growing upwards, so bottom(), the larger y of the normalized rectangle, is
    // the page's top edge: a 600 by 800 page at the origin gives (15, 785).
    return QPointF(area.left() + 15, area.bottom() - 15);
}

// The visible part of the page, in scene coordinates.
QRectF visiblePart(QGraphicsView* view, PageGraphicsItem* page)
{
    return page->sceneBoundingRect().intersected(view->mapToScene(view->viewport()->rect()).boundingRect());
}

QRectF sceneRectOf(PageGraphicsItem* page, const QRectF& pageRect)
{
    // The y axis flips on the way from page space, so the rectangle is normalized before
    // contains() and center() use it.
    return page->mapRectToScene(page->pageContext()->mapRectFromPage(pageRect).normalized());
}

// A one-page document of two lines of text, made at test time.
QByteArray twoLines(bool ofd)
{
    if (!ofd)
        return pdfWithTextPages({{"First line", "Second line"}});
    // Each text object gets its own ID, and top places it: boxes 12 high at 20 and 40 leave a gap
    // of 8 between the lines.
    const auto line = [](int id, int top, const QByteArray& text) {
        return "<ofd:TextObject ID=\"" + QByteArray::number(id) + "\" Boundary=\"20 " + QByteArray::number(top)
            + " 170 12\" Font=\"2\" Size=\"8\"><ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"8\">" + text
            + "</ofd:TextCode></ofd:TextObject>";
    };
    return enginetest::zipArchive(enginetest::ofdFiles(line(10, 20, "第一行文字") + line(11, 40, "第二行文字")));
}

} // namespace

// cleanup() runs after every data row, so a window lasts for one row, and the last one is gone
// before cleanupTestCase() stops the worker thread.
class TestSelectionInteractions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup()
    {
        // In place before the window goes, since closing changed documents may ask about saving
        // and the question would wait for an answer; 否 is no.
        BoxAnswerer discard({QStringLiteral("否")});
        m_window.reset();
    }

    void interactions_data();
    void interactions();
    void copiedTextIsThePageText_data();
    void copiedTextIsThePageText();

private:
    // Opens the fixture in the window, its first page's image ready; null on failure.
    DocumentDetail* open(const QString& fixture);
    void dragTwice(DocumentDetail* document);
    void clickBesideThePage(DocumentDetail* document);
    void dragAfterAnotherTab(DocumentDetail* first, DocumentDetail* second);
    void rightClickOnEmptySpace(DocumentDetail* document);
    void pasteIntoAnother(DocumentDetail* source, DocumentDetail* target, bool pointerOnPage);
    void markupClickOffText(DocumentDetail* document);
    void pageDeletedInThePanel(DocumentDetail* document);

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
};

DocumentDetail* TestSelectionInteractions::open(const QString& fixture)
{
    if (!m_window)
        m_window = std::make_unique<PanelWindow>();
    DocumentDetail* document = m_window->open(QFileInfo(fixture).fileName(), fixture);
    if (!document)
        return nullptr;
    PageGraphicsItem* page = m_window->view(document)->currentPageItem();
    // A page whose image is not ready in time counts as a failed open; the checks on pixels need a
    // page that can be drawn.
    return QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout) ? document : nullptr;
}

void TestSelectionInteractions::interactions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fixture");
    // Empty in the rows that use one document; interactions() then opens no second one.
    QTest::addColumn<QString>("other");
    const QString latex = QStringLiteral("pdf/pdflatex-4-pages.pdf");
    const QString libre = QStringLiteral("pdf/libre-office-link.pdf");
    const QString ofd = QStringLiteral("ofd/helloworld.ofd");
    QTest::newRow("drag twice, LaTeX") << int(DragTwice) << latex << QString();
    QTest::newRow("drag twice over a link, LibreOffice") << int(DragTwice) << libre << QString();
    QTest::newRow("drag twice, OFD") << int(DragTwice) << ofd << QString();
    QTest::newRow("click beside the page, LaTeX") << int(ClickBesideThePage) << latex << QString();
    QTest::newRow("click beside the page, OFD") << int(ClickBesideThePage) << ofd << QString();
    QTest::newRow("drag after a selection in another tab") << int(DragAfterAnotherTab) << latex << ofd;
    QTest::newRow("right-click on empty space, LibreOffice") << int(RightClickOnEmptySpace) << libre << QString();
    QTest::newRow("right-click on empty space, OFD") << int(RightClickOnEmptySpace) << ofd << QString();
    QTest::newRow("paste into another document at the pointer") << int(PasteAtThePointer) << latex << ofd;
    QTest::newRow("paste into another document, pointer away") << int(PasteWithThePointerAway) << libre << latex;
    QTest::newRow("markup click off text, kept on") << int(MarkupClickOffText) << latex << QString();
    QTest::newRow("page deleted in the thumbnail panel") << int(PageDeletedInThePanel) << latex << QString();
}

// A failed check inside one of the called methods returns from that method alone, and the switch
// is the last thing here so that nothing runs on after it.
void TestSelectionInteractions::interactions()
{
    QFETCH(int, kind);
    QFETCH(QString, fixture);
    QFETCH(QString, other);
    DocumentDetail* document = open(fixture);
    QVERIFY(document);
    DocumentDetail* second = other.isEmpty() ? nullptr : open(other);
    QVERIFY(other.isEmpty() || second);
    switch (kind) {
    case DragTwice:
        dragTwice(document);
        break;
    case ClickBesideThePage:
        clickBesideThePage(document);
        break;
    case DragAfterAnotherTab:
        dragAfterAnotherTab(document, second);
        break;
    case RightClickOnEmptySpace:
        rightClickOnEmptySpace(document);
        break;
    case PasteAtThePointer:
    case PasteWithThePointerAway:
        pasteIntoAnother(document, second, kind == PasteAtThePointer);
        break;
    case MarkupClickOffText:
        markupClickOffText(document);
        break;
    case PageDeletedInThePanel:
        pageDeletedInThePanel(document);
        break;
    }
}

// Each drag selects what it covers and shows it; none picks the link under the words.
void TestSelectionInteractions::dragTwice(DocumentDetail* document)
{
    DocumentGraphicsView* view = m_window->view(document);
    PageGraphicsItem* page = view->currentPageItem();
    const QString expected = textOf(page, 1, 12);
    QVERIFY(!expected.trimmed().isEmpty());
    // The second drag starts with the first one's selection still there, over the same characters.
    for (int time = 1; time <= 2; ++time) {
        QCOMPARE(dragAndCopy(view, page, 1, 12), expected);
        QVERIFY2(selectionPixels(view) > 50, qPrintable(QStringLiteral("drag %1").arg(time)));
        QVERIFY(!annotationPicked(page));
    }
}

// A click beside the page drops the text selection, and then the picked annotation.
void TestSelectionInteractions::clickBesideThePage(DocumentDetail* document)
{
    DocumentGraphicsView* view = m_window->view(document);
    PageGraphicsItem* page = view->currentPageItem();
    const QRect onView = view->mapFromScene(page->sceneBoundingRect()).boundingRect();
    // 10 pixels left of the page; the check after it makes sure the point is still inside the
    // viewport and over no item of the scene.
    const QPoint beside(onView.left() - 10, view->viewport()->height() / 2);
    QVERIFY(beside.x() > 0 && !view->itemAt(beside));
    SelectModeCursorHandler* tool = selectTool(document);

    QVERIFY(!dragAndCopy(view, page, 1, 8).isEmpty());
    QVERIFY(selectionPixels(view) > 50);
    click(view, beside);
    QVERIFY(!tool->hasTextSelection());
    QCOMPARE(selectionPixels(view), 0);

    // The negative height runs down from y 90 to 50, so the rectangle covers x 60 to 140 and y 50
    // to 90. It is picked through the layer afterwards, with no click on it.
    const PageAnnotation::Ptr square =
        AnnotationCreator(document->pdfDocument(), page).createRectangle(QRectF(60, 90, 80, -40));
    QVERIFY(square);
    page->annotationLayerItem()->selectAnnotation(square);
    QVERIFY(annotationPicked(page));
    click(view, beside);
    QVERIFY(!annotationPicked(page));
}

// A selection left in one tab keeps no drag in either tab from selecting.
void TestSelectionInteractions::dragAfterAnotherTab(DocumentDetail* first, DocumentDetail* second)
{
    QCOMPARE(m_window->window->activeDocument(), second);
    DocumentGraphicsView* secondView = m_window->view(second);
    PageGraphicsItem* secondPage = secondView->currentPageItem();
    QCOMPARE(dragAndCopy(secondView, secondPage, 0, 4), textOf(secondPage, 0, 4));

    m_window->window->setActiveDocument(first);
    DocumentGraphicsView* firstView = m_window->view(first);
    // The view is waited for before its points are mapped, since a hidden tab's geometry need not
    // be final.
    QTRY_VERIFY(firstView->isVisible());
    PageGraphicsItem* firstPage = firstView->currentPageItem();
    QCOMPARE(dragAndCopy(firstView, firstPage, 2, 9), textOf(firstPage, 2, 9));

    m_window->window->setActiveDocument(second);
    QTRY_VERIFY(secondView->isVisible());
    // Character 3 lies inside the 0 to 4 range left selected in this tab, so the drag starts on an
    // old selection and must replace it.
    QCOMPARE(dragAndCopy(secondView, secondPage, 3, 8), textOf(secondPage, 3, 8));
}

// With an annotation picked, a right click over empty page space opens the page menu, whose
// paste and select-all act on the page, and the annotation is no longer picked.
void TestSelectionInteractions::rightClickOnEmptySpace(DocumentDetail* document)
{
    DocumentGraphicsView* view = m_window->view(document);
    PageGraphicsItem* page = view->currentPageItem();
    const PageAnnotation::Ptr square =
        AnnotationCreator(document->pdfDocument(), page).createRectangle(QRectF(200, 300, 80, -40));
    QVERIFY(square);
    page->annotationLayerItem()->selectAnnotation(square);
    const QPointF spot = emptySpot(page);
    QVERIFY(!PageTextSelection(page).isOverText(page->pageContext()->mapPointFromPage(spot)));
    QString shown;
    // The callback may be handed null; shown then stays empty and the comparison fails.
    rightClick(view, viewPointOf(view, page, spot), [&shown](QMenu* menu) {
        if (menu)
            shown = menu->objectName();
    });
    QCOMPARE(shown, QStringLiteral("nullSelectMenu"));
    QVERIFY(!annotationPicked(page));
}

// A rectangle copied near the bottom of a page goes into the other document at the pointer
// when it is over the page, else into the middle of what shows of the current page.
void TestSelectionInteractions::pasteIntoAnother(DocumentDetail* source, DocumentDetail* target,
                                                 bool pointerOnPage)
{
    PageGraphicsItem* from = m_window->view(source)->currentPageItem();
    const QRectF copied(60, 50, 80, 40);
    const PageAnnotation::Ptr square = AnnotationCreator(source->pdfDocument(), from).createRectangle(copied);
    QVERIFY(square);
    from->annotationLayerItem()->selectAnnotation(square);
    SelectModeCursorHandler* sourceTool = selectTool(source);
    // The rectangle was picked through the layer and not by a click, so the tool is told which
    // layer to copy from.
    sourceTool->setLayerItem(from->annotationLayerItem());
    QVERIFY(sourceTool->copy());

    QCOMPARE(m_window->window->activeDocument(), target);
    DocumentGraphicsView* view = m_window->view(target);
    PageGraphicsItem* page = view->currentPageItem();
    const QRectF seen = visiblePart(view, page);
    // Where it was on its own page is out of sight here.
    QVERIFY(!seen.contains(sceneRectOf(page, copied)));
    const int before = annotationsOf(page).size();
    // Off the middle by (-40, 30), so that a paste at the pointer and one in the middle, checked
    // to within 1, cannot be taken for each other.
    QPoint pointer = view->mapFromScene(seen.center()) + QPoint(-40, 30);
    // An x of -30 is left of the viewport, so the pointer is off the page as well.
    if (!pointerOnPage)
        pointer = QPoint(-30, view->viewport()->height() / 2);
    // The paste shortcut carries no position, so the real pointer is moved, and the wait lets the
    // window system report it there before the key is sent.
    QCursor::setPos(view->viewport()->mapToGlobal(pointer));
    QTRY_COMPARE(view->viewport()->mapFromGlobal(QCursor::pos()), pointer);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);

    const QList<PageAnnotation::Ptr> after = annotationsOf(page);
    QCOMPARE(after.size(), before + 1);
    const QRectF pasted = sceneRectOf(page, rectOf(after.last()));
    QVERIFY(seen.contains(pasted));
    const QPointF centre = pointerOnPage ? view->mapToScene(pointer) : seen.center();
    QVERIFY2(qAbs(pasted.center().x() - centre.x()) < 1 && qAbs(pasted.center().y() - centre.y()) < 1,
             qPrintable(QStringLiteral("(%1, %2)").arg(pasted.center().x()).arg(pasted.center().y())));
}

// With "连续添加" on, a markup tool's click off text leaves no band behind to follow the pointer.
void TestSelectionInteractions::markupClickOffText(DocumentDetail* document)
{
    DocumentGraphicsView* view = m_window->view(document);
    PageGraphicsItem* page = view->currentPageItem();
    auto* tool = new TextMarkupCursorHandler(TextMarkupHighlight, view);
    tool->setKeepTool(true);
    // The document's handler pointer takes over the tool; the raw pointer stays usable because the
    // tool is still the current one, as the last line checks.
    document->setCursorHandler(CursorHandler::Ptr(tool));
    const QPoint spot = viewPointOf(view, page, emptySpot(page));
    mouse(view->viewport(), QEvent::MouseButtonPress, spot, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(tool->rubberBand());
    mouse(view->viewport(), QEvent::MouseButtonRelease, spot, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!tool->rubberBand());
    // A move with no button held, 120 right and 80 down, is what a band left over would have
    // followed.
    mouse(view->viewport(), QEvent::MouseMove, spot + QPoint(120, 80), Qt::NoButton, Qt::NoButton);
    QVERIFY(!tool->rubberBand());
    QCOMPARE(document->cursorHandler().data(), tool);
}

// After the organiser deleted a page, a page deleted in the thumbnail panel leaves the view
// on the page it shows.
void TestSelectionInteractions::pageDeletedInThePanel(DocumentDetail* document)
{
    WindowContext* window = m_window->window.get();
    emit window->menuBarChanged(PageRole);
    PageDocThumbnailWidget* organizer = m_window->page(document)->pageOrganizer();
    QTRY_VERIFY(organizer->isVisible() && organizer->model());
    // Made before either deletion, so the count runs over both: 1 after the organiser's, 2 after
    // the panel's.
    QSignalSpy finished(window, &WindowContext::documentDeletePageFinished);
    {
        BoxAnswerer yes({QStringLiteral("删除")});
        organizer->selectPage(0);
        organizer->onDeleteItem(organizer->model()->index(0));
        QTRY_COMPARE(finished.count(), 1);
    }
    QCOMPARE(document->pageCount(), 3);
    emit window->menuBarChanged(ViewRole);
    DocumentGraphicsView* view = m_window->view(document);
    QTRY_VERIFY(view->isVisible());
    m_window->showRole(document, LeftSideBar::ThumbnailRole);
    DocumentThumbnailWidget* panel = m_window->bar(document)->thumbnails();
    QTRY_VERIFY(panel->isVisible());
    // Index 2 is the last of the 3 pages left, so deleting index 1 takes away a page before the
    // one shown.
    view->setCurrentPage(2);
    QTRY_COMPARE(view->currentPageIndex(), 2);
    PageGraphicsItem* shown = view->currentPageItem();
    {
        BoxAnswerer yes({QStringLiteral("删除")});
        // The slot is found by name at run time; a changed name or argument type makes
        // invokeMethod() return false, and the check fails.
        QVERIFY(QMetaObject::invokeMethod(panel, "onDeleteItems",
                                          Q_ARG(QList<QModelIndex>, {panel->model()->index(1)})));
        QTRY_COMPARE(document->pageCount(), 2);
    }
    QTRY_COMPARE(finished.count(), 2);
    // The page item stays the same while its index drops from 2 to 1, in the view and in the
    // display controller.
    QCOMPARE(view->currentPageItem(), shown);
    QCOMPARE(view->currentPageIndex(), 1);
    QCOMPARE(document->displayController()->pageIndex(), 1);
}

void TestSelectionInteractions::copiedTextIsThePageText_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<QString>("expected");
    // Lines are joined by a single LF, with none after the last.
    QTest::newRow("PDF") << false << QStringLiteral("First line\nSecond line");
    QTest::newRow("OFD") << true << QStringLiteral("第一行文字\n第二行文字");
}

// Two lines beside a text box, with a typewriter text lower down, all saved and opened again:
// a drag over the lines and select-all both copy the two lines only.
void TestSelectionInteractions::copiedTextIsThePageText()
{
    QFETCH(bool, ofd);
    QFETCH(QString, expected);
    const QString name = ofd ? QStringLiteral("lines.ofd") : QStringLiteral("lines.pdf");
    QByteArray saved;
    {
        // The first fixture ends with this block; the bytes read into saved are what the second
        // one opens.
        viewtest::ViewFixture made;
        QVERIFY(made.open(name, 700, twoLines(ofd), QSize(1000, 800)));
        PageGraphicsItem* page = made.scene->pageItem(0);
        QVERIFY(texttest::addTextAnnotation(made.document.get(), page, 2, QRectF(300, 690, 200, 100),
                                            QStringLiteral("Boxed words")));
        QVERIFY(texttest::addTextAnnotation(made.document.get(), page, 1, QRectF(100, 300, 300, 40),
                                            QStringLiteral("Typed words")));
        made.document->save(false);
        // A document that still needs saving would mean the file read next lacks the annotations.
        QVERIFY(!made.document->needsSave());
        QFile file(made.document->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        saved = file.readAll();
    }
    viewtest::ViewFixture f;
    QVERIFY(f.open(QStringLiteral("again-") + name, 701, saved, QSize(1000, 800)));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    // Both added texts came back from the file, so their absence from the copied text is not for
    // want of them.
    QCOMPARE(annotationsOf(page).size(), 2);
    const int count = page->pdfTextSelector(true)->GetCharCount();
    // From the first character to the last, a drag across the whole text; had the selector counted
    // the annotations' words, they would show up in the copy.
    QCOMPARE(dragAndCopy(f.view.get(), page, 0, count - 1), expected);

    selectTool(f.document.get())->selectAllText();
    QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

LEXVANE_PANEL_TEST_MAIN(TestSelectionInteractions)
#include "tst_xvfb_selectioninteractions.moc"
