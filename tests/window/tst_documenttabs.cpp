/*
 * Checks the strip of document tabs against a real window: where tabs and buttons stand, which
 * document is active, and what the titles say. Documents are opened through the window and the
 * strip must follow; clicks on tabs, close buttons and the "more" menu must in turn reach the
 * window. Each test gets a new window and strip, while one worker thread runs for the whole class.
 * Closing a modified document raises a prompt, so a BoxAnswerer with prepared answers has to be
 * alive before such a close begins.
 */
#include "WindowTestSupport.h"

#include "app/Application.h"
#include "app/Startup.h"
#include "history/UndoStack.h"
#include "widgets/Menu.h"
#include "window/DocumentTabs.h"
#include "window/WindowContext.h"

#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QtTest>

using namespace windowtest;

namespace {

// Makes count copies of one fixture, named tab-0.pdf, tab-1.pdf and so on, so that each opens as a
// document of its own and its number tells the order of opening.
QStringList copies(int count, const QString& stem = QStringLiteral("tab"))
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << copyFixture("pdf/minimal-document.pdf", QStringLiteral("%1-%2.pdf").arg(stem).arg(i));
    return paths;
}

// Turns tabs into file names in strip order, so that a failed comparison shows names rather than
// pointers.
QStringList tabDocuments(const QList<DocumentTabItem*>& items)
{
    QStringList names;
    for (DocumentTabItem* item : items)
        names << item->documentDetail()->fileName();
    return names;
}

} // namespace

class DocumentTabsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void openedDocumentGetsTheLastActiveTab();
    void closingChoosesTheNextTab_data();
    void closingChoosesTheNextTab();
    void cancelledCloseKeepsTheTab();
    void switchingWraps();
    void overflowShowsTheActiveTabFirst();
    void titlesFollowTheDocument_data();
    void titlesFollowTheDocument();
    void tabOfADocumentClosedElsewhereGoes();

private:
    WorkerThread m_worker;
    WindowContext* m_window = nullptr;
    // A child of m_window and deleted with it, which is why cleanup clears both pointers.
    DocumentTabs* m_tabs = nullptr;
};

void DocumentTabsTest::initTestCase()
{
    m_worker.start();
}

void DocumentTabsTest::cleanupTestCase()
{
    m_worker.stop();
}

void DocumentTabsTest::init()
{
    m_window = new WindowContext(nullptr);
    m_tabs = new DocumentTabs(m_window);
    // The strip is sized by hand, as no layout holds it here. At 208 pixels a tab, 2000 leaves
    // ample room for the three tabs most tests open, so tabs overflow only where a test narrows
    // the strip.
    m_tabs->resize(2000, 32);
    m_window->resize(2000, 600);
    m_window->show();
}

void DocumentTabsTest::cleanup()
{
    // Deleting the window may ask about documents a test left modified. Three answers cover the
    // largest number opened and modified at once, and "reject" lets the close go on without
    // saving. The answerer must outlive the delete.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_window = nullptr;
    m_tabs = nullptr;
}

void DocumentTabsTest::openedDocumentGetsTheLastActiveTab()
{
    QCOMPARE(m_tabs->openButton()->pos(), QPoint(0, 0));
    const QList<DocumentDetail*> documents = openAndWait(m_window, copies(2));
    QCOMPARE(documents.size(), 2);
    const QList<DocumentTabItem*> items = m_tabs->tabItems();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1)->documentDetail(), documents.at(1));
    QCOMPARE(m_tabs->activeTabItem(), items.at(1));
    QVERIFY(items.at(1)->isActive());
    QVERIFY(!items.at(0)->isActive());
    QCOMPARE(m_window->activeDocument(), documents.at(1));
    // Tabs stand 208 pixels apart and the open button follows the last one: the second tab is at
    // 208, the button at 2 * 208 = 416.
    QCOMPARE(items.at(1)->pos(), QPoint(208, 0));
    QCOMPARE(m_tabs->openButton()->pos(), QPoint(416, 0));
    QVERIFY(m_tabs->moreButton()->isHidden());

    // Choosing a tab makes its document active; asking for an open document brings its tab forward.
    items.at(0)->titleButton()->click();
    QCOMPARE(m_window->activeDocument(), documents.at(0));
    emit m_window->changeDocumentItem(documents.at(1));
    QCOMPARE(m_tabs->activeTabItem(), items.at(1));
    QCOMPARE(m_window->activeDocument(), documents.at(1));
}

// The numbers are positions in a strip of three tabs. Closing the active tab passes activity to
// the right neighbour, or to the left one when there is none.
void DocumentTabsTest::closingChoosesTheNextTab_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("closed");
    QTest::addColumn<int>("expectedActive");
    QTest::newRow("active last of three: the second") << 2 << 2 << 1;
    QTest::newRow("active middle of three: the one to its right") << 1 << 1 << 2;
    QTest::newRow("inactive tab: the active one stays") << 2 << 0 << 2;
}

