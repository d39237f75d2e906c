// The comment ribbon's stamp picker and stamp dialogs, and the go-to-page dialog, in a real main
// window.
#include "WindowTestSupport.h"
#include "PdfBytes.h"

#include "annotation/StampProvider.h"
#include "app/Application.h"
#include "app/CustomStampSettings.h"
#include "dialogs/PageNavigateDialog.h"
#include "dialogs/StampCreatorDialog.h"
#include "dialogs/StampIdentityEditDialog.h"
#include "dialogs/StampManageDialog.h"
#include "history/UndoStack.h"
#include "tools/StampCursorHandler.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/StampSelectMenu.h"
#include "window/CommentToolBar.h"
#include "window/MainWindow.h"
#include "window/MenuBar.h"
#include "window/MiddleMenuBar.h"

#include <QButtonGroup>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>

#include <functional>

using namespace windowtest;

namespace {

// Runs act once a visible top-level widget of type T shows (a modal dialog or a popup menu).
// The returned poll ends with its first find.
template <typename T>
QTimer* whenShown(std::function<void(T*)> act)
{
    // The timer has no parent and frees itself after its first find. A poll that finds nothing
    // keeps running and could act on a widget of a later test, so the caller has to delete it. Arm
    // it before the call that opens the widget: the timer also fires inside the event loop of a
    // modal dialog.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* found = qobject_cast<T*>(widget);
            if (found && found->isVisible()) {
                // Stopped before act runs, because act may start an event loop of its own in which
                // the timer would fire again. Deletion is deferred since this code runs from the
                // timer's own signal.
                timer->stop();
                timer->deleteLater();
                act(found);
                // act may have closed or destroyed widgets, so the rest of the list must not be
                // looked at.
                return;
            }
        }
    });
    timer->start();
    return timer;
}

// Writes a small single-coloured image to the working directory and returns its absolute path, the
// form in which the stamp settings store it.
QString picture(const QString& name, Qt::GlobalColor color)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    const QString path = QDir::current().absoluteFilePath(name);
    image.save(path);
    return path;
}

// Matches the object name, not the visible text, so the lookup does not depend on the language.
// Submenus are not searched, and null means no such entry.
QAction* menuEntry(QToolButton* button, const QString& key)
{
    for (QAction* action : button->menu()->actions()) {
        if (action->objectName() == key)
            return action;
    }
    return nullptr;
}

void clickTile(StampWidgetBase* tile)
{
    QTest::mousePress(tile, Qt::LeftButton);
    QTest::mouseRelease(tile, Qt::LeftButton);
}

} // namespace

// The order of the slots matters. pageNavigateWithoutDocument needs an empty window and then opens
// the document that the later tests use. The tile test expects the custom stamp under its first
// name, so it comes before the rename. The last test deletes the window, after which nothing else
// can run.
class StampsAndPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageNavigateWithoutDocument();
    void pageNavigate_data();
    void pageNavigate();
    void stampTileInstallsTool_data();
    void stampTileInstallsTool();
    void stampEntriesOpenTheirDialogs_data();
    void stampEntriesOpenTheirDialogs();
    void renamedStampIsPlacedUnderItsNewName();
    void windowDeletedWithAStampJustPlaced();

private:
    CommentToolBar* comment() const
    {
        // Filled in by the callback; it stays null if the window does not call back with a comment
        // bar.
        CommentToolBar* bar = nullptr;
        m_window->visitAnnotToolBar([&bar](CommentToolBar* found) { bar = found; });
        return bar;
    }
    // Needs m_document to be set, and gives null while the document has no view of this type.
    DocumentGraphicsView* view() const { return qobject_cast<DocumentGraphicsView*>(m_document->view()); }
    // Opens the stamp picker under the ribbon button and clicks the tile act picks.
    void pickStamp(std::function<StampWidgetBase*(StampSelectMenu*)> pick);
    // Clicks the middle of the first page with the installed stamp tool.
    void clickFirstPage();

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    // Set by pageNavigateWithoutDocument and cleared along with the window. Tests that need it
    // verify it first, so they fail cleanly when run alone.
    DocumentDetail* m_document = nullptr;
};

