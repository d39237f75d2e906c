// The document area: one page per open document, following the window, and what each page
// holds and wires.
#include "WindowTestSupport.h"
#include "../view/ViewTestSupport.h"

#include "app/Application.h"
#include "app/JavaScriptWorker.h"
#include "app/Startup.h"
#include "document/DocumentWorker.h"
#include "history/UndoStack.h"
#include "panels/NavigationBar.h"
#include "properties/PropertiesPanel.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentMainView.h"
#include "view/LeftToolBars.h"
#include "widgets/Splitter.h"
#include "window/DocumentArea.h"

#include <QThread>
#include <QVBoxLayout>
#include <QToolButton>
#include <QtTest>

using namespace windowtest;

// Runs each test against a fresh window holding one document area, while a single worker thread
// serves the whole class. Tests open copies of fixtures through openOne and then act as the
// window, the side bar, the view or a script would, by clicking buttons or emitting signals
// directly, and look at what the page did.
class DocumentAreaTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void opensAPagePerDocument();
    void pagesStayWhileTheActiveDocumentIsNone();
    void closingTearsThePageDownBeforeTheDocument();
    void reloadKeepsThePage();
    void pagesLeavingTheViewFreeTheirCache();
    void initialPanel_data();
    void initialPanel();
    void rolesDriveTheNavigationBar();
    void pageRibbonHidesThePanels();
    void propertiesPanelButton();
    void scriptSwitches();
    void taggedText();

private:
    DocumentDetail* openOne(const char* fixtureName, const QString& copyName, int pageMode = -1);

    // Started before the first test and stopped after the last, so it outlives the windows that
    // init and cleanup make.
    WorkerThread m_worker;
    WindowContext* m_window = nullptr;
    // Owned by m_window as its child, so it is valid only between init and cleanup.
    DocumentStackedWidget* m_area = nullptr;
    // Not reset between tests: copies are named 1-a.pdf, 2-b.ofd and so on, so one test's copy
    // never takes the name of another's.
    int m_copies = 0;
};

void DocumentAreaTest::initTestCase()
{
    m_worker.start();
}

void DocumentAreaTest::cleanupTestCase()
{
    m_worker.stop();
}

// The window has to be shown, because isVisible() on a child is false while its window is hidden.
// The width of 1200 leaves room for a 221 pixel panel beside pages wider than 600, which
// initialPanel checks.
void DocumentAreaTest::init()
{
    m_window = new WindowContext(nullptr);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new DocumentStackedWidget(m_window);
    layout->addWidget(m_area);
    m_window->resize(1200, 800);
    m_window->show();
}

void DocumentAreaTest::cleanup()
{
    // The documents are closed while the window and its area still exist; deleting the window then
    // deletes the area with it.
    m_window->closeAllDocuments();
    delete m_window;
    m_window = nullptr;
}

// Opens a copy of the fixture; a page mode other than -1 is given to the engine document before
// its page is built.
DocumentDetail* DocumentAreaTest::openOne(const char* fixtureName, const QString& copyName, int pageMode)
{
    // Stays invalid when no page mode is given; disconnecting an invalid connection does nothing,
    // so the call below needs no check.
    QMetaObject::Connection early;
    if (pageMode >= 0) {
        // The window makes a document active before it announces it, so this runs before the
        // area builds the page.
        early = connect(m_window, &WindowContext::activeDocumentChanged, this, [pageMode](DocumentDetail* detail) {
            if (detail)
                detail->setPageMode(pageMode);
        });
    }
    const QList<DocumentDetail*> opened =
        openAndWait(m_window, {copyFixture(fixtureName, QStringLiteral("%1-%2").arg(++m_copies).arg(copyName))});
    // Without this, a later activation, such as a second document being opened, would set the page
    // mode again through the captured value.
    disconnect(early);
    // value(0) gives null when nothing was opened, so callers verify the result before using it.
    return opened.value(0);
}