void DocumentTabsTest::closingChoosesTheNextTab()
{
    QFETCH(int, active);
    QFETCH(int, closed);
    QFETCH(int, expectedActive);

    const QList<DocumentDetail*> documents = openAndWait(m_window, copies(3));
    QCOMPARE(documents.size(), 3);
    // Opening leaves the last tab active, so the wanted one is set here. Tab and document
    // positions agree because nothing overflows and reorders the strip.
    m_tabs->setActiveTabItem(m_tabs->tabItems().at(active));
    QSignalSpy closedSpy(m_window, &WindowContext::documentClosed);

    m_tabs->tabItems().at(closed)->closeButton()->click();
    QCOMPARE(closedSpy.count(), 1);
    QCOMPARE(m_tabs->tabItems().size(), 2);
    QCOMPARE(m_window->documentCount(), 2);
    // The closed document may already be deleted; contains() only compares the address and does
    // not follow the pointer.
    QVERIFY(!m_window->documents().contains(documents.at(closed)));
    QCOMPARE(m_window->activeDocument(), documents.at(expectedActive));
    QCOMPARE(m_tabs->activeTabItem()->documentDetail(), documents.at(expectedActive));
    // The gap closes.
    QCOMPARE(m_tabs->tabItems().at(1)->pos(), QPoint(208, 0));
    QCOMPARE(m_tabs->openButton()->pos(), QPoint(416, 0));
}

void DocumentTabsTest::cancelledCloseKeepsTheTab()
{
    const QList<DocumentDetail*> documents = openAndWait(m_window, copies(1));
    QCOMPARE(documents.size(), 1);
    // An unmodified document would close without asking, and no answer would be used.
    modify(documents.first());
    {
        // The block ends this answerer before the next one is made. "cancel" must leave both the
        // tab and the active document alone after exactly one prompt.
        BoxAnswerer answerer({QStringLiteral("cancel")});
        m_tabs->closeTab(documents.first());
        QCOMPARE(answerer.prompts().size(), 1);
    }
    QCOMPARE(m_tabs->tabItems().size(), 1);
    QCOMPARE(m_window->activeDocument(), documents.first());

    BoxAnswerer answerer({QStringLiteral("reject")});
    m_tabs->closeTab(documents.first());
    QVERIFY(m_tabs->tabItems().isEmpty());
    // With the last tab gone, strip and window both hold no active document and the open button
    // returns to the left edge.
    QCOMPARE(m_tabs->activeTabItem(), nullptr);
    QCOMPARE(m_window->activeDocument(), nullptr);
    QCOMPARE(m_tabs->openButton()->pos(), QPoint(0, 0));
}

void DocumentTabsTest::switchingWraps()
{
    const QList<DocumentDetail*> documents = openAndWait(m_window, copies(3));
    QCOMPARE(documents.size(), 3);
    // The third tab is active after opening, so next wraps to the first and previous wraps back to
    // the third. The last two steps move without wrapping.
    m_tabs->switchNextTab();
    QCOMPARE(m_window->activeDocument(), documents.at(0));
    m_tabs->switchPrevTab();
    QCOMPARE(m_window->activeDocument(), documents.at(2));
    m_tabs->switchPrevTab();
    QCOMPARE(m_window->activeDocument(), documents.at(1));
    m_tabs->switchNextTab();
    QCOMPARE(m_window->activeDocument(), documents.at(2));

}

// The strip is 4 * 208 + 24 + 40 = 896 pixels wide: four tabs take 832, five would need 1040.
void DocumentTabsTest::overflowShowsTheActiveTabFirst()
{
    // Room for four tabs and the open button, not for five.
    m_tabs->resize(4 * 208 + 24 + 40, 32);
    const QStringList paths = copies(5, QStringLiteral("many"));
    QList<DocumentDetail*> documents = openAndWait(m_window, paths.mid(0, 4));
    QCOMPARE(documents.size(), 4);
    QVERIFY(m_tabs->moreButton()->isHidden());
    // Opened apart from the first four, so that the strip is seen both just before and just after
    // it overflows.
    documents << openAndWait(m_window, {paths.at(4)});
    QCOMPARE(documents.size(), 5);

    QVERIFY(m_tabs->moreButton()->isVisible());
    QCOMPARE(m_tabs->moreButton()->x(), m_tabs->width() - 32);
    // The new active tab would be the one without room, so it moves to the front. The others keep
    // their order behind it, and many-3, now fifth, is hidden.
    QCOMPARE(tabDocuments(m_tabs->tabItems()),
             (QStringList{"many-4.pdf", "many-0.pdf", "many-1.pdf", "many-2.pdf", "many-3.pdf"}));
    QCOMPARE(tabDocuments(m_tabs->hiddenItems()), QStringList{"many-3.pdf"});
    QCOMPARE(m_tabs->tabItems().first()->pos(), QPoint(0, 0));
    QVERIFY(m_tabs->hiddenItems().first()->isHidden());
    QCOMPARE(m_tabs->openButton()->pos(), QPoint(4 * 208, 0));

    // Choosing the hidden tab in the "more" menu brings it to the front.
    QTimer::singleShot(50, this, [this] {
        // The program's own menu, right-aligned under the button at the window's right.
        auto* menu = qobject_cast<Menu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // right() is the last column inside a rectangle, so it is compared with column 31 of the
        // 32 pixel wide button.
        QVERIFY(menu->geometry().right() <= m_tabs->moreButton()->mapToGlobal(QPoint(31, 0)).x());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("many-3.pdf"));
        menu->actions().first()->trigger();
        menu->close();
    });
    // The timer had to be set before this click, because the checks below expect the choice in the
    // menu to be made by the time click() returns.
    m_tabs->moreButton()->click();
    QCOMPARE(m_window->activeDocument(), documents.at(3));
    QCOMPARE(tabDocuments(m_tabs->tabItems()).first(), QStringLiteral("many-3.pdf"));
    // many-3 moved ahead of many-4, many-0, many-1 and many-2, which pushes many-2 out in its
    // place.
    QCOMPARE(tabDocuments(m_tabs->hiddenItems()), QStringList{"many-2.pdf"});
}

