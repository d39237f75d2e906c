// Markup made from text selected across pages: one annotation a page as one undo step, the
// colour swatches beside the pointer and a chosen colour as a second step.
#include "../view/ViewTestSupport.h"
#include "PageAnnotationTestSupport.h"
#include "PointerTestSupport.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationHitTester.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "history/UndoStack.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "tools/TextMarkupCursorHandler.h"
#include "view/PageContextMenus.h"
#include "view/PageGraphicsItem.h"

#include <QPointer>
#include <QPushButton>
#include <QReadLocker>
#include <QTimer>

#include <functional>
#include <QtTest>

using namespace annotationtest;
using namespace pointertest;
using namespace viewtest;
using namespace nsKestrum;

namespace {

// Drives the select tool and the underline tool on pages open in a ViewFixture, then checks the
// annotations on the page and the count on the undo stack. A text selection is made either
// straight through the tool's MultiPageTextSelection or by mouse events on the viewport, and the
// markup made from it brings up the colour swatches. Those run a wait of their own, so whatever
// clicks or closes them is set up before the markup is asked for and works from inside the event
// loop.
QColor markupColor(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createTextMarkupAnnotation(false);
    const auto appearance = typed ? typed->appearance() : nullptr;
    const auto markup = appearance ? appearance->asTextMarkupAppearance() : nullptr;
    // An invalid QColor stands for an annotation without a text markup appearance; the lock is
    // held until the colour has been copied out.
    return markup ? markup->color() : QColor();
}

// Calls back on every widget shown while installed on the application.
class ShowFilter : public QObject {
public:
    explicit ShowFilter(std::function<void(QWidget*)> onShow) : m_onShow(std::move(onShow)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application also sees events for objects that are not widgets, such as
        // the QWindow behind one, so the type is checked before the static_cast.
        if (event->type() == QEvent::Show && watched->isWidgetType())
            m_onShow(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> m_onShow;
};

} // namespace

// The tests share one worker thread, while each ViewFixture is local to its test and so is gone
// before cleanupTestCase() stops the thread.
class TestMarkupFromText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void highlightOverTwoPagesIsOneStepAndRecoloured();
    void nothingSelectedPushesNothing();
    void markupToolDragUnderlinesAndHandsOver();
    void swatchesClosedByOthersEndTheirWait_data();
    void swatchesClosedByOthersEndTheirWait();

private:
    opentest::WorkerThread m_worker;
};

// Recolours while the swatches are up and then undoes twice. The stack holds 2 steps at its
// fullest, one for the highlights of both pages and one for the colour.
void TestMarkupFromText::highlightOverTwoPagesIsOneStepAndRecoloured()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 140));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool);
    PageGraphicsItem* first = f.scene->pageItem(0);
    PageGraphicsItem* second = f.scene->pageItem(1);
    QVERIFY(first->pdfTextSelector(true) && second->pdfTextSelector(true));
    std::shared_ptr<MultiPageTextSelection> selection = tool->textSelection();
    const int count = first->pdfTextSelector(true)->GetCharCount();
    // The selection starts 20 characters from the end of the first page and ends at index 10 of
    // the second, so it has text on both pages.
    QCOMPARE(selection->begin(first, charCentre(first, count - 20)), 1);
    // extendTo() is given a viewport point, and that depends on the scroll position, so the second
    // page is brought into view before the point is mapped.
    f.view->gotoPage(1, QPointF(0, 0));
    QApplication::processEvents();
    selection->extendTo(f.view->mapFromScene(second->mapToScene(charCentre(second, 10))));
    selection->finishSelecting();
    QVERIFY(selection->hasSelectedText());
    QCOMPARE(int(selection->pageSelections().size()), 2);

    const QColor red(0xff, 0x59, 0x4a);
    QPoint menuPos;
    bool menuSeen = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* menu = f.view->window()->findChild<TextMarkupAnnotationColorMenu*>();
        // A later tick may find the menu again while it is closing; menuSeen keeps the click and
        // the recorded position to the first sighting.
        if (!menu || menuSeen)
            return;
        menuSeen = true;
        menuPos = menu->pos();
        const QList<QPushButton*> swatches = menu->findChildren<QPushButton*>(QStringLiteral("colorButton"));
        QTest::mouseClick(swatches.at(1), Qt::LeftButton);
        // Losing activation after having had it closes the menu.
        QEvent change(QEvent::ActivationChange);
        QApplication::sendEvent(menu, &change);
        QApplication::sendEvent(menu, &change);
    });
    poll.start();
    const auto stack = f.document->undoStack();
    tool->annotateSelectedText(TextMarkupHighlight, QPoint(300, 400));
    QVERIFY(QTest::qWaitFor([&] { return menuSeen && stack->count() == 2; }, testwait::kStateTimeout));
    poll.stop();
    // Asked for at (300, 400), the menu stands 4 to the right and 30 up: 300 + 4 and 400 - 30.
    QCOMPARE(menuPos, QPoint(304, 370));
    QVERIFY(!selection->hasSelectedText());

    const QList<PageAnnotation::Ptr> onFirst = annotationsOf(first);
    const QList<PageAnnotation::Ptr> onSecond = annotationsOf(second);
    QCOMPARE(onFirst.size(), 1);
    QCOMPARE(onSecond.size(), 1);
    QCOMPARE(onFirst[0]->type(), AnnotationType::Highlight);
    QVERIFY(QTest::qWaitFor([&] { return markupColor(onFirst[0]) == red && markupColor(onSecond[0]) == red; },
                            testwait::kStateTimeout));

    // Undo the colour: the highlights stay in their default colour; undo again: both go.
    stack->undo();
    QVERIFY(QTest::qWaitFor([&] { return markupColor(onFirst[0]) != red && markupColor(onSecond[0]) != red; },
                            testwait::kStateTimeout));
    QCOMPARE(annotationsOf(first).size(), 1);
    stack->undo();
    // One undo has to empty both pages; with a step a page, the other highlight would still be
    // there.
    QVERIFY(QTest::qWaitFor([&] { return annotationsOf(first).isEmpty() && annotationsOf(second).isEmpty(); },
                            testwait::kStateTimeout));
}

