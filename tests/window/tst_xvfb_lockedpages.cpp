// The 页面 tab on a PDF whose permissions forbid changes (locked with qpdf at test time): the
// ribbon's page commands, the organiser's page menu and its cells' buttons look disabled, also
// once a page is picked, and follow the active document and its permission as they change.
#include "MainWindowTestSupport.h"

#include "app/Application.h"
#include "document/DocumentPermission.h"
#include "panels/PageDocThumbnailDelegate.h"
#include "panels/PageDocThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"
#include "panels/PageListView.h"
#include "widgets/Menu.h"
#include "window/DocumentArea.h"
#include "window/MenuBar.h"
#include "window/MiddleMenuBar.h"
#include "window/PageToolBar.h"
#include "window/ToolBars.h"

#include <QButtonGroup>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace windowtest;

namespace {

const QStringList kPageCommands = {QStringLiteral("PageRotateLeft"), QStringLiteral("PageRotateRight"),
                                   QStringLiteral("PageDeletePage"), QStringLiteral("PageExtractPage"),
                                   QStringLiteral("PageInsertPage")};

QString entryText(QAction* action)
{
    auto* styled = qobject_cast<StyledWidgetAction*>(action);
    return styled ? styled->textLabel()->text() : action->text();
}

} // namespace

class LockedPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageTabOfALockedPdf();

private:
    PageToolBar* pageBar() const { return m_window->toolBars()->pageToolBar(); }
    PageDocThumbnailWidget* organizer(DocumentDetail* document) const
    {
        DocumentItemWidget* item = m_window->documentArea()->itemWidget(document);
        return item ? item->pageOrganizer() : nullptr;
    }
    QPoint secondCell(DocumentDetail* document);
    // Clicks the second page's thumbnail away from its buttons, as a user picks a page.
    void pickPage(DocumentDetail* document);
    // The enabled state of the organiser's page-menu entries, by their texts; empty when no
    // menu opened.
    QMap<QString, bool> pageMenu(DocumentDetail* document);
    // Every page command of the ribbon, the page-menu entries and the cells' buttons have
    // the enabled state.
    void expectPageCommands(DocumentDetail* document, bool enabled);

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
};

void LockedPagesTest::initTestCase()
{
    m_worker.start();
    m_window = showActiveMainWindow();
    QVERIFY(m_window);
}

void LockedPagesTest::cleanupTestCase()
{
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_worker.stop();
}

// A point of the second page's cell below its buttons, once the organiser has laid it out.
QPoint LockedPagesTest::secondCell(DocumentDetail* document)
{
    PageListView* list = organizer(document)->listView();
    QPoint at;
    const bool laidOut = QTest::qWaitFor(
        [&] {
            if (!list->isVisible() || !list->model() || list->model()->rowCount() < 2)
                return false;
            const QModelIndex second = list->model()->index(1, 0);
            const QRect cell = list->visualRect(second);
            at = cell.center() + QPoint(0, cell.height() / 4);
            return list->indexAt(at) == second;
        },
        testwait::kStateTimeout);
    return laidOut ? at : QPoint(-1, -1);
}

void LockedPagesTest::pickPage(DocumentDetail* document)
{
    PageListView* list = organizer(document)->listView();
    const QModelIndex second = list->model()->index(1, 0);
    // The organiser centres its cells once shown: a click that the move beat is made again.
    const bool picked = QTest::qWaitFor(
        [&] {
            const QPoint at = secondCell(document);
            if (at.x() < 0)
                return false;
            QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              m_window->mapFromGlobal(list->viewport()->mapToGlobal(at)));
            return list->selectionModel()->isSelected(second) && list->selectionModel()->selectedIndexes().size() == 1;
        },
        testwait::kStateTimeout);
    QVERIFY(picked);
}

