// The main window keeps the reader's place through commands that redraw pages without changing
// their count or order: watermarks added (as a page script or the dialog adds them), removed,
// undone and redone, and a page above rotated. The current page and the point of it at the
// view's top stay.
#include "../protection/WatermarkTestSupport.h"
#include "../window/MainWindowTestSupport.h"

#include "app/Application.h"
#include "history/UndoStack.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <QScrollBar>
#include <QtTest>

using namespace windowtest;

// Takes the reader to a point on page 3, runs one command that redraws pages, and checks that the
// same point is still at the view's top. The window and its document are opened once and shared by
// all data rows, so a row starts with the watermarks and undo history that earlier rows left.
// commandsKeepThePlace first runs a row's preparing steps, then moves to page 3 and measures, runs
// the command under test and measures again. Both kinds of step go through run, which returns only
// after the document has reported the change.
class PlaceKeepingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandsKeepThePlace_data();
    void commandsKeepThePlace();

private:
    // Null until the document has a view of this type; initTestCase waits for that, so the other
    // methods use the result unchecked.
    DocumentGraphicsView* view() const { return qobject_cast<DocumentGraphicsView*>(m_document->view()); }
    // The page-3 point at the view's top centre.
    double placeInPage() const;
    // Runs the command and waits until the view followed it.
    void run(const QString& command);

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    DocumentDetail* m_document = nullptr;
};

void PlaceKeepingTest::initTestCase()
{
    // The worker runs before the window opens a document and is stopped only after the window is
    // deleted.
    m_worker.start();
    m_window = showActiveMainWindow();
    QVERIFY(m_window);
    const QString path = copyFixture("ofd/Page5.ofd", QStringLiteral("pages.ofd"));
    QVERIFY(!path.isEmpty());
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    QCOMPARE(opened.size(), 1);
    m_document = opened.first();
    // The view is tested first, so a view that is still null makes the condition false and the
    // wait goes on.
    QTRY_VERIFY_WITH_TIMEOUT(view() && view()->currentPageItem(), testwait::kStateTimeout);
    QCOMPARE(m_document->pageCount(), 5);
    QCOMPARE(m_document->displayController()->pageMode(), 3);
}

void PlaceKeepingTest::cleanupTestCase()
{
    // Declared before the delete and alive to the end of the function, so it is in place while the
    // window goes down.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_worker.stop();
}

double PlaceKeepingTest::placeInPage() const
{
    // Index 2 is page 3. The result is in the page's own coordinates, so it stays the same when a
    // page above changes height and moves page 3 in the scene. It is negative when the page's top
    // edge lies below the view's top.
    PageGraphicsItem* page = view()->documentScene()->pageItem(2);
    return page->mapFromScene(view()->mapToScene(QPoint(view()->viewport()->width() / 2, 0))).y();
}

void PlaceKeepingTest::run(const QString& command)
{
    // Both spies exist before the command starts, because a signal sent during the call itself
    // would otherwise be missed.
    QSignalSpy watermarked(m_document, &DocumentDetail::watermarkPagesChanged);
    QSignalSpy rotated(m_document->displayController(), &DisplayController::rotatePagesFinished);
    if (command == QLatin1String("track")) {
        // What a page script's addTrackInfo sends.
        m_document->importWatermarks(watermarktest::xmlRecord(WatermarkInfo::defaultText()));
    } else if (command == QLatin1String("dialog")) {
        watermarktest::addAsDialog(m_document, {WatermarkInfo::defaultText()});
    } else if (command == QLatin1String("remove")) {
        m_document->removeWatermarks();
    } else if (command == QLatin1String("undo")) {
        m_document->undoStack()->undo();
    } else if (command == QLatin1String("redo")) {
        m_document->undoStack()->redo();
    } else if (command == QLatin1String("rotate")) {
        // Rotation reports through its own signal, so this branch waits for that one and leaves
        // before the watermark wait below.
        view()->onRotatePage({0}, 1);
        QVERIFY(rotated.wait(testwait::kStateTimeout));
        return;
    }
    // The count is read first: wait() sees only signals sent after it begins, and would time out
    // if the command had already reported.
    QVERIFY(watermarked.count() > 0 || watermarked.wait(testwait::kStateTimeout));
    QTRY_VERIFY(!m_document->isInputBlocked());
}

void PlaceKeepingTest::commandsKeepThePlace_data()
{
    // Steps that prepare the state and are not measured: the redone row adds a watermark and
    // undoes it, and only the redo has to keep the place.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("scrolled"); // into page 3, or gone to as a page script goes
    QTest::addColumn<QString>("command");
    QTest::newRow("track info added") << QStringList() << false << "track";
    QTest::newRow("track info cleared") << QStringList{"track"} << false << "remove";
    QTest::newRow("watermark added") << QStringList() << true << "dialog";
    QTest::newRow("watermarks removed") << QStringList{"dialog"} << true << "remove";
    QTest::newRow("undone") << QStringList{"dialog"} << true << "undo";
    QTest::newRow("redone") << QStringList{"dialog", "undo"} << true << "redo";
    QTest::newRow("page above rotated") << QStringList() << true << "rotate";
}

void PlaceKeepingTest::commandsKeepThePlace()
{
    QFETCH(QStringList, before);
    QFETCH(bool, scrolled);
    QFETCH(QString, command);
    for (const QString& step : qAsConst(before)) {
        run(step);
        // A failed check inside run returns from run alone, so the failure has to be looked up
        // here to stop the row.
        if (QTest::currentTestFailed())
            return;
    }

    m_document->displayController()->setPageIndex(2);
    QTRY_COMPARE(view()->currentPageIndex(), 2);
    if (scrolled) {
        QScrollBar* bar = view()->verticalScrollBar();
        // Moves the view's top away from the start of page 3, so a command that merely jumps back
        // to the page's start is caught.
        bar->setValue(bar->value() + 150);
        QCOMPARE(view()->currentPageIndex(), 2);
    }
    const double place = placeInPage();
    // The view's top must not lie above page 3; one unit is allowed for rounding.
    QVERIFY(place > -1);

    run(command);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(view()->currentPageIndex(), 2);
    QCOMPARE(m_document->currentPageIndex(), 2);
    // A drift under two page units passes: 120.0 to 121.5 is accepted, 120.0 to 122.5 is not.
    QVERIFY2(qAbs(placeInPage() - place) < 2, qPrintable(QStringLiteral("%1 -> %2").arg(place).arg(placeInPage())));
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    PlaceKeepingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_placekeeping.moc"
