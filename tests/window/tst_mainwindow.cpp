/*
 * Runs a real MainWindow and checks which page its stack shows, which document is current and
 * which boxes appear. Requests reach the window as a user would make them (drops, button clicks,
 * list entries, emitted signals), and the result is read back from the stack, the tab strip, the
 * document area and activeDocument(), which must agree. Opening a document finishes through the
 * event loop, so tests wait on the documentOpened signal instead of checking straight after the
 * request. Each test builds its own window, while AppSettings, FileHistoryRecorder and the worker
 * thread are shared by them all.
 */
#include "WindowTestSupport.h"

#include "app/AppSettings.h"
#include "app/Application.h"
#include "app/Startup.h"
#include "widgets/SaveProgressWidget.h"
#include "widgets/WidgetUtils.h"
#include "window/DocumentArea.h"
#include "window/DocumentTabs.h"
#include "window/HomePage.h"
#include "window/LeftMenuBar.h"
#include "window/MainWindow.h"
#include "window/MenuBar.h"
#include "window/RecentFileListWidget.h"
#include "window/HomePageOptions.h"
#include "window/TitleBar.h"
#include "app/FileHistoryRecorder.h"
#include "document/DocumentFiles.h"
#include "../widgets/WidgetTestSupport.h"

#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QShortcut>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QStackedWidget>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

using namespace windowtest;

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void initialState_data();
    void initialState();
    void documentPageIsShown();
    void documentPageIsBuiltAfterTheFirstPaint();
    void documentPageIsBuiltOnFirstUse();
    void dragsOnlyDocuments_data();
    void dragsOnlyDocuments();
    void startsOnTheHomePage();
    void dropOpensDocumentsInTabs();
    void progressWindow();
    void closingAsksForModifiedDocuments();
    void recentListOpensIntoTheWindow();
    void everyOpenShowsTheDocument_data();
    void everyOpenShowsTheDocument();

private:
    // Started before the first test and stopped after the last, so every window in this class
    // relies on the same running worker.
    WorkerThread m_worker;
};

void MainWindowTest::initTestCase()
{
    m_worker.start();
}

// Qt Test calls this before each test function and each data row. Putting back a default window
// state keeps what one row stored from deciding how the next window opens.
void MainWindowTest::init()
{
    AppSettings::instance()->setMainWindowState(AppSettings::MainWindowState());
}

void MainWindowTest::cleanupTestCase()
{
    m_worker.stop();
}

void MainWindowTest::initialState_data()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected first size is 60% of the available width and 70% of the height, cut down to
    // whole pixels: 1366 x 768 gives 819 x 537, from 819.6 and 537.6. The same rounding is needed
    // here, or the exact comparison fails by a pixel.
    const QRect defaultRect =
        centeredRect(QSize(int(available.width() * 0.6), int(available.height() * 0.7)));
    QTest::addColumn<int>("storedState");
    QTest::addColumn<QRect>("storedGeometry");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("windowState");

    QTest::newRow("first start") << 0 << QRect() << defaultRect << int(Qt::WindowNoState);
    QTest::newRow("stored geometry") << 0 << QRect(10, 20, 500, 400) << QRect(10, 20, 500, 400)
                                     << int(Qt::WindowNoState);
    // Stored states are Qt::WindowStates bits: 2 is maximised, 4 is full screen, and 6 is both.
    // The row for 6 expects full screen alone, so full screen wins when both are stored. The empty
    // geometry column means that no rectangle is compared.
    QTest::newRow("maximised") << 2 << QRect() << QRect() << int(Qt::WindowMaximized);
    QTest::newRow("maximised and full screen") << 6 << QRect() << QRect() << int(Qt::WindowFullScreen);
}

