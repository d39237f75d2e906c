// The floating tool bar over the page view and the side bar's tool strip that stands in for it.
#include "MainViewTestSupport.h"

#include "app/JavaScriptWorker.h"
#include "view/FloatItemWidget.h"
#include "view/LeftItemWidget.h"
#include "view/LeftToolBars.h"
#include "view/PageControlWidget.h"
#include "view/ZoomControlWidget.h"
#include "widgets/ComboBoxes.h"
#include "widgets/Menu.h"
#include "widgets/StyledControls.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace viewtest;

namespace {

// A tool of a kind the tool buttons do not show (text markup).
class MarkupTool : public CursorHandler {
public:
    using CursorHandler::CursorHandler;
    // No tool button stands for this kind, so toolButtonsFollowTheDocumentTool can see what the
    // buttons do when none of them matches.
    int kind() override { return TextMarkupKind; }
};

} // namespace

// Each test gets a new window, view and five-page document from init and loses them in cleanup, so
// changes to zoom, pages or tool stay within one test. The tests work on the floating bar or on
// the side strip and check the effect on the document, on its display controller and on the other
// bar. Changes made on the document or the controller must in turn show in both bars' controls.
// The worker thread starts before the first harness and stops after the last one is gone.
class ToolBarsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void firstPlaceAndSize();
    void followsTheWindowSize();
    void hidesAfterThreeSeconds();
    void slidesToTheLeftStripAndBack();
    void toolButtonsFollowTheDocumentTool();
    void zoomAndPageFieldsDriveTheActiveDocument();
    void pageFieldFollowsThePageCount();
    void rowFollowsTheActiveDocument();
    void pageLayoutButton();
    void scriptSwitchesTheToolBar();
    void stripZoomStopsAtTheBounds();

private:
    opentest::WorkerThread m_worker;
    std::unique_ptr<MainViewHarness> m_harness;
    // Raised for each test, so no two tests open a document under the same id.
    int m_nextId = 300;
};

void ToolBarsTest::initTestCase()
{
    m_worker.start();
}

void ToolBarsTest::cleanupTestCase()
{
    m_worker.stop();
}

void ToolBarsTest::init()
{
    // A failed check in init keeps the test function from running, so the tests can rely on an
    // open document, a visible bar and a current page.
    m_harness = std::make_unique<MainViewHarness>();
    QVERIFY(m_harness->open(openPages(m_nextId++, 5)));
    QTRY_VERIFY(m_harness->bar()->isVisible());
    QTRY_VERIFY(m_harness->view()->currentPageItem() != nullptr);
}

void ToolBarsTest::cleanup()
{
    // Takes the window and document down while the worker still runs; cleanupTestCase stops it
    // later.
    m_harness.reset();
}

void ToolBarsTest::firstPlaceAndSize()
{
    FloatToolBars* bar = m_harness->bar();
    QCOMPARE(bar->size(), QSize(560, 58));
    // The bar's stored place and, on the next line, where the widget really is. The two are
    // checked apart because a hidden or sliding bar need not be at its stored place.
    QCOMPARE(bar->relativePos(), QPoint(220, 600));
    QCOMPARE(bar->pos(), QPoint(220, 600));
    // Part of the main window, over the pages: no window of its own that could stay behind.
    QVERIFY(!bar->isWindow());
    // With the main view as parent, the bar's position counts from the main view's top left
    // corner.
    QCOMPARE(bar->parentWidget(), m_harness->mainView);
    QCOMPARE(bar->window(), static_cast<QWidget*>(m_harness->context.get()));
    // The side bar's strip waits while the floating bar is in place.
    QVERIFY(!m_harness->sideBar->leftToolBars()->isVisible());
}