QMap<QString, bool> LockedPagesTest::pageMenu(DocumentDetail* document)
{
    PageListView* list = organizer(document)->listView();
    const QPoint at = secondCell(document);
    QMap<QString, bool> entries;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !entries.isEmpty())
            return;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                entries.insert(entryText(action), action->isEnabled());
        }
        menu->close();
    });
    poll.start();
    // The pointer itself goes there, as the menu looks at where it is.
    const QPoint global = list->viewport()->mapToGlobal(at);
    QCursor::setPos(global);
    if (!QTest::qWaitFor([global] { return QCursor::pos() == global; }, testwait::kStateTimeout))
        return entries;
    QTest::mouseClick(m_window->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      m_window->mapFromGlobal(list->viewport()->mapToGlobal(at)));
    return QTest::qWaitFor([&entries] { return !entries.isEmpty(); }, testwait::kStateTimeout)
        ? entries
        : QMap<QString, bool>();
}

void LockedPagesTest::expectPageCommands(DocumentDetail* document, bool enabled)
{
    for (const QString& name : kPageCommands)
        QVERIFY2(pageBar()->button(name)->isEnabled() == enabled, qPrintable(name));
    const QMap<QString, bool> entries = pageMenu(document);
    for (const QString& text : {QStringLiteral("删除页面"), QStringLiteral("插入页面"), QStringLiteral("提取页面")}) {
        QVERIFY2(entries.contains(text), qPrintable(text));
        QVERIFY2(entries.value(text) == enabled, qPrintable(text));
    }
    QCOMPARE(organizer(document)->delegate()->buttonsEnabled(), enabled);
}

void LockedPagesTest::pageTabOfALockedPdf()
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        QSKIP("qpdf is not installed");
    const QString open = copyFixture("pdf/pdflatex-4-pages.pdf", QStringLiteral("open.pdf"));
    const QString locked = QDir::current().absoluteFilePath(QStringLiteral("locked.pdf"));
    QProcess encrypt;
    encrypt.start(qpdf, {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"), QStringLiteral("256"),
                         QStringLiteral("--modify=none"), QStringLiteral("--"), open, locked});
    QVERIFY(encrypt.waitForFinished(testwait::kStateTimeout));
    QCOMPARE(encrypt.exitCode(), 0);

    BoxAnswerer answerer;
    const QList<DocumentDetail*> opened = openAndWait(m_window, {open, locked});
    QVERIFY2(answerer.tips().isEmpty(), qPrintable(answerer.tips().join('\n')));
    QCOMPARE(opened.size(), 2);
    DocumentDetail* free = opened.at(0)->filePath().endsWith(QLatin1String("open.pdf")) ? opened.at(0) : opened.at(1);
    DocumentDetail* lockedDocument = free == opened.at(0) ? opened.at(1) : opened.at(0);
    QVERIFY(free->permission()->isEditable());
    QVERIFY(!lockedDocument->permission()->isEditable());

    m_window->setActiveDocument(lockedDocument);
    m_window->menuBar()->middleMenuBar()->buttonGroup()->button(PageRole)->click();
    QTRY_VERIFY(pageBar()->isBuilt() && pageBar()->isVisible());
    pickPage(lockedDocument);
    expectPageCommands(lockedDocument, false);

    // Another document that allows editing, and back.
    m_window->setActiveDocument(free);
    pickPage(free);
    expectPageCommands(free, true);
    m_window->setActiveDocument(lockedDocument);
    QTRY_VERIFY(organizer(lockedDocument)->isVisible());
    pickPage(lockedDocument);
    expectPageCommands(lockedDocument, false);

    // The right to edit given and taken away again while the tab shows.
    lockedDocument->permission()->setEditable(true);
    pickPage(lockedDocument);
    expectPageCommands(lockedDocument, true);
    lockedDocument->permission()->setEditable(false);
    expectPageCommands(lockedDocument, false);
    // Looking is not refused: no box says the document may not be edited.
    QVERIFY2(answerer.tips().isEmpty(), qPrintable(answerer.tips().join('\n')));
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    LockedPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_lockedpages.moc"