void MainWindowTest::initialState()
{
    QFETCH(int, storedState);
    QFETCH(QRect, storedGeometry);
    QFETCH(QRect, geometry);
    QFETCH(int, windowState);

    AppSettings::MainWindowState state;
    state.windowState = storedState;
    state.geometry = storedGeometry;
    // The state has to be stored before the window is constructed. The window is never shown here,
    // so the checks see what construction alone has set up.
    AppSettings::instance()->setMainWindowState(state);

    MainWindow window(nullptr);
    // The mask drops the other state bits, such as minimised or active, which this test does not
    // care about.
    QCOMPARE(int(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)), windowState);
    // A default QRect is invalid, which is how the maximised rows opt out of the comparison.
    if (geometry.isValid())
        QCOMPARE(window.geometry(), geometry);
}

void MainWindowTest::documentPageIsShown()
{
    MainWindow window(nullptr);
    auto* frame = window.findChild<QFrame*>(QStringLiteral("centralWidget"));
    QVERIFY(frame);
    QCOMPARE(frame->parentWidget(), &window);
    QCOMPARE(window.mainStack()->parentWidget(), frame);
    // Page 0 of the stack is the document page. It is checked by index and by object name, because
    // other tests rely on either one.
    window.showMainWidget();
    QCOMPARE(window.mainStack()->currentIndex(), 0);
    QCOMPARE(window.mainStack()->currentWidget()->objectName(), QStringLiteral("documentPage"));
}

void MainWindowTest::documentPageIsBuiltAfterTheFirstPaint()
{
    MainWindow window(nullptr);
    // findChild searches the whole tree below the window, so a null result shows that the part
    // does not exist yet, not merely that it is hidden.
    QVERIFY(!window.findChild<MenuBar*>());
    QVERIFY(!window.findChild<DocumentTabs*>());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));
    // The page is built some time after the window is exposed, so the check is repeated with the
    // event loop running until the menu bar turns up.
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<MenuBar*>(), testwait::kStateTimeout);
    auto* page = window.findChild<QWidget*>(QStringLiteral("documentPage"));
    QCOMPARE(window.findChild<MenuBar*>()->parentWidget(), page);
    QCOMPARE(window.findChild<DocumentTabs*>()->parentWidget(), page);
    QCOMPARE(window.findChild<DocumentStackedWidget*>()->parentWidget(), page);
    // Building the document page in the background must not bring it forward; the user still sees
    // the home page.
    QCOMPARE(window.mainStack()->currentIndex(), int(MainWindow::HomePageIndex));
}

void MainWindowTest::documentPageIsBuiltOnFirstUse()
{
    MainWindow window(nullptr);
    // The window has not been shown, so no paint has built the page. Asking for the menu bar must
    // build it at once, and the later calls must reuse it: one MenuBar in the tree, and the same
    // pointer from the second call.
    MenuBar* bar = window.menuBar();
    QVERIFY(bar);
    QCOMPARE(window.findChildren<MenuBar*>().size(), 1);
    QVERIFY(window.toolBars());
    QVERIFY(window.documentTabs());
    QVERIFY(window.documentArea());
    QCOMPARE(window.menuBar(), bar);

    window.showMainWidget();
    QCOMPARE(window.mainStack()->currentIndex(), int(MainWindow::DocumentPage));
    // Emitting the bar's signal stands in for a click on its home button, and the window must
    // answer by switching the stack back.
    emit bar->homeButtonClicked();
    QCOMPARE(window.mainStack()->currentIndex(), int(MainWindow::HomePageIndex));
}

void MainWindowTest::dragsOnlyDocuments_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("accepted");
    // One document among the files is enough for the drag to be accepted, and the suffix is
    // matched whatever its letter case. The test creates none of these files, so the answer rests
    // on the names.
    QTest::newRow("upper-case pdf with text") << QStringList{"/d/a.PDF", "/d/b.txt"} << true;
    QTest::newRow("ofd") << QStringList{"/d/c.ofd"} << true;
    QTest::newRow("text only") << QStringList{"/d/b.txt"} << false;
}