void ToolBarsTest::followsTheWindowSize()
{
    FloatToolBars* bar = m_harness->bar();
    WindowContext* window = m_harness->context.get();

    window->resize(848, 700); // the view is 200 pixels narrower
    // The bar stays centred: it gives up half of the 200 lost pixels, from 220 to 120. Its height
    // does not change.
    QTRY_COMPARE(bar->relativePos(), QPoint(120, 600));

    window->resize(848, 500); // the bar's top would come closer than 100 pixels to the bottom
    // At a height of 500 the bar's top may be at 400 at most, so the old 600 is pulled up to 400.
    QTRY_COMPARE(bar->relativePos(), QPoint(120, 400));
    QCOMPARE(bar->pos(), QPoint(120, 400));

    window->resize(848, 800); // taller: the bar keeps its distance from the top
    // Waits for the new height first. The expected place equals the old one, so waiting on the
    // place would succeed before the resize had arrived. The limit is now 700, yet the bar stays
    // at 400 and does not return to 600.
    QTRY_COMPARE(m_harness->mainView->height(), 800);
    QCOMPARE(bar->relativePos(), QPoint(120, 400));
}

void ToolBarsTest::hidesAfterThreeSeconds()
{
    FloatToolBars* bar = m_harness->bar();
    // Hidden first, so that the mouse movement has to show it and starts the waiting time anew.
    bar->hide();
    QElapsedTimer clock;
    clock.start();
    m_harness->moveMouseOverView();
    QVERIFY(bar->isVisible());
    // Qt lets a coarse timer fire up to 5 % early.
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), testwait::kStateTimeout);
    // Three seconds less 5 % is 2850 ms, and 2800 leaves a little more room. The clock starts
    // before the mouse moves, so it cannot show less than the timer took.
    QVERIFY2(clock.elapsed() >= 2800, qPrintable(QString::number(clock.elapsed())));

    m_harness->moveMouseOverView();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->relativePos(), QPoint(220, 600));

    // The pointer moving over the pages shows it too.
    bar->hide();
    QWidget* viewport = m_harness->view()->viewport();
    QTest::mouseMove(viewport, QPoint(300, 200));
    // A second move to another point makes sure that the position really changes while the pointer
    // is over the pages.
    QTest::mouseMove(viewport, QPoint(320, 220));
    QTRY_VERIFY(bar->isVisible());
}

void ToolBarsTest::slidesToTheLeftStripAndBack()
{
    FloatToolBars* bar = m_harness->bar();
    LeftToolBars* strip = m_harness->sideBar->leftToolBars();
    // Set up before the first click, so it counts both slides: one entry after the way out, two
    // after the way back.
    QSignalSpy ended(bar, &FloatToolBars::sigAnimationEnd);

    bar->itemWidget()->animationButton()->click();
    QTRY_COMPARE(ended.count(), 1);
    // The signal's argument is true when the bar has gone to the edge and false when it has come
    // back. At both ends just one of the bar and the strip is visible.
    QCOMPARE(ended.first().first().toBool(), true);
    QVERIFY(!bar->isVisible());
    QVERIFY(strip->isVisible());

    // Away at the edge, mouse movement does not bring it back.
    m_harness->moveMouseOverView();
    QVERIFY(!bar->isVisible());

    strip->itemWidget()->animationButton()->click();
    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(ended.last().first().toBool(), false);
    QVERIFY(bar->isVisible());
    QVERIFY(!strip->isVisible());
    // The slide must not overwrite the stored place: the bar returns to where it was before the
    // first click.
    QCOMPARE(bar->relativePos(), QPoint(220, 600));
    QCOMPARE(bar->pos(), QPoint(220, 600));
}