void StampsAndPagesTest::initTestCase()
{
    m_worker.start();
    // Registered before the window is built. This is the one custom stamp, so its tile is number 0
    // in the picker.
    CustomStampSettings::instance()->setCustomStamps(
        QJsonArray{QJsonObject{{"name", "甲"}, {"path", picture("a.png", Qt::red)}}});
    QVERIFY(StampProvider::instance()->isImageStamp(QStringLiteral("甲")));
    m_window = new MainWindow(nullptr);
    m_window->resize(1400, 900);
    m_window->show();
    m_window->showMainWidget();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
}

void StampsAndPagesTest::cleanupTestCase()
{
    // Null when the last test has already deleted the window; the delete below then does nothing.
    if (m_window) {
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
        QVERIFY(m_window->closeAllDocuments());
    }
    delete m_window;
    m_worker.stop();
}

void StampsAndPagesTest::pageNavigateWithoutDocument()
{
    QVERIFY(!m_window->activeDocument());
    bool shown = false;
    // Should the dialog open after all, the poll closes it, so the test fails instead of hanging
    // in a modal loop.
    QTimer* poll = whenShown<PageNavigateDialog>([&shown](PageNavigateDialog* dialog) {
        shown = true;
        dialog->close();
    });
    m_window->showPageNavigateDialog();
    // Leaves time for about ten rounds of the 20 ms poll before it is removed.
    QTest::qWait(200);
    delete poll;
    QVERIFY(!shown);

    // One line of text per page; the page count of 50 is checked at the end.
    QList<QByteArray> lines;
    for (int i = 1; i <= 50; ++i)
        lines << "Page " + QByteArray::number(i);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("fifty.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdfWithLines(lines));
    // Closed first, so that all bytes are in the file when the window opens it.
    file.close();
    BoxAnswerer answerer;
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    QVERIFY2(answerer.tips().isEmpty(), qPrintable(answerer.tips().join('\n')));
    QCOMPARE(opened.size(), 1);
    // Kept for the tests that follow, which all work on this document.
    m_document = opened.first();
    // The view may not exist yet, so the pointer is tested before the visibility on every round.
    QTRY_VERIFY(view() && view()->isVisible());
    QCOMPARE(m_document->pageCount(), 50);
}

void StampsAndPagesTest::pageNavigate_data()
{
    // The user types page numbers from 1, while the index counts from 0: "17" must lead to 16. The
    // -1 is a filler, because rows that do not close are compared with the starting page.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("closes");
    QTest::newRow("first") << "1" << 0 << true;
    QTest::newRow("last") << "50" << 49 << true;
    QTest::newRow("middle") << "17" << 16 << true;
    // The validator lets these through as unfinished input; they must not move the view.
    QTest::newRow("zero") << "0" << -1 << false;
    QTest::newRow("past the end") << "99" << -1 << false;
    QTest::newRow("empty") << "" << -1 << false;
}

void StampsAndPagesTest::pageNavigate()
{
    QFETCH(QString, typed);
    QFETCH(int, index);
    QFETCH(bool, closes);
    QVERIFY(m_document);
    // Index 2 differs from each target row (0, 49 and 16), so a jump that does nothing cannot
    // pass. It is also why the field must open with "3".
    view()->setCurrentPage(2);
    QTRY_COMPARE(m_document->currentPageIndex(), 2);

    QString shownText;
    bool selected = false;
    QString countText;
    bool stayed = false;
    // Runs inside the dialog's modal loop. The findings are stored and compared after the dialog
    // is gone, because a failing check in here would leave just the lambda, with the dialog still
    // open.
    whenShown<PageNavigateDialog>([&](PageNavigateDialog* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("page"));
        shownText = field->text();
        selected = field->selectedText() == field->text();
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text().startsWith(QLatin1Char('/')))
                countText = label->text();
        }
        field->setFocus();
        field->selectAll();
        // Typed key by key and not set as text, so the input passes through the field's validator
        // as a user's would.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        // Return and the button are both tried before looking, so a refused number must survive
        // both.
        dialog->findChild<QPushButton*>(QStringLiteral("jump"))->click();
        stayed = dialog->isVisible();
        // A refused number leaves the dialog open, and without this click showPageNavigateDialog()
        // would not return.
        if (stayed)
            dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    m_window->showPageNavigateDialog();
    QCOMPARE(shownText, QStringLiteral("3"));
    QVERIFY(selected);
    QCOMPARE(countText, QStringLiteral("/ 50"));
    QCOMPARE(stayed, !closes);
    // A refused entry must leave the view on index 2.
    QTRY_COMPARE(m_document->currentPageIndex(), closes ? index : 2);
}