void MainWindowTest::dragsOnlyDocuments()
{
    QFETCH(QStringList, files);
    QFETCH(bool, accepted);

    MainWindow window(nullptr);
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starting from "not accepted" means that a true result can come only from a handler that
    // accepted the event. sendEvent delivers directly, so the flag can be read on the next line.
    event.setAccepted(false);
    QApplication::sendEvent(&window, &event);
    QCOMPARE(event.isAccepted(), accepted);
}

void MainWindowTest::startsOnTheHomePage()
{
    MainWindow window(nullptr);
    QCOMPARE(window.mainStack()->currentWidget(), window.homePage());
    window.show();
    // The home page is page 1, behind the document page in the stack's order although it is the
    // one shown first.
    QCOMPARE(window.mainStack()->indexOf(window.homePage()), 1);
    QVERIFY(window.homePage()->isVisible());
    // Being visible and being built are separate steps: the content of the home page is filled in
    // later, so its child buttons may be looked up only after isBuilt() is true.
    QTRY_VERIFY(window.homePage()->isBuilt());

    auto* back = window.homePage()->findChild<QAbstractButton*>(QStringLiteral("Back"));
    QVERIFY(back);
    back->click();
    QCOMPARE(window.mainStack()->currentIndex(), 0);
    // isVisibleTo asks whether the widget would be seen if the page were, so an explicitly hidden
    // tab strip or document area is caught.
    QVERIFY(window.documentTabs()->isVisibleTo(window.mainStack()->currentWidget()));
    QVERIFY(window.documentArea()->isVisibleTo(window.mainStack()->currentWidget()));

    auto* left = window.menuBar()->findChild<LeftMenuBar*>();
    QVERIFY(left);
    emit left->homeButtonClicked();
    QCOMPARE(window.mainStack()->currentWidget(), window.homePage());
}

void MainWindowTest::dropOpensDocumentsInTabs()
{
    MainWindow window(nullptr);
    window.show();
    QMimeData data;
    // Three files are dropped but two are documents. The text file between them must be passed
    // over without stopping the one after it, hence the counts of 2 below.
    data.setUrls({QUrl::fromLocalFile(fixture("pdf/minimal-document.pdf")), QUrl::fromLocalFile("/d/b.txt"),
                  QUrl::fromLocalFile(fixture("ofd/helloworld.ofd"))});
    QSignalSpy opened(&window, &WindowContext::documentOpened);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // The page must already have changed when the drop handler returns, before the test waits for
    // the documents to open.
    QCOMPARE(window.mainStack()->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, testwait::kStateTimeout);
    QCOMPARE(window.documentTabs()->tabItems().size(), 2);
    QCOMPARE(window.documentArea()->itemWidgets().size(), 2);
    // The last document dropped ends up current. Tab strip, document area and active document are
    // separate objects, so their agreement is checked again after each change.
    QCOMPARE(window.activeDocument()->filePath(), fixture("ofd/helloworld.ofd"));
    QCOMPARE(window.documentArea()->currentItemWidget()->documentDetail(), window.activeDocument());

    window.documentTabs()->tabItems().first()->titleButton()->click();
    QCOMPARE(window.activeDocument()->filePath(), fixture("pdf/minimal-document.pdf"));
    QCOMPARE(window.documentArea()->currentItemWidget()->documentDetail(), window.activeDocument());

    // The PDF is current after the click above, so it is the one closed, and the remaining OFD
    // must become current by itself.
    window.closeActiveDocument();
    QCOMPARE(window.documentCount(), 1);
    QCOMPARE(window.documentArea()->itemWidgets().size(), 1);
    QCOMPARE(window.activeDocument()->filePath(), fixture("ofd/helloworld.ofd"));
}