void DocumentTabsTest::titlesFollowTheDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << QStringLiteral("short.pdf");
    QTest::newRow("long") << QStringLiteral("a-very-long-document-name-that-does-not-fit-into-one-tab-at-all.pdf");
    QTest::newRow("long Chinese") << QStringLiteral("关于进一步加强和改进文档管理工作的若干意见与实施细则的通知.pdf");
}

void DocumentTabsTest::titlesFollowTheDocument()
{
    QFETCH(QString, name);
    const QString path = copyFixture("pdf/minimal-document.pdf", name);
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    QPushButton* title = m_tabs->tabItems().first()->titleButton();
    // The limit of 20 only tells the rows apart: short.pdf has 9 characters, the other names well
    // over 20.
    const bool shortened = name.size() > 20;
    // Where a long name is cut depends on the font, so its text is read back and judged by its
    // parts: an ellipsis (0x2026), the first two characters and the file extension.
    const QString shown = shortened ? title->text() : name;
    QCOMPARE(title->text(), shown);
    QCOMPARE(shown.contains(QChar(0x2026)), shortened);
    QVERIFY(shown.startsWith(name.left(2)));
    QVERIFY(shown.endsWith(QStringLiteral(".pdf")));
    QCOMPARE(title->toolTip(), documents.first()->displayPath());

    // The mark of a modified document stays visible after the shortened name.
    modify(documents.first());
    QVERIFY(title->text().endsWith(QStringLiteral(".pdf *")));
    QCOMPARE(title->text().contains(QChar(0x2026)), shortened);
    // The mark must fit as well: the whole text, measured in the button's font, has to leave at
    // least 12 pixels free.
    QVERIFY(QFontMetrics(title->font()).horizontalAdvance(title->text()) <= title->width() - 12);
    // Undoing the only change takes the mark away and must give back exactly the earlier text.
    documents.first()->undo();
    QCOMPARE(title->text(), shown);

    // A change the undo stack does not hold (a page deletion) keeps the mark when an earlier
    // step is undone and the stack is back at its clean index.
    modify(documents.first());
    documents.first()->setStateFlag(DocumentDetail::ModifiedOutside, true);
    // Made after the changes, so it records only what the undo emits.
    QSignalSpy clean(m_window, &WindowContext::cleanChanged);
    documents.first()->undo();
    QVERIFY(documents.first()->undoStack()->isClean());
    QVERIFY(title->text().endsWith(QStringLiteral(".pdf *")));
    QVERIFY(!m_window->isClean());
    QVERIFY(documents.first()->isModified());
    // The undo need not emit at all, but a signal that does come must not report the window as
    // clean.
    for (const QList<QVariant>& args : qAsConst(clean))
        QVERIFY(!args.first().toBool());
    documents.first()->discardChanges();
}

void DocumentTabsTest::tabOfADocumentClosedElsewhereGoes()
{
    const QList<DocumentDetail*> documents = openAndWait(m_window, copies(3));
    QCOMPARE(documents.size(), 3);
    for (DocumentDetail* document : documents)
        modify(document);
    {
        // Closing all of them stops at the second, which was asked to stay.
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("cancel")});
        // The first document is rejected and closes, the second cancels, and the third is never
        // asked. The call returns false and two tabs remain.
        QVERIFY(!m_window->closeAllDocuments());
    }
    QCOMPARE(m_tabs->tabItems().size(), 2);
    QCOMPARE(m_tabs->tabItems().first()->documentDetail(), documents.at(1));
    // Compared with the window rather than a fixed document: what matters is that strip and window
    // agree after a close the strip did not start.
    QCOMPARE(m_tabs->activeTabItem()->documentDetail(), m_window->activeDocument());
    QCOMPARE(m_tabs->tabItems().first()->pos(), QPoint(0, 0));
}

// Application must exist before the test object and outlive it, since the tests create widgets.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    DocumentTabsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documenttabs.moc"