void DocumentAreaTest::opensAPagePerDocument()
{
    DocumentDetail* pdf = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"));
    DocumentDetail* ofd = openOne("ofd/helloworld.ofd", QStringLiteral("b.ofd"));
    QVERIFY(pdf && ofd);
    QCOMPARE(m_area->count(), 2);
    QCOMPARE(m_area->itemWidgets().size(), 2);
    // The document opened last is the active one, and both the shown page and the worker's current
    // document follow it. Going back to the first one below must move both again.
    QCOMPARE(m_area->currentItemWidget()->documentDetail(), ofd);
    QCOMPARE(DocumentWorker::instance()->currentDocument(), ofd->id());

    m_window->setActiveDocument(pdf);
    QCOMPARE(m_area->currentItemWidget()->documentDetail(), pdf);
    QCOMPARE(DocumentWorker::instance()->currentDocument(), pdf->id());

    DocumentItemWidget* page = m_area->itemWidget(pdf);
    QCOMPARE(page->leftSideBar()->width(), 48);
    QCOMPARE(page->splitter()->widget(0), page->navigationBar());
    QCOMPARE(page->splitter()->widget(1), page->mainView());
    QCOMPARE(page->splitter()->handleWidth(), 14);
    QCOMPARE(page->propertiesPanel()->width(), 280);
    QCOMPARE(page->propertiesButton()->width(), 14);
    // The document's own view pointer must lead to the view inside its page, not to a second one.
    QCOMPARE(pdf->view(), page->mainView()->documentView());
    // The side bar's strip stands in only while the floating bar is away.
    QVERIFY(page->leftSideBar()->leftToolBars()->isHidden());
}

void DocumentAreaTest::pagesStayWhileTheActiveDocumentIsNone()
{
    DocumentDetail* first = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"));
    QVERIFY(openOne("pdf/minimal-document.pdf", QStringLiteral("b.pdf")));
    m_window->setActiveDocument(nullptr);
    // -1 is the worker's value for no current document. The area, in contrast, keeps a page
    // showing, so the stack is never left without a current widget while pages remain.
    QCOMPARE(DocumentWorker::instance()->currentDocument(), -1);
    QCOMPARE(m_area->itemWidgets().size(), m_area->count());
    QVERIFY(m_area->currentItemWidget());

    // A later close still finds its page.
    QVERIFY(m_window->confirmCloseDocument(first));
    // Closing takes two steps: confirmCloseDocument removes the page, and removeDocument then lets
    // go of the document itself. The page must be gone after the first step although no document
    // was active.
    QCOMPARE(m_area->count(), 1);
    QCOMPARE(m_area->itemWidgets().size(), 1);
    QVERIFY(m_window->removeDocument(first));
}

void DocumentAreaTest::closingTearsThePageDownBeforeTheDocument()
{
    DocumentDetail* document = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"));
    QVERIFY(document);
    // Taken now so that the handler below can ask the worker by id without touching the document
    // during teardown.
    const int id = document->id();
    QStringList order;
    // Both destroyed handlers append to the same list, which therefore holds the real order of
    // destruction. A QVERIFY that fails inside a lambda leaves only the lambda, but the test is
    // still marked as failed.
    connect(m_area->itemWidget(document), &QObject::destroyed, this, [&] {
        order << QStringLiteral("page");
        // Nothing of the document is queued or running while its page goes.
        QVERIFY(!DocumentWorker::instance()->hasDocumentQueue(id));
    });
    connect(document, &QObject::destroyed, this, [&] { order << QStringLiteral("document"); });
    // A task still queued for the document never runs (held back while it is not current).
    DocumentWorker::instance()->setCurrentDocument(-1);
    bool ran = false;
    DocumentWorker::instance()->enqueueUrgentTask(id, [&ran] { ran = true; });

    QVERIFY(m_window->confirmCloseDocument(document));
    // Between the two steps the page is gone and the document is still alive. Were the document to
    // go first, its page would be left pointing at a deleted object.
    QCOMPARE(order, QStringList{QStringLiteral("page")});
    QCOMPARE(m_area->count(), 0);
    QVERIFY(!m_area->currentItemWidget());
    QVERIFY(m_window->removeDocument(document));
    QCOMPARE(order, (QStringList{QStringLiteral("page"), QStringLiteral("document")}));
    // Gives a task that wrongly survived 50 ms to run before the flag is read.
    QTest::qWait(50);
    QVERIFY(!ran);
}

