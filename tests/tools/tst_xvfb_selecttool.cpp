// The select and hand tools on real views over real documents: text selected across pages
// and copied, the rubber band, and panning.
#include "../view/ViewTestSupport.h"

#include "annotation/AnnotationHitTester.h"
#include "history/UndoStack.h"
#include "tools/HandModeCursorHandler.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "view/RubberGraphicsItem.h"

#include <QClipboard>
#include <QScrollBar>
#include <QtTest>

using namespace viewtest;
using namespace nsKestrum;

namespace {

void mouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// The centre of the page's character in page-item coordinates.
QPointF charCentre(PageGraphicsItem* page, int index)
{
    const PdfAutoPtr<IPDFTextSelector> selector = page->pdfTextSelector(true);
    return page->pageContext()->mapPointFromPage(toQRectF(selector->GetCharBox(index)).center());
}

QList<PageAnnotation::Ptr> annotationsOf(PageGraphicsItem* page)
{
    return AnnotationHitTester(page).findAll([](const PageAnnotation::Ptr&) { return true; });
}

QString pageText(PageGraphicsItem* page)
{
    PageTextSelection all(page);
    all.selectAll();
    return all.selectedText();
}

} // namespace

class TestSelectTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void textAcrossPagesIsCopied_data();
    void textAcrossPagesIsCopied();
    void pressOnFirstCharacterStartsSelecting();
    void rubberBandLooksAsSpecified();
    void highlightIsPickedDeletedAndRestored();
    void handToolDragsTheScrollBars();

private:
    opentest::WorkerThread m_worker;
};

void TestSelectTool::textAcrossPagesIsCopied_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("OFD, page 2 to 5") << QStringLiteral("ofd/AddWatermarkAnnot.ofd") << 1 << 4;
    QTest::newRow("PDF, page 1 to 4") << QStringLiteral("pdf/pdflatex-4-pages.pdf") << 0 << 3;
}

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
    QVERIFY(count > 4 && last->pdfTextSelector(true)->GetCharCount() > 4);

    QCOMPARE(selection->begin(first, charCentre(first, count / 2)), 1);
    // The pointer on a character of the last page, as the view shows it.
    f.view->gotoPage(to, QPointF(0, 0));
    QApplication::processEvents();
    const QPointF target = charCentre(last, 2);
    const QPoint viewPoint = f.view->mapFromScene(last->mapToScene(target));
    selection->extendTo(viewPoint);
    selection->finishSelecting();

    const auto parts = selection->pageSelections();
    QCOMPARE(int(parts.size()), to - from + 1);
    const QString rest = parts[0]->selectedText();
    QVERIFY(!rest.isEmpty());
    QVERIFY(pageText(first).endsWith(rest));
    QVERIFY(rest.size() < pageText(first).size());
    for (int i = from + 1; i < to; ++i)
        QCOMPARE(parts[i - from]->selectedText(), pageText(f.scene->pageItem(i)));
    const QString start = parts.back()->selectedText();
    QVERIFY(!start.isEmpty());
    QVERIFY(pageText(last).startsWith(start));

    QStringList expected;
    for (const auto& part : parts)
        expected << part->selectedText();
    QCOMPARE(selection->selectedText(), expected.join(QLatin1Char(' ')));
    QCOMPARE(f.document->currentPageIndex(), to);

    // Ctrl+C through the tool puts the text on the clipboard.
    QVERIFY(tool->copy());
    QCOMPARE(QGuiApplication::clipboard()->text(), selection->selectedText());
}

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

void TestSelectTool::rubberBandLooksAsSpecified()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 93));
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, 5000));
    // A press off text on the page starts a band.
    const QPoint at = f.view->mapFromScene(page->mapToScene(QPointF(560, 820)));
    mouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    RubberGraphicsItem* band = tool->rubberBand();
    QVERIFY(band);
    QCOMPARE(band->parentItem(), page);
    QCOMPARE(band->pen().color().name(), QStringLiteral("#316ac5"));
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
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, 5000));
    QCOMPARE(annotationsOf(page).size(), 3);
    int listChanges = 0;
    connect(f.document.get(), &DocumentDetail::annotationListChanged, this, [&listChanges] { ++listChanges; });

    const QPointF onWords = page->pageContext()->mapPointFromPage(QPointF(174, 707));
    const QPoint at = f.view->mapFromScene(page->mapToScene(onWords));
    mouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(f.view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!tool->hasTextSelection());
    QVERIFY(!page->annotationLayerMissing());
    const QList<PageAnnotation::Ptr> picked = page->annotationLayerItem()->selectedAnnotations();
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked[0]->type(), AnnotationType::Highlight);

    QVERIFY(tool->remove());
    QVERIFY(QTest::qWaitFor([&listChanges] { return listChanges == 1; }, 5000));
    QList<PageAnnotation::Ptr> left = annotationsOf(page);
    QCOMPARE(left.size(), 2);
    for (const PageAnnotation::Ptr& annotation : left)
        QVERIFY(annotation->type() != AnnotationType::Highlight);
    QVERIFY(page->annotationLayerItem()->selectedAnnotations().isEmpty());

    f.document->undoStack()->undo();
    QVERIFY(QTest::qWaitFor([&listChanges] { return listChanges == 2; }, 5000));
    QCOMPARE(annotationsOf(page).size(), 3);
    // Undo selects the restored annotation again.
    const QList<PageAnnotation::Ptr> again = page->annotationLayerItem()->selectedAnnotations();
    QCOMPARE(again.size(), 1);
    QVERIFY(PageAnnotation::isSame(again[0], picked[0]));
}

void TestSelectTool::handToolDragsTheScrollBars()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 94));
    f.document->setCursorHandler(CursorHandler::Ptr(new HandModeCursorHandler(f.view.get())));
    QScrollBar* bar = f.view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int before = bar->value();
    QWidget* viewport = f.view->viewport();
    mouse(viewport, QEvent::MouseButtonPress, QPoint(500, 300), Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, QPoint(500, 340), Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, QPoint(500, 340), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(bar->value(), before - 40);
}

LEXVANE_VIEW_TEST_MAIN(TestSelectTool)
#include "tst_xvfb_selecttool.moc"