void StampsAndPagesTest::stampTileInstallsTool_data()
{
    // The tile is a position among the widgets of its section, counted from 0, so reordering the
    // stamps means adapting these rows. Type is what the installed stamp must report: 0 for
    // standard, 1 for dynamic and 2 for custom.
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("tile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("custom") << "custom" << 0 << "甲" << 2;
    QTest::newRow("standard") << "standard" << 2 << "Draft" << 0;
    QTest::newRow("dynamic") << "dynamic" << 3 << "Authorized" << 1;
}

// The poll is armed before the click that opens the menu. It holds its own copy of pick, while
// anything pick captures by reference has to live until the menu has shown.
void StampsAndPagesTest::pickStamp(std::function<StampWidgetBase*(StampSelectMenu*)> pick)
{
    QToolButton* button = comment()->button(QStringLiteral("stamp"));
    QVERIFY(button->isEnabled());
    whenShown<StampSelectMenu>([pick](StampSelectMenu* menu) { clickTile(pick(menu)); });
    button->click();
}

void StampsAndPagesTest::stampTileInstallsTool()
{
    QFETCH(QString, section);
    QFETCH(int, tile);
    QFETCH(QString, name);
    QFETCH(int, type);
    QVERIFY(m_document);
    // Brings the comment tab to the front, so that its stamp button can be used.
    m_window->menuBar()->middleMenuBar()->buttonGroup()->button(CommentRole)->click();
    QPoint menuAt;
    pickStamp([&](StampSelectMenu* menu) -> StampWidgetBase* {
        // Read while the menu is open, before the click on the tile closes it.
        menuAt = menu->pos();
        // value() gives null for a position outside the list, where at() would assert.
        if (section == QLatin1String("custom"))
            return menu->findChildren<StampCustomizeWidget*>().value(tile);
        if (section == QLatin1String("standard"))
            return menu->findChildren<StampStandardWidget*>().value(tile);
        return menu->findChildren<StampDynamicWidget*>().value(tile);
    });
    QToolButton* button = comment()->button(QStringLiteral("stamp"));
    // Directly below the button, left edges aligned unless that comes within 10 pixels of the
    // screen's edge.
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    // QRect::right() is one less than the true edge, hence the + 1. On a screen from 0 to 1920 the
    // left edge is capped at 1919 + 1 - 10 - 800 = 1110: a button at 300 puts the menu at 300, one
    // at 1200 puts it at 1110.
    const QRect screen = QGuiApplication::screenAt(below)->availableGeometry();
    QCOMPARE(menuAt, QPoint(qMin(below.x(), screen.right() + 1 - 10 - 800), below.y()));
    // The cast gives null if a different tool is installed, which the next line reports.
    auto handler = m_document->cursorHandler().dynamicCast<StampCursorHandler>();
    QVERIFY(handler);
    QCOMPARE(handler->stamp()->name(), name);
    QCOMPARE(handler->stamp()->type(), type);
    QVERIFY(!QApplication::activePopupWidget());
}

void StampsAndPagesTest::stampEntriesOpenTheirDialogs_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("create") << "createStamp" << "StampCreatorDialog";
    QTest::newRow("manage") << "manageStamp" << "StampManageDialog";
    QTest::newRow("identity") << "editIdentity" << "StampIdentityEditDialog";
}

void StampsAndPagesTest::stampEntriesOpenTheirDialogs()
{
    QFETCH(QString, entry);
    QFETCH(QString, dialog);
    QAction* action = menuEntry(comment()->button(QStringLiteral("stampMore")), entry);
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    QString shown;
    // Polls for the common base class, so a wrong dialog is caught too and shows up as a differing
    // class name. If nothing opens, the name stays empty.
    whenShown<MoveDialogBase>([&shown](MoveDialogBase* found) {
        shown = QString::fromLatin1(found->metaObject()->className());
        QVERIFY(found->isModal());
        found->close();
    });
    action->trigger();
    QCOMPARE(shown, dialog);
}