void DocumentAreaTest::reloadKeepsThePage()
{
    DocumentDetail* document = openOne("ofd/helloworld.ofd", QStringLiteral("a.ofd"));
    QVERIFY(document);
    DocumentItemWidget* page = m_area->itemWidget(document);
    DocumentGraphicsScene* scene = page->mainView()->documentScene();
    const int pages = scene->pageItemCount();
    QVERIFY(pages > 0);

    // Setting the same engine document again takes the path of a reload. The page widget and its
    // scene must be the same objects afterwards, with as many page items as before, so pointers
    // held to them stay good.
    document->setPdfDocument(document->pdfDocument());
    QCOMPARE(m_area->itemWidget(document), page);
    QCOMPARE(m_area->count(), 1);
    QCOMPARE(scene->pageItemCount(), pages);
    // Polled rather than compared at once, since the current page item may be set only after
    // events have been processed.
    QTRY_VERIFY(page->mainView()->documentView()->currentPageItem() != nullptr);
}

void DocumentAreaTest::pagesLeavingTheViewFreeTheirCache()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("ten.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(viewtest::pdfWithPages(QVector<QSizeF>(10, QSizeF(300, 400)).toList()));
    file.close();
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    QCOMPARE(opened.size(), 1);
    DocumentDetail* document = opened.first();
    // Held back while the document is not current, so the queued requests can be counted.
    DocumentWorker::instance()->setCurrentDocument(-1);
    // Drops what opening the document queued, so that the counts below start from zero.
    DocumentWorker::instance()->removeTasks(document->id(), [](const DocumentWorker::TaskItem&) { return true; });
    // Uses removeTasks as a way to walk the queue: the predicate counts the general requests and
    // returns false, so nothing is removed and the count adds up from one signal to the next.
    const auto cacheRequests = [document] {
        int count = 0;
        DocumentWorker::instance()->removeTasks(document->id(), [&count](const DocumentWorker::TaskItem& task) {
            count += task.role == DocumentWorker::GeneralRequest ? 1 : 0;
            return false;
        });
        return count;
    };

    DisplayController* controller = document->displayController();
    // The second range of each signal is the first of the next, like a view that moves on. From
    // 0-4 to 5-9 nothing overlaps, so all five old pages ask for their cache to be freed.
    emit controller->totalVisibleIndexRangeChanged(IndexRange(0, 4), IndexRange(5, 9));
    QCOMPARE(cacheRequests(), 5);
    // From 5-9 to 3-7 the pages 5, 6 and 7 stay and only 8 and 9 leave, which takes the count from
    // 5 to 7.
    emit controller->totalVisibleIndexRangeChanged(IndexRange(5, 9), IndexRange(3, 7));
    QCOMPARE(cacheRequests(), 7);
    // An unchanged range has no page leaving, so nothing may be queued.
    emit controller->totalVisibleIndexRangeChanged(IndexRange(3, 7), IndexRange(3, 7));
    QCOMPARE(cacheRequests(), 7);
    // Ends the hold set above, so the document is current again when cleanup closes it.
    DocumentWorker::instance()->setCurrentDocument(document->id());
}

// Page mode 2 appears twice because its panel depends on the format: a PDF opens bookmarks, an OFD
// its outline.
void DocumentAreaTest::initialPanel_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<int>("role");

    QTest::newRow("pdf outlines: bookmarks") << "pdf/minimal-document.pdf" << 2 << int(LeftSideBar::BookmarkRole);
    QTest::newRow("ofd outlines: outline") << "ofd/helloworld.ofd" << 2 << int(LeftSideBar::OutlineRole);
    QTest::newRow("thumbnails") << "pdf/minimal-document.pdf" << 3 << int(LeftSideBar::ThumbnailRole);
    QTest::newRow("none") << "pdf/minimal-document.pdf" << 1 << int(LeftSideBar::NoRole);
}