void ToolBarsTest::toolButtonsFollowTheDocumentTool()
{
    DocumentDetail* document = m_harness->document.get();
    FloatItemWidget* row = m_harness->bar()->itemWidget();
    LeftItemWidget* column = m_harness->sideBar->leftToolBars()->itemWidget();
    QVERIFY(row->arrowCursorButton()->isChecked());
    QVERIFY(column->arrowCursorButton()->isChecked());

    // One click on the row has to change the document's tool and, through it, the buttons of both
    // bars.
    row->handCursorButton()->click();
    QCOMPARE(document->cursorHandler()->kind(), int(CursorHandler::HandKind));
    QVERIFY(row->handCursorButton()->isChecked());
    QVERIFY(column->handCursorButton()->isChecked());

    document->setCursorHandler(CursorHandler::Ptr(new MarkupTool(document->view())));
    // A kind without a button changes nothing: the hand stays checked although the document's tool
    // is no longer the hand.
    QVERIFY(row->handCursorButton()->isChecked());
    QVERIFY(column->handCursorButton()->isChecked());

    // The same the other way round, from the strip to the floating row.
    column->arrowCursorButton()->click();
    QCOMPARE(document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QVERIFY(row->arrowCursorButton()->isChecked());
    QVERIFY(column->arrowCursorButton()->isChecked());
}

void ToolBarsTest::zoomAndPageFieldsDriveTheActiveDocument()
{
    FloatItemWidget* row = m_harness->bar()->itemWidget();
    DisplayController* controller = m_harness->controller();

    QLineEdit* zoomField = row->zoomControl()->lineEdit();
    // Emptied first, since typed digits would otherwise be added to the percentage already there.
    zoomField->clear();
    QTest::keyClicks(zoomField, QStringLiteral("150"));
    QTest::keyClick(zoomField, Qt::Key_Return);
    QCOMPARE(controller->scaleMode(), 0);
    QCOMPARE(controller->scaleFactor(), 150);
    // Only digits were typed; the field adds the percent sign once the value is taken.
    QCOMPARE(zoomField->text(), QStringLiteral("150%"));

    row->zoomControl()->comboBox()->setCurrentIndex(16); // fit width
    QCOMPARE(controller->scaleMode(), 2);
    // The fitted factor depends on the view's width, so the field is compared with the controller
    // and not with a fixed number.
    QCOMPARE(zoomField->text(), QStringLiteral("%1%").arg(controller->scaleFactor()));

    // The index counts from 0 and the label from 1, so index 3 reads as page 4 of 5.
    controller->setPageIndex(3);
    QCOMPARE(row->pageControl()->findChild<QLabel*>(QStringLiteral("CurrentPageLabel"))->text(),
             QStringLiteral("(4 / 5)"));
    row->pageControl()->onPrevButtonClicked();
    QTRY_COMPARE(controller->pageIndex(), 2);
}

// Pages deleted (as the page organiser does) shrink the count and close the way forward.
void ToolBarsTest::pageFieldFollowsThePageCount()
{
    PageControlWidget* field = m_harness->bar()->itemWidget()->pageControl();
    auto* label = field->findChild<QLabel*>(QStringLiteral("CurrentPageLabel"));
    auto* next = field->findChild<QToolButton*>(QStringLiteral("NextPageButton"));
    QVERIFY(label && next);
    // The page is changed in the view this time, and the label has to follow from there.
    m_harness->view()->setCurrentPage(2);
    QTRY_COMPARE(label->text(), QStringLiteral("(3 / 5)"));
    QVERIFY(next->isEnabled());

    QSignalSpy deleted(m_harness->controller(), &DisplayController::deletePagesFinished);
    // Indexes 3 and 4 are pages 4 and 5. Page 3 stays current and becomes the last one, so the
    // next button must go off.
    m_harness->view()->onDeletePage({3, 4});
    QTRY_COMPARE(deleted.size(), 1);
    QCOMPARE(m_harness->document->pageCount(), 3);
    QTRY_COMPARE(label->text(), QStringLiteral("(3 / 3)"));
    QVERIFY(!next->isEnabled());
    QCOMPARE(m_harness->controller()->pageCount(), 3);

    // The page shown stays when the pages before it go.
    m_harness->view()->onDeletePage({0});
    // The spy was not cleared, so the second deletion brings its count to 2.
    QTRY_COMPARE(deleted.size(), 2);
    // With the first page gone the current page moves from index 2 to 1, and of the three pages
    // two are left.
    QTRY_COMPARE(label->text(), QStringLiteral("(2 / 2)"));
    QVERIFY(!next->isEnabled());
    field->onPrevButtonClicked();
    QTRY_COMPARE(label->text(), QStringLiteral("(1 / 2)"));
    QVERIFY(next->isEnabled());
}

void ToolBarsTest::rowFollowsTheActiveDocument()
{
    WindowContext* window = m_harness->context.get();
    FloatItemWidget* row = m_harness->bar()->itemWidget();
    LeftItemWidget* column = m_harness->sideBar->leftToolBars()->itemWidget();

    // The harness still owns the document; it is only no longer the active one.
    window->setActiveDocument(nullptr);
    QVERIFY(!row->isEnabled());
    QVERIFY(!column->isEnabled());
    // Without a document every control is inert.
    row->handCursorButton()->click();
    QCOMPARE(m_harness->document->cursorHandler()->kind(), int(CursorHandler::SelectKind));

    // Changed while no document is active, so the 200% below shows that the row reads the zoom
    // afresh when the document becomes active.
    m_harness->controller()->setScale(0, 200);
    window->setActiveDocument(m_harness->document.get());
    QVERIFY(row->isEnabled());
    QVERIFY(column->isEnabled());
    QCOMPARE(row->zoomControl()->lineEdit()->text(), QStringLiteral("200%"));
    QVERIFY(row->arrowCursorButton()->isChecked());
}

void ToolBarsTest::pageLayoutButton()
{
    FloatItemWidget* row = m_harness->bar()->itemWidget();
    m_harness->controller()->setPageMode(7);
    QVERIFY(FloatItemWidget::pageModeIconPath(7).endsWith(QLatin1String("StatusPageLayoutGlyph_DoubleSeriesRight.png")));
    QVERIFY(!row->viewTypeButton()->icon().isNull());
    // A mode without an icon gives an empty path.
    QVERIFY(FloatItemWidget::pageModeIconPath(8).isEmpty());

    QStringList entries;
    // Scheduled before the press, because the menu is open during the mousePress call below and
    // the entries are compared as soon as it returns. The lambda therefore fills a local list that
    // is still alive.
    QTimer::singleShot(200, this, [&entries] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<Menu*>(widget);
            if (!menu || !menu->isVisible() || menu->objectName() != QLatin1String("pageModeMoreMenu"))
                continue;
            for (QAction* action : menu->actions()) {
                // Only styled entries have a label to read; others are left out of the list but
                // still count in the index used below.
                if (auto* styled = qobject_cast<StyledWidgetAction*>(action))
                    entries << styled->textLabel()->text();
            }
            // Triggers the third action and closes the menu, so that the press can return. The
            // mode was 7 before, so the 4 checked at the end comes from this choice.
            menu->actions().at(2)->trigger();
            menu->close();
        }
    });
    QTest::mousePress(row->viewTypeButton(), Qt::LeftButton);
    QCOMPARE(entries, (QStringList{QStringLiteral("单页"), QStringLiteral("单页连续"), QStringLiteral("双联"),
                                   QStringLiteral("双联连续")}));
    QCOMPARE(m_harness->controller()->pageMode(), 4);
}