void StampsAndPagesTest::renamedStampIsPlacedUnderItsNewName()
{
    QVERIFY(m_document);
    QAction* manage = menuEntry(comment()->button(QStringLiteral("stampMore")), QStringLiteral("manageStamp"));
    bool renamed = false;
    // Two polls, one inside the other: the outer one handles the manage dialog, and from there the
    // inner one is armed before the edit button is clicked, because that click opens the creator
    // dialog on top.
    whenShown<StampManageDialog>([&renamed](StampManageDialog* dialog) {
        dialog->list()->setCurrentRow(0);
        whenShown<StampCreatorDialog>([&renamed, dialog](StampCreatorDialog* creator) {
            creator->nameField()->setText(QStringLiteral("乙"));
            creator->applyButton()->click();
            // Still one entry, so the edit replaced the stamp and did not add a second one.
            renamed = dialog->list()->count() == 1;
            // Left to the event loop, because at this point the manage dialog is still in the
            // middle of handling its edit click.
            QTimer::singleShot(0, dialog, &QWidget::close);
        });
        dialog->findChild<QToolButton*>(QStringLiteral("editBtn"))->click();
    });
    manage->trigger();
    QVERIFY(renamed);
    QCOMPARE(CustomStampSettings::instance()->customStamps().at(0).toObject().value("name").toString(),
             QStringLiteral("乙"));

    // Opens the picker again after the rename; its tile must now install the new name.
    pickStamp([](StampSelectMenu* menu) { return menu->findChildren<StampCustomizeWidget*>().value(0); });
    auto handler = m_document->cursorHandler().dynamicCast<StampCursorHandler>();
    QVERIFY(handler);
    QCOMPARE(handler->stamp()->name(), QStringLiteral("乙"));
    // The picture must be found under the new name as well, not just the list entry.
    QVERIFY(!StampProvider::instance()->imageStamp(QStringLiteral("乙"), QSize(100, 100)).isNull());

    // Placed on the first page: one undo step for the stamp of the new name.
    const int steps = m_document->undoStack()->count();
    clickFirstPage();
    // The edit may finish on the worker after the click has returned, so the step is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_document->undoStack()->count(), steps + 1, testwait::kStateTimeout);
}

void StampsAndPagesTest::windowDeletedWithAStampJustPlaced()
{
    QVERIFY(m_document);
    pickStamp([](StampSelectMenu* menu) { return menu->findChildren<StampCustomizeWidget*>().value(0); });
    QVERIFY(m_document->cursorHandler().dynamicCast<StampCursorHandler>());
    // Does not wait for the undo step as the previous test does, so that the window is deleted
    // while the edit may still be under way.
    clickFirstPage();
    // The close prompt runs while the stamp's edit may still be finishing on the worker.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    // Cleared so that cleanupTestCase neither closes nor deletes the window a second time.
    m_window = nullptr;
    m_document = nullptr;
    // Two answers are at hand, but a single prompt may appear.
    QCOMPARE(answerer.prompts().size(), 1);
}

// Finds the middle of the page in page, scene and then viewport coordinates, and sends the events
// to the viewport, which is where a graphics view takes its mouse input. A move without buttons
// goes first, as with a real mouse arriving at the spot. sendEvent() delivers at once and does not
// take ownership, so the events can live on the stack.
void StampsAndPagesTest::clickFirstPage()
{
    auto* scene = qobject_cast<DocumentGraphicsScene*>(m_document->scene());
    view()->setCurrentPage(0);
    PageGraphicsItem* page = scene->pageItem(view()->currentPageIndex());
    const QPoint at = view()->mapFromScene(page->mapToScene(page->boundingRect().center()));
    QMouseEvent move(QEvent::MouseMove, at, view()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, view()->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &press);
    // The button is named as the one released but no longer listed as held, as Qt reports a real
    // release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, view()->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &release);
}

// Application must exist before the test object, whose slots create widgets, and is destroyed
// after it.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    StampsAndPagesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xvfb_stampsandpages.moc"