void DocumentAreaTest::initialPanel()
{
    QFETCH(QString, fixture);
    QFETCH(int, pageMode);
    QFETCH(int, role);

    // The page mode has to be in place before the page is built, since the page picks its first
    // panel then; openOne sees to that. The folder is cut from the fixture path to name the copy.
    DocumentDetail* document = openOne(qPrintable(fixture), QFileInfo(fixture).fileName(), pageMode);
    QVERIFY(document);
    DocumentItemWidget* page = m_area->itemWidget(document);
    QCOMPARE(int(page->leftSideBar()->role()), role);
    // The checks here rely on NoRole being 0: without a role the navigation bar stays hidden and
    // there is no button to look for.
    QCOMPARE(page->navigationBar()->isVisible(), role != 0);
    if (role != 0) {
        QVERIFY(page->leftSideBar()->roleButton(LeftSideBar::Role(role))->isChecked());
        // The panel stands at its width beside the pages, which keep the rest.
        QTRY_COMPARE(page->splitter()->sizes().value(0), 221);
        // Only a lower bound, as the rest depends on the layout: 1200 less the 48 pixel side bar,
        // the 221 pixel panel and the 14 pixel handle leaves at most 917.
        QVERIFY(page->splitter()->sizes().value(1) > 600);
    }
}

void DocumentAreaTest::rolesDriveTheNavigationBar()
{
    // Page mode 1 opens no panel, so the bar starts hidden and each change below has a known
    // start.
    DocumentDetail* document = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"), 1);
    QVERIFY(document);
    DocumentItemWidget* page = m_area->itemWidget(document);
    NavigationBar* navigation = page->navigationBar();
    QVERIFY(!navigation->isVisible());

    // Squeezes the bar to nothing first, so that the 221 pixels seen after the click must have
    // been set by showing the panel.
    page->splitter()->setSizes({0, 1000});
    page->leftSideBar()->roleButton(LeftSideBar::ThumbnailRole)->click();
    QVERIFY(navigation->isVisible());
    QTRY_COMPARE(page->splitter()->sizes().first(), 221);

    // A panel's close button resets the side bar, which hides the bar.
    emit navigation->hideNotify();
    QCOMPARE(page->leftSideBar()->role(), LeftSideBar::NoRole);
    QVERIFY(!navigation->isVisible());

    // The display controller may ask for a panel; the buttons stay as they are.
    emit document->displayController()->roleSelected(LeftSideBar::SearchRole);
    QVERIFY(navigation->isVisible());
    QCOMPARE(page->leftSideBar()->role(), LeftSideBar::NoRole);

    // The bar was shown without a role, so resetting the role could not hide it; the page has to
    // hide it directly.
    page->hideNavigationBar();
    QVERIFY(!navigation->isVisible());

    emit document->addBookmarkRequested();
    QCOMPARE(page->leftSideBar()->role(), LeftSideBar::BookmarkRole);
    // Asking for the role that is already set must leave it set, not toggle its button off.
    page->setNavigationBarVisibleRole(LeftSideBar::BookmarkRole);
    QCOMPARE(page->leftSideBar()->role(), LeftSideBar::BookmarkRole);
    // The request also added a bookmark; it is not kept.
    document->undoStack()->clear();
}