void ToolBarsTest::scriptSwitchesTheToolBar()
{
    FloatToolBars* bar = m_harness->bar();
    JavaScriptWorker* script = JavaScriptWorker::instance();
    script->setCompositeVisible(QStringLiteral("menubar"), false);
    // Hiding the menu bar by its name must leave the tool bar alone.
    QVERIFY(bar->isVisible());
    script->setCompositeEnable(QStringLiteral("statusbar"), false);
    QVERIFY(!bar->isEnabled());
    // The script object is a shared instance, so what the test switches off is switched on again,
    // here and at the end.
    script->setCompositeEnable(QStringLiteral("statusbar"), true);
    script->setCompositeVisible(QStringLiteral("w_statusbar"), false);
    QVERIFY(!bar->isVisible());
    script->setCompositeVisible(QStringLiteral("w_statusbar"), true);
}

void ToolBarsTest::stripZoomStopsAtTheBounds()
{
    DisplayController* controller = m_harness->controller();
    LeftItemWidget* column = m_harness->sideBar->leftToolBars()->itemWidget();
    controller->setScale(0, 6400);
    column->findChild<QToolButton*>(QStringLiteral("ZoomInButton"))->click();
    // 6400 is the upper bound: a click on zoom in leaves the factor there.
    QCOMPARE(controller->scaleFactor(), 6400);
    controller->setScale(0, 10);
    column->findChild<QToolButton*>(QStringLiteral("ZoomOutButton"))->click();
    QCOMPARE(controller->scaleFactor(), 10);
    column->findChild<QToolButton*>(QStringLiteral("ZoomInButton"))->click();
    // From the lower bound of 10, the next step up is 25, so the button still works after a click
    // that had no effect.
    QCOMPARE(controller->scaleFactor(), 25);
}

LEXVANE_VIEW_TEST_MAIN(ToolBarsTest)
#include "tst_xvfb_toolbars.moc"