void MainWindowTest::progressWindow()
{
    MainWindow window(nullptr);
    window.show();
    window.showProgress(QStringLiteral("第一"), 5, 0, 10);
    // The second call updates the widget that the first one made instead of adding another.
    // Fractions are cut off, so 30.7 of 50.9 shows as 30 of 50, and the title stays that of the
    // first call.
    window.showProgress(QStringLiteral("第二"), 30.7f, 0, 50.9f);
    SaveProgressWidget* progress = window.progressWidget();
    QVERIFY(progress);
    QCOMPARE(window.findChildren<SaveProgressWidget*>().size(), 1);
    auto* bar = progress->findChild<QProgressBar*>();
    QVERIFY(bar);
    QCOMPARE(bar->maximum(), 50);
    QCOMPARE(bar->value(), 30);
    bool firstTitle = false;
    for (QLabel* label : progress->findChildren<QLabel*>())
        firstTitle = firstTitle || label->text() == QStringLiteral("第一");
    QVERIFY(firstTitle);

    // progressWidget() must be null as soon as hideProgress() returns, while the widget itself is
    // destroyed later from the event loop. The QPointer turns null on destruction and so shows
    // that it was not leaked. Another showProgress() then has to work from scratch.
    QPointer<SaveProgressWidget> gone = progress;
    window.hideProgress();
    QVERIFY(!window.progressWidget());
    QTRY_VERIFY(gone.isNull());
    window.showProgress(QStringLiteral("第三"), 1, 0, 2);
    QVERIFY(window.progressWidget());
    window.hideProgress();
}

void MainWindowTest::closingAsksForModifiedDocuments()
{
    MainWindow window(nullptr);
    window.show();
    const QList<DocumentDetail*> documents =
        openAndWait(&window, {copyFixture("pdf/minimal-document.pdf", QStringLiteral("closing.pdf"))});
    QCOMPARE(documents.size(), 1);
    // Only a modified document makes the window ask before it closes. A copy is opened, so the
    // change concerns closing.pdf and not the fixture used by other tests.
    modify(documents.first());
    QSignalSpy closeNotify(&window, &WindowContext::closeNotify);
    {
        // The block ends this answerer before the next one is created, so the two do not compete
        // for the same box. QWidget::close() returns false when the close is refused; the window,
        // its document and the silent closeNotify must all show that nothing was given up.
        BoxAnswerer answerer({QStringLiteral("cancel")});
        QVERIFY(!window.close());
        QCOMPARE(answerer.prompts().size(), 1);
    }
    QVERIFY(window.isVisible());
    QCOMPARE(window.documentCount(), 1);
    QCOMPARE(closeNotify.count(), 0);

    // This answer lets the close go ahead. The window object lives until the test ends, so its
    // document count and tabs can still be read and must be empty.
    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(window.close());
    QCOMPARE(closeNotify.count(), 1);
    QCOMPARE(window.documentCount(), 0);
    QVERIFY(window.documentTabs()->tabItems().isEmpty());
}