void DocumentAreaTest::pageRibbonHidesThePanels()
{
    DocumentDetail* document = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"));
    QVERIFY(document);
    DocumentItemWidget* page = m_area->itemWidget(document);

    // isHidden() tells whether the widget itself was hidden, so these checks do not depend on the
    // state of its parents.
    emit m_window->menuBarChanged(PageRole);
    QVERIFY(page->leftSideBar()->isHidden());
    QVERIFY(page->splitter()->isHidden());
    QVERIFY(page->propertiesContainer()->isHidden());

    // Role 7 hides the panels too, so they must not come back on a change from one such role to
    // another.
    emit m_window->menuBarChanged(MenuRole(7));
    QVERIFY(page->splitter()->isHidden());

    emit m_window->menuBarChanged(CommentRole);
    QVERIFY(!page->leftSideBar()->isHidden());
    QVERIFY(!page->splitter()->isHidden());
    QVERIFY(!page->propertiesContainer()->isHidden());

    // A document opened while the page ribbon is selected switches at once.
    m_window->setMenuRole(PageRole);
    DocumentDetail* second = openOne("pdf/minimal-document.pdf", QStringLiteral("b.pdf"));
    QVERIFY(second);
    QVERIFY(m_area->itemWidget(second)->splitter()->isHidden());
    m_window->setMenuRole(CommentRole);
}

void DocumentAreaTest::propertiesPanelButton()
{
    DocumentDetail* document = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"));
    QVERIFY(document);
    DocumentItemWidget* page = m_area->itemWidget(document);
    PropertiesPanel* panel = page->propertiesPanel();
    QVERIFY(!panel->isVisible());
    QVERIFY(!page->propertiesButton()->isChecked());

    // The view's request goes through the button: it becomes checked and the panel follows, so the
    // two never disagree. Closing from inside the panel has to uncheck the button again for the
    // same reason.
    emit page->mainView()->documentView()->openPropertiesPanel(nullptr);
    QVERIFY(page->propertiesButton()->isChecked());
    QVERIFY(panel->isVisible());

    panel->closeButton()->click();
    QVERIFY(!page->propertiesButton()->isChecked());
    QVERIFY(!panel->isVisible());
}

void DocumentAreaTest::scriptSwitches()
{
    DocumentDetail* document = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"), 1);
    QVERIFY(document);
    DocumentItemWidget* page = m_area->itemWidget(document);
    JavaScriptWorker* script = JavaScriptWorker::instance();

    // The script worker finds the side bar by the name w_navigator. It is a single instance shared
    // by all pages, unlike the page looked at here.
    script->setCompositeVisible(QStringLiteral("w_navigator"), false);
    QVERIFY(page->leftSideBar()->isHidden());
    script->setCompositeVisible(QStringLiteral("w_navigator"), true);
    script->setCompositeEnable(QStringLiteral("Navigator"), false); // letter case counts
    QVERIFY(page->leftSideBar()->isEnabled());

    // The bar's first panel (thumbnails) is current until another is shown.
    page->navigationBar()->addWidget(new QWidget);
    // Page mode 1 left the bar hidden, so the preference alone must show it, and "none" must hide
    // it again.
    emit script->viewPreference(QStringLiteral("outline"));
    QVERIFY(page->navigationBar()->isVisible());
    emit script->viewPreference(QStringLiteral("none"));
    QVERIFY(!page->navigationBar()->isVisible());
}

void DocumentAreaTest::taggedText()
{
    DocumentDetail* pdf = openOne("pdf/minimal-document.pdf", QStringLiteral("a.pdf"));
    QVERIFY(pdf);
    // A PDF and a missing document both give empty text.
    QVERIFY(m_area->taggedText(QStringLiteral("1"), pdf).isEmpty());
    QVERIFY(m_area->taggedText(QStringLiteral("1"), nullptr).isEmpty());
    // An OFD document answers through its semantic-tree panel, shown or not; the invoice's
    // tree has no root 电子公文 to look below.
    DocumentDetail* ofd = openOne("ofd/signedFile.ofd", QStringLiteral("a.ofd"));
    QVERIFY(ofd);
    QVERIFY(m_area->taggedText(QStringLiteral("Buyer/BuyerName"), ofd).isEmpty());
}

// A main of its own is needed because the tests run under the program's Application class. It is
// created first, as widgets need an application object, and the number of failed tests becomes the
// exit code.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    DocumentAreaTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentarea.moc"