// Nothing selected: no annotation, no undo step, no colour menu.
void TestMarkupFromText::nothingSelectedPushesNothing()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 141));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    tool->annotateSelectedText(TextMarkupHighlight, QPoint(10, 10));
    QCOMPARE(f.document->undoStack()->count(), 0);
    QVERIFY(!f.view->window()->findChild<TextMarkupAnnotationColorMenu*>());
    QVERIFY(annotationsOf(f.scene->pageItem(0)).isEmpty());
}

// A drag over text with the underline tool: an underline over the words, and the select tool
// takes over since the tool is not kept.
void TestMarkupFromText::markupToolDragUnderlinesAndHandsOver()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 142));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(page->pdfTextSelector(true) && page->pdfTextSelector(true)->GetCharCount() > 6);
    f.document->setCursorHandler(CursorHandler::Ptr(new TextMarkupCursorHandler(TextMarkupUnderline, f.view.get())));
    CursorHandler::Ptr tool = f.document->cursorHandler();
    QCOMPARE(tool->kind(), int(CursorHandler::TextMarkupKind));
    QCOMPARE(tool->subKind(), int(TextMarkupUnderline));
    QWidget* viewport = f.view->viewport();
    const QPoint from = f.view->mapFromScene(page->mapToScene(charCentre(page, 0)));
    const QPoint to = f.view->mapFromScene(page->mapToScene(charCentre(page, 5)));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // In a move no button changes, hence NoButton, while LeftButton as the held state makes it
    // part of the drag.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* menu = f.view->window()->findChild<TextMarkupAnnotationColorMenu*>()) {
            QEvent change(QEvent::ActivationChange);
            QApplication::sendEvent(menu, &change);
            QApplication::sendEvent(menu, &change);
        }
    });
    // Started before the release, since the release makes the underline and brings up the
    // swatches.
    closer.start();
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    // tool still holds the underline handler, so the current one is asked of the document again.
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QVERIFY(QTest::qWaitFor([&] { return annotationsOf(page).size() == 1; }, testwait::kStateTimeout));
    QCOMPARE(annotationsOf(page)[0]->type(), AnnotationType::Underline);
    QVERIFY(QTest::qWaitFor([&] { return f.document->undoStack()->count() == 1; }, testwait::kStateTimeout));
}

// The swatches closed from outside, as the end of the window they belong to closes them: their
// wait ends there, and the markup stays in its own colour.
void TestMarkupFromText::swatchesClosedByOthersEndTheirWait_data()
{
    QTest::addColumn<bool>("beforeActive");
    // Closed while polling, as another window's end would; closed before the window system made
    // them active (focus can be refused on a busy display).
    QTest::newRow("later") << false;
    QTest::newRow("before they are active") << true;
}

// Both rows close the swatches without a colour chosen and expect the same end: the menu
// destroyed, one undo step and one annotation.
void TestMarkupFromText::swatchesClosedByOthersEndTheirWait()
{
    QFETCH(bool, beforeActive);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 143));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool && page->pdfTextSelector(true));
    const std::shared_ptr<MultiPageTextSelection> selection = tool->textSelection();
    QCOMPARE(selection->begin(page, charCentre(page, 0)), 1);
    selection->extendTo(f.view->mapFromScene(page->mapToScene(charCentre(page, 5))));
    selection->finishSelecting();
    // QPointer turns null when the menu is destroyed, which is how the wait below tells that it
    // has gone; seen tells that apart from a menu that has not come yet.
    QPointer<TextMarkupAnnotationColorMenu> swatches;
    bool seen = false;
    bool activeWhenClosed = false;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        // seen is tested first, so once a menu has been found, later ticks leave swatches alone
        // and do not close it twice.
        if (seen || !(swatches = f.view->window()->findChild<TextMarkupAnnotationColorMenu*>()))
            return;
        seen = true;
        swatches->close();
    });
    ShowFilter onShow([&](QWidget* shown) {
        auto* menu = qobject_cast<TextMarkupAnnotationColorMenu*>(shown);
        if (!menu || seen)
            return;
        seen = true;
        swatches = menu;
        // Runs first thing in the swatches' own wait, before any activation could arrive.
        QMetaObject::invokeMethod(
            menu,
            [&activeWhenClosed, menu] {
                // Read before close(), because a closed window is no longer the active one.
                activeWhenClosed = menu->isActiveWindow();
                menu->close();
            },
            Qt::QueuedConnection);
    });
    // One closer a row: the filter goes on the application because the menu does not exist yet,
    // and Qt drops it when onShow is destroyed at the end of the test.
    if (beforeActive)
        qApp->installEventFilter(&onShow);
    else
        closer.start();
    tool->annotateSelectedText(TextMarkupUnderline, QPoint(100, 100));
    QVERIFY(QTest::qWaitFor([&] { return seen && !swatches; }, testwait::kStateTimeout));
    // The timer leaves this flag at its starting false, so the check bears on the filter's row.
    QVERIFY(!activeWhenClosed);
    QCOMPARE(f.document->undoStack()->count(), 1);
    QCOMPARE(annotationsOf(page).size(), 1);
}

LEXVANE_VIEW_TEST_MAIN(TestMarkupFromText)
#include "tst_xvfb_markupfromtext.moc"