void MainWindowTest::recentListOpensIntoTheWindow()
{
    MainWindow window(nullptr);
    window.show();
    QTRY_VERIFY(window.homePage()->isBuilt());
    RecentFileListWidget* list = window.homePage()->recentFileList();

    // Fifteen documents are the most one window keeps.
    QStringList paths;
    // Copies 0 to 14 fill the window to its limit, and copy 15 is the one too many that is asked
    // for through the recent list.
    for (int i = 0; i < 16; ++i)
        paths << copyFixture("pdf/minimal-document.pdf", QStringLiteral("limit-%1.pdf").arg(i));
    QCOMPARE(openAndWait(&window, paths.mid(0, 15)).size(), 15);
    // A record added while the window is open must show up in the list at once; the check on the
    // next line does not wait.
    FileHistoryRecorder::instance()->addRecord(paths.at(15));
    QVERIFY(list->contains(paths.at(15)));
    {
        BoxAnswerer answerer;
        list->openItem(list->indexOf(paths.at(15)));
        QCOMPARE(answerer.tips().size(), 1);
        QVERIFY2(answerer.tips().first().contains(QStringLiteral("只能打开十五个文档!")),
                 qPrintable(answerer.tips().first()));
    }
    // Opening is asynchronous, so a document let in despite the message would appear only later.
    // The pause gives it time to do so before the count is checked.
    QTest::qWait(100);
    QCOMPARE(window.documentCount(), 15);
    QVERIFY(window.closeAllDocuments());
    QVERIFY(window.documentTabs()->tabItems().isEmpty());
    // The documents opened showed the document page; the user goes back to 首页.
    QCOMPARE(window.mainStack()->currentIndex(), int(MainWindow::DocumentPage));
    emit window.menuBar()->findChild<LeftMenuBar*>()->homeButtonClicked();

    // A listed file that is gone is forgotten.
    const QString missing = QDir::current().absoluteFilePath(QStringLiteral("gone.pdf"));
    // The recorder takes the path although the file is not there; the missing file is noticed only
    // when the entry is opened, and that is when the entry is dropped.
    FileHistoryRecorder::instance()->addRecord(missing);
    QVERIFY(list->contains(missing));
    {
        BoxAnswerer answerer;
        list->openItem(list->indexOf(missing));
        QCOMPARE(answerer.tips().size(), 1);
        QVERIFY(answerer.tips().first().contains(QStringLiteral("文档不存在!")));
    }
    QVERIFY(!list->contains(missing));
    QCOMPARE(window.documentCount(), 0);
    QCOMPARE(window.mainStack()->currentWidget(), window.homePage());

    // A listed file opens into a tab of the document page.
    QSignalSpy opened(&window, &WindowContext::documentOpened);
    // The entry refused earlier because the window was full is still listed, and with no documents
    // open it now succeeds.
    list->openItem(list->indexOf(paths.at(15)));
    QCOMPARE(window.mainStack()->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    QCOMPARE(window.activeDocument()->filePath(), paths.at(15));
    QCOMPARE(window.documentTabs()->tabItems().size(), 1);
}

void MainWindowTest::everyOpenShowsTheDocument_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("alreadyOpen"); // with another document in front
    QTest::addColumn<bool>("otherName");   // asked for by a symbolic link to it
    // Five ways, each with the document closed and already open, make ten rows; the link row below
    // is the eleventh. The names hold UTF-8 text, hence fromUtf8 for the column value.
    for (const char* way : {"Ctrl+O", "title bar", "首页 打开文件", "首页 最近", "drop"}) {
        QTest::addRow("%s", way) << QString::fromUtf8(way) << false << false;
        QTest::addRow("%s, already open", way) << QString::fromUtf8(way) << true << false;
    }
    QTest::newRow("首页 最近, already open under another name") << "首页 最近" << true << true;
}

