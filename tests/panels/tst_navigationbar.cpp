// The navigation bar over OFD and PDF documents: its panels in order, the width it takes and
// the close protocol of its panels.
#include "PanelTestSupport.h"

#include "panels/NavigateBarBase.h"

#include <QContextMenuEvent>
#include <QListView>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QtTest>

using namespace paneltest;

// One worker thread serves the whole run, while the window is built anew by open() in each test
// and dropped by cleanup().
class NavigationBarTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    // QtTest runs this after each data row too, so a row starts without a window and the worker
    // still runs while the old one is torn down.
    void cleanup() { m_window.reset(); }

    void panelsInStackOrder_data();
    void panelsInStackOrder();
    void everyShowTakes215Pixels();
    void closeButtonsHideTheBar();
    void scrollBarsOpenNoMenu();

private:
    // The returned pointer is for use within the current test; cleanup() takes the window away
    // afterwards.
    DocumentDetail* open(const QString& fixture)
    {
        m_window = std::make_unique<PanelWindow>();
        return m_window->open(QFileInfo(fixture).fileName(), fixture);
    }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
};

void NavigationBarTest::panelsInStackOrder_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("ofd") << "ofd/helloworld.ofd"
                         << QStringList{"缩略图", "大纲", "公文语义树", "书签", "多文档管理器", "版本管理器",
                                        "图层", "注释", "搜索", "附件"};
    QTest::newRow("pdf") << "pdf/minimal-document.pdf" << QStringList{"缩略图", "书签", "注释", "搜索", "附件"};
}

void NavigationBarTest::panelsInStackOrder()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, titles);
    DocumentDetail* document = open(fixture);
    QVERIFY(document);
    NavigationBar* bar = m_window->bar(document);
    QStringList shown;
    // Stack index order is what gets compared, so a panel that moved fails as surely as a missing
    // one.
    for (int i = 0; i < bar->count(); ++i) {
        auto* panel = qobject_cast<NavigatePanelFrame*>(bar->widget(i));
        QVERIFY(panel);
        // Panels that build themselves on first show get their titles then.
        bar->setCurrentIndex(i);
        bar->show();
        shown << panel->title();
    }
    QCOMPARE(shown, titles);
}

void NavigationBarTest::everyShowTakes215Pixels()
{
    DocumentDetail* document = open(QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    NavigationBar* bar = m_window->bar(document);
    const QList<void (NavigationBar::*)()> shows = {
        &NavigationBar::showThumbnails, &NavigationBar::showOutline,        &NavigationBar::showBookmarks,
        &NavigationBar::showAnnotationList, &NavigationBar::showCustomTags, &NavigationBar::showAttachments,
        &NavigationBar::showDocBodyManager, &NavigationBar::showVersionManager, &NavigationBar::showSearch,
        &NavigationBar::showLayers};
    for (auto show : shows) {
        bar->hide();
        // A wrong width and a hidden bar before each call make sure that 215 and the visibility
        // come from this show method, not from the previous pass.
        bar->resize(100, bar->height());
        const QWidget* before = bar->currentWidget();
        (bar->*show)();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->width(), 215);
        // The OFD-only panels leave the current panel of a PDF document in place.
        if (show == &NavigationBar::showOutline || show == &NavigationBar::showLayers)
            QCOMPARE(bar->currentWidget(), before);
    }
    QCOMPARE(bar->sizeHint(), QSize(215, 0));
}

void NavigationBarTest::closeButtonsHideTheBar()
{
    DocumentDetail* document = open(QStringLiteral("ofd/helloworld.ofd"));
    QVERIFY(document);
    NavigationBar* bar = m_window->bar(document);
    LeftSideBar* sideBar = m_window->page(document)->leftSideBar();
    // Created after the document is open, so hides during opening are not counted.
    QSignalSpy hides(bar, &NavigationBar::hideNotify);
    // The role number doubles as the expected total of hide signals: the first role must be 1, the
    // values must follow without gaps, and each click must emit exactly once.
    for (int role = LeftSideBar::ThumbnailRole; role <= LeftSideBar::LayerRole; ++role) {
        m_window->showRole(document, LeftSideBar::Role(role));
        QVERIFY(bar->isVisible());
        // The search starts at the current panel, not at the bar, because the button name recurs
        // from panel to panel.
        bar->currentWidget()->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
        QCOMPARE(hides.count(), role);
        QCOMPARE(sideBar->role(), LeftSideBar::NoRole);
        QVERIFY(!bar->isVisible());
    }
}

void NavigationBarTest::scrollBarsOpenNoMenu()
{
    DocumentDetail* document = open(QStringLiteral("ofd/helloworld.ofd"));
    QVERIFY(document);
    NavigationBar* bar = m_window->bar(document);
    for (int i = 0; i < bar->count(); ++i) {
        auto* view = bar->widget(i)->findChild<QAbstractItemView*>();
        QVERIFY(view);
        QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
        // Qt passes a context menu event on to the parent widgets when the policy is
        // NoContextMenu. The spy on the view checks that such an event does not turn into a
        // request for the list's own menu.
        QSignalSpy asked(view, &QWidget::customContextMenuRequested);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2));
        QApplication::sendEvent(view->verticalScrollBar(), &event);
        QCOMPARE(asked.count(), 0);
        QCOMPARE(view->verticalScrollBar()->contextMenuPolicy(), Qt::NoContextMenu);
    }
}

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs it after
// the class definition.
LEXVANE_PANEL_TEST_MAIN(NavigationBarTest)
#include "tst_navigationbar.moc"