// From the home page, whichever way a document is asked for, the document page comes forward
// with it current; a document already open comes forward before "文档已经打开了" is said.
void MainWindowTest::everyOpenShowsTheDocument()
{
    QFETCH(QString, way);
    QFETCH(bool, alreadyOpen);
    QFETCH(bool, otherName);

    MainWindow window(nullptr);
    window.show();
    QTRY_VERIFY(window.homePage()->isBuilt());
    const QString path = copyFixture("pdf/minimal-document.pdf", QStringLiteral("shown.pdf"));
    const QString other = copyFixture("ofd/helloworld.ofd", QStringLiteral("other.ofd"));
    QString asked = path;
    if (otherName) {
        asked = QDir::current().absoluteFilePath(QStringLiteral("link.pdf"));
        // QFile::link fails when the name is taken, so a link left by an earlier run is removed
        // first.
        QFile::remove(asked);
        QVERIFY(QFile::link(path, asked));
    }
    if (alreadyOpen) {
        // The other document is opened last and is therefore current. Going back to the home page
        // afterwards means that both the page and the current document have to change for the test
        // to pass.
        QCOMPARE(openAndWait(&window, {path, other}).size(), 2);
        QCOMPARE(window.activeDocument()->filePath(), other);
        emit window.menuBar()->findChild<LeftMenuBar*>()->homeButtonClicked();
    }
    QCOMPARE(window.mainStack()->currentWidget(), window.homePage());

    // Each tip box is closed, noting the page it was shown over.
    QStringList tips;
    QList<int> pagesUnderTips;
    QTimer watcher;
    // A timer is used because a tip box may run its own event loop and hold up the request that
    // raised it; timers still fire there. The watcher is declared after the lists it fills and the
    // window it reads, so it is destroyed before them.
    connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* tip = qobject_cast<TipMessageBox*>(widget);
            if (!tip || !tip->isVisible())
                continue;
            QStringList texts;
            for (QLabel* label : tip->findChildren<QLabel*>())
                texts << label->text();
            tips << texts.join(QLatin1Char('|'));
            // The page is noted before the box is closed, while the user would still be reading
            // it. This proves the order: document first, message second.
            pagesUnderTips << window.mainStack()->currentIndex();
            tip->close();
        }
    });
    watcher.start(20);

    const bool dialog = way == QStringLiteral("Ctrl+O") || way == QStringLiteral("title bar")
        || way == QStringLiteral("首页 打开文件");
    // The handler must be in place before the request is made, since the file dialog may not
    // return until it has been answered.
    if (dialog) {
        whenModalShown<QFileDialog>([asked](QFileDialog* chooser) {
            chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(asked);
            // Queued, so the dialog is accepted after this handler has returned. If it is still
            // open five seconds later it is rejected, and the test fails instead of hanging. The
            // dialog is the timer's context, so nothing fires once it is gone.
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            QTimer::singleShot(5000, chooser, [chooser] { chooser->reject(); });
        });
    }
    QSignalSpy opened(&window, &WindowContext::documentOpened);
    QMimeData data;
    if (way == QStringLiteral("Ctrl+O")) {
        QShortcut* open = nullptr;
        for (QShortcut* shortcut : window.findChildren<QShortcut*>()) {
            if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_O))
                open = shortcut;
        }
        QVERIFY(open);
        // Activating the shortcut directly leaves out key delivery, which would depend on the
        // window having the keyboard focus.
        emit open->activated();
    } else if (way == QStringLiteral("title bar")) {
        window.titleBar()->findChild<QToolButton*>(QStringLiteral("kOpen"))->click();
    } else if (way == QStringLiteral("首页 打开文件")) {
        QListWidget* options = window.homePage()->optionsView()->listWidget();
        qobject_cast<QToolButton*>(options->itemWidget(options->item(0)))->click();
    } else if (way == QStringLiteral("首页 最近")) {
        RecentFileListWidget* list = window.homePage()->recentFileList();
        // The record comes first because openItem() takes a position in the list. In the link row
        // it is the link's path that is listed.
        FileHistoryRecorder::instance()->addRecord(asked);
        list->openItem(list->indexOf(asked));
    } else {
        data.setUrls({QUrl::fromLocalFile(asked)});
        // As in a real drag, the enter event goes first and must be accepted before the drop is
        // sent.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
    }

    // A document that is already open gives no new documentOpened to wait for, so the tip marks
    // the end of the request; otherwise the signal does.
    if (alreadyOpen) {
        QTRY_COMPARE(tips.size(), 1);
        QVERIFY2(tips.first().contains(QStringLiteral("文档已经打开了")), qPrintable(tips.first()));
        QCOMPARE(pagesUnderTips.first(), int(MainWindow::DocumentPage));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    }
    QCOMPARE(window.mainStack()->currentIndex(), int(MainWindow::DocumentPage));
    DocumentDetail* shown = window.activeDocument();
    QVERIFY(shown);
    // The comparison is with the real path even when the link was asked for. Together with the
    // count staying at 2, it shows that the link was recognised as the same document.
    QCOMPARE(shown->filePath(), path);
    QCOMPARE(window.documentArea()->currentItemWidget()->documentDetail(), shown);
    QVERIFY(window.documentTabs()->tabItem(shown)->isActive());
    QCOMPARE(window.documentCount(), alreadyOpen ? 2 : 1);
    if (!alreadyOpen)
        QVERIFY(tips.isEmpty());
    QVERIFY(window.closeAllDocuments());
}

// QTEST_MAIN would create a plain QApplication, but this test needs the program's own Application,
// which has to exist before any widget does.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
