// The ribbon in a real main window over PDF and OFD documents: the comment, edit, page, view and
// protection pages, their stack, the page scripts' switches and the window's tool keys.
#include "WindowTestSupport.h"
#include "PdfBytes.h"

#include "app/Application.h"
#include "app/JavaScriptWorker.h"
#include "dialogs/ViewScaleWidget.h"
#include "widgets/Toast.h"
#include "document/DocumentPermission.h"
#include "history/UndoStack.h"
#include "protection/SignatureManager.h"
#include "tools/ShapeCursorHandler.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "view/ZoomControlWidget.h"
#include "widgets/ComboBoxes.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PageComboBox.h"
#include "widgets/PageNavigateWidget.h"
#include "window/CommentToolBar.h"
#include "window/EditToolBar.h"
#include "window/MainWindow.h"
#include "window/MenuBar.h"
#include "window/MiddleMenuBar.h"
#include "window/PageToolBar.h"
#include "window/ProtectionToolBar.h"
#include "window/ToolBars.h"
#include "window/ViewToolBar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

using namespace windowtest;

namespace {

// Delivers one mouse event straight to the viewport. sendEvent() is synchronous, so the view's
// handler has finished when this returns and no event loop is needed between the steps of a drag.
// `button` is the one that changed and `buttons` those held afterwards: a move passes NoButton
// with LeftButton held, a release passes LeftButton with none held.
void mouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// A left drag over the first page, from (60, 60) to (160, 140) of the page.
void dragOnFirstPage(DocumentDetail* document)
{
    auto* view = qobject_cast<DocumentGraphicsView*>(document->view());
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    PageGraphicsItem* page = scene->pageItem(0);
    // Page coordinates go through the scene to viewport pixels at the time of the call, so the
    // drag hits the same part of the page whatever the zoom or scroll position an earlier test
    // left behind.
    const QPoint from = view->mapFromScene(page->mapToScene(QPointF(60, 60)));
    const QPoint to = view->mapFromScene(page->mapToScene(QPointF(160, 140)));
    QWidget* viewport = view->viewport();
    mouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Two moves, the first to the midpoint, with the left button reported as held, so that the
    // tool sees a drag in progress and not a bare press and release.
    mouse(viewport, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A document may have no handler yet. The -1 stands for that, so a comparison with a kind fails as
// a test result instead of dereferencing null.
int toolKind(DocumentDetail* document)
{
    return document->cursorHandler() ? document->cursorHandler()->kind() : -1;
}

// Finds an entry by its object name, not its text, so translated labels play no part. Returns null
// when there is none, and the first match if a name occurs twice.
QAction* menuEntry(QToolButton* button, const QString& key)
{
    for (QAction* action : button->menu()->actions()) {
        if (action->objectName() == key)
            return action;
    }
    return nullptr;
}

// Writes each of the five switches, on or off, so a flag missing from `allowed` is taken away and
// not left as it was. The setters run one after another, so anything watching the permission can
// react in between, and checks belong after the whole call. With 0x21, editing and watermarks are
// allowed and the other three refused.
void setPermissions(DocumentDetail* document, DocumentPermission::Permissions allowed)
{
    DocumentPermission* permission = document->permission();
    permission->setEditable(allowed.testFlag(DocumentPermission::kEdit));
    permission->setPrintable(allowed.testFlag(DocumentPermission::kPrint));
    permission->setAnnotable(allowed.testFlag(DocumentPermission::kAnnot));
    permission->setSignaturable(allowed.testFlag(DocumentPermission::kSignature));
    permission->setWatermarkable(allowed.testFlag(DocumentPermission::kWatermark));
}

// The six low bits set. It is what tests put back after narrowing a shared document's permissions.
const DocumentPermission::Permissions kAll(0x3f);

} // namespace

// Drives one real main window through its ribbon. Qt Test runs the slots in the order declared
// here, and the tests share the window and its documents: stackFollowsTheOpenDocuments() has to
// come first, as it checks the ribbon with nothing open and then sets m_pdf and m_ofd, which later
// tests use unchecked. A test that changes permissions, page count or tool on a shared document
// should put them back, or the tests after it start from another state.
class RibbonTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void stackFollowsTheOpenDocuments();
    void commentButtons_data();
    void commentButtons();
    void keepToolDecidesWhatFollowsACreation_data();
    void keepToolDecidesWhatFollowsACreation();
    void menuEntriesAndTabsUncheckTheButtons();
    void windowKeysReachTheirTools();
    void commentPageFollowsAnnotationPermission();
    void editPageFollowsEditAndWatermarkPermissions_data();
    void editPageFollowsEditAndWatermarkPermissions();
    void pageSetSelector();
    void pageSelectionText_data();
    void pageSelectionText();
    void pageButtonsFollowTheOrganiser();
    void zoomPresetsAndFitButtons();
    void navigatorFollowsThePageCount();
    void openActionZoomIsShown_data();
    void openActionZoomIsShown();
    void toastGoesWithItsView();
    void scaleWidgetClampsTypedZoom_data();
    void scaleWidgetClampsTypedZoom();
    void sealButtonOnlyForSignableOfd_data();
    void sealButtonOnlyForSignableOfd();
    void tabSwitchHandsTheDocumentToTheSignatureManager();
    void documentSwitchKeepsTheDocumentsTool();
    void scriptsOnlyRestrict();
    void documentWithoutViewIsLeftAlone();

private:
    // Waits for the window to be exposed and active, which key presses sent to the window depend
    // on. A failed QVERIFY here records the failure but leaves just this helper; the caller
    // carries on.
    void activate();
    // Clicks the tab's real button, so the change takes the same path as a user's. `role` serves
    // both as the button's id in its group and as the expected index in the stack, so the two
    // numberings have to stay equal. It must be a known id, as the button is used without a null
    // check.
    void chooseTab(int role);
    ToolBars* bars() const { return m_window->toolBars(); }
    CommentToolBar* comment() const { return bars()->commentToolBar(); }

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    // The document pointers are borrowed: this class does not delete them, and they stay usable
    // just as long as their tabs are open.
    DocumentDetail* m_pdf = nullptr;
    DocumentDetail* m_ofd = nullptr;
    DocumentDetail* m_signed = nullptr; // opened by the first test that needs it
};

void RibbonTest::initTestCase()
{
    // QSignalSpy can record an argument of this type only once it is registered; pageSetSelector()
    // reads it back from the spy with value<PageSetType>().
    qRegisterMetaType<PageSetType>("PageSetType");
    // The worker runs before the window exists and is stopped after the window is deleted, so the
    // window has it for its whole life.
    m_worker.start();
    m_window = new MainWindow(nullptr);
    m_window->resize(1400, 900);
    m_window->show();
    m_window->showMainWidget();
    activate();
}

void RibbonTest::cleanupTestCase()
{
    // The answers are prepared before the window goes, since a message box raised while closing
    // documents would otherwise wait for a user.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_worker.stop();
}

void RibbonTest::activate()
{
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window, testwait::kStateTimeout));
}

void RibbonTest::chooseTab(int role)
{
    m_window->menuBar()->middleMenuBar()->buttonGroup()->button(role)->click();
    QCOMPARE(bars()->currentIndex(), role);
}

// Also opens the two documents the other cases work on.
void RibbonTest::stackFollowsTheOpenDocuments()
{
    // This holds only while nothing has been opened yet, which is why this test is the first in
    // the class.
    QVERIFY(!bars()->isEnabled());
    QCOMPARE(bars()->currentIndex(), 0);
    const QList<DocumentDetail*> first = openAndWait(m_window, {fixture("pdf/minimal-document.pdf")});
    QCOMPARE(first.size(), 1);
    QVERIFY(bars()->isEnabled());
    {
        // The inner scope ends the answerer along with the close it is meant for, so it is gone
        // before the next documents open.
        BoxAnswerer answerer({QStringLiteral("reject")});
        QVERIFY(m_window->closeAllDocuments());
    }
    QVERIFY(!bars()->isEnabled());

    const QList<DocumentDetail*> documents =
        openAndWait(m_window, {fixture("pdf/pdflatex-4-pages.pdf"), fixture("ofd/helloworld.ofd")});
    QCOMPARE(documents.size(), 2);
    // Relies on openAndWait() returning the documents in the order of the paths: the PDF first,
    // then the OFD.
    m_pdf = documents.at(0);
    m_ofd = documents.at(1);
    QVERIFY(bars()->isEnabled());
}

void RibbonTest::commentButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");
    // Each pair is an object name and its tooltip. The name also becomes the row's tag. Names are
    // plain ASCII, while the tooltips need decoding as UTF-8.
    const char* const table[][2] = {
        {"highlight", "高亮"},   {"underline", "下划线"}, {"strikeout", "删除线"}, {"textMore", "更多标记"},
        {"rectangle", "矩形"},   {"oval", "椭圆"},        {"arrow", "箭头"},      {"shapeMore", "更多图形"},
        {"typeWriter", "打字机"}, {"textBox", "文本框"},   {"pencil", "画笔"},      {"eraser", "橡皮擦"},
        {"stamp", "图章"},       {"stampMore", "图章相关"},
    };
    for (const auto& row : table)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromUtf8(row[1]);
}

// In the strip's order, with the check box last.
void RibbonTest::commentButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, tip);
    QToolButton* button = comment()->container()->findChild<QToolButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), tip);
    // The buttons whose names end in "More" are 8 pixels wider than the rest: "shapeMore" is 48 x
    // 40, "arrow" 40 x 40.
    QCOMPARE(button->size(), name.endsWith(QLatin1String("More")) ? QSize(48, 40) : QSize(40, 40));
    QVERIFY(comment()->buttons().contains(button));

    QCheckBox* keep = comment()->keepToolCheckBox();
    QCOMPARE(keep->objectName(), QStringLiteral("keepToolSelected"));
    QCOMPARE(keep->text(), QStringLiteral("连续添加"));
    QCOMPARE(comment()->buttons().last(), static_cast<QWidget*>(keep));
    // The hidden button takes the check when no visible tool button has it. It is kept out of
    // buttons(), so code walking the strip does not meet it.
    QVERIFY(!comment()->buttons().contains(comment()->hiddenButton()));
}

void RibbonTest::keepToolDecidesWhatFollowsACreation_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("连续添加") << true;
    QTest::newRow("once") << false;
}

void RibbonTest::keepToolDecidesWhatFollowsACreation()
{
    QFETCH(bool, keep);
    m_window->setActiveDocument(m_pdf);
    QUndoStack* stack = m_pdf->undoStack().data();
    // The index is remembered and not assumed to be zero, because the document is shared and its
    // undo stack may already hold steps.
    const int steps = stack->index();
    // Starts from the opposite setting, so that the later setChecked(keep) is a real change in
    // both rows. Setting a check box to the value it already has emits nothing, and the installed
    // tool would not be told.
    comment()->keepToolCheckBox()->setChecked(!keep);
    QToolButton* rectangle = comment()->button(QStringLiteral("rectangle"));
    rectangle->click();
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::ShapeKind));
    // Toggling after the tool is installed changes that tool at once.
    comment()->keepToolCheckBox()->setChecked(keep);
    QCOMPARE(m_pdf->cursorHandler()->keepTool(), keep);

    dragOnFirstPage(m_pdf);
    // The drag must add exactly one undo step. With keep set, the shape tool and the rectangle's
    // check survive it; without, the document falls back to the select tool and the check moves to
    // the hidden button.
    QCOMPARE(stack->index(), steps + 1);
    QCOMPARE(toolKind(m_pdf), keep ? int(CursorHandler::ShapeKind) : int(CursorHandler::SelectKind));
    QCOMPARE(rectangle->isChecked(), keep);
    QCOMPARE(comment()->hiddenButton()->isChecked(), !keep);
    // Takes the new rectangle off the shared page. In the keep row the shape tool is still
    // installed as well, so it is replaced by the select tool before the next test.
    stack->undo();
    comment()->keepToolCheckBox()->setChecked(false);
    m_window->useSelectTool();
}

void RibbonTest::menuEntriesAndTabsUncheckTheButtons()
{
    m_window->setActiveDocument(m_pdf);
    QToolButton* rectangle = comment()->button(QStringLiteral("rectangle"));
    rectangle->click();
    QVERIFY(rectangle->isChecked());

    // A shape entry leaves the shape button checked.
    menuEntry(comment()->button(QStringLiteral("shapeMore")), QStringLiteral("shapeLine"))->trigger();
    QCOMPARE(qobject_cast<ShapeCursorHandler*>(m_pdf->cursorHandler().data())->shapeKind(), 0);
    QVERIFY(rectangle->isChecked());

    // A markup entry unchecks every visible button.
    menuEntry(comment()->button(QStringLiteral("textMore")), QStringLiteral("areaHighlight"))->trigger();
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::RubberKind));
    for (QAbstractButton* button : comment()->buttonGroup()->buttons())
        QCOMPARE(button->isChecked(), button == comment()->hiddenButton());

    // Another tab ends the tool and is recorded as the window's menu role.
    comment()->button(QStringLiteral("highlight"))->click();
    // A tool has to be live before the tab changes, or its end could not be seen: the text markup
    // tool here, the select tool once the page tab is chosen.
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::TextMarkupKind));
    chooseTab(PageRole);
    QCOMPARE(m_window->menuRole(), int(PageRole));
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::SelectKind));
    QVERIFY(comment()->hiddenButton()->isChecked());
    chooseTab(CommentRole);
    QCOMPARE(m_window->menuRole(), int(CommentRole));
}

void RibbonTest::windowKeysReachTheirTools()
{
    m_window->setActiveDocument(m_pdf);
    // Key presses go to the window itself, so it must be active for its shortcuts to be matched.
    activate();
    QTest::keyClick(m_window, Qt::Key_6, Qt::AltModifier | Qt::ShiftModifier);
    auto* shape = qobject_cast<ShapeCursorHandler*>(m_pdf->cursorHandler().data());
    QVERIFY(shape);
    QCOMPARE(shape->shapeKind(), 1);
    QVERIFY(comment()->button(QStringLiteral("rectangle"))->isChecked());

    QTest::keyClick(m_window, Qt::Key_8, Qt::AltModifier | Qt::ShiftModifier);
    // The handler is fetched again after each key, because a tool change can replace the object
    // and leave the earlier raw pointer dangling.
    shape = qobject_cast<ShapeCursorHandler*>(m_pdf->cursorHandler().data());
    QVERIFY(shape);
    QCOMPARE(shape->shapeKind(), 6);
    QTest::keyClick(m_window, Qt::Key_P, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::InkKind));
    QVERIFY(comment()->button(QStringLiteral("pencil"))->isChecked());
    QTest::keyClick(m_window, Qt::Key_E, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::InkEraserKind));
    QTest::keyClick(m_window, Qt::Key_2, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::TextAnnotKind));
    QVERIFY(comment()->button(QStringLiteral("textBox"))->isChecked());
    // Escape also leaves the document with the select tool, the state that
    // commentPageFollowsAnnotationPermission() expects when it runs next.
    QTest::keyClick(m_window, Qt::Key_Escape);
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::SelectKind));
    QVERIFY(comment()->hiddenButton()->isChecked());
}

void RibbonTest::commentPageFollowsAnnotationPermission()
{
    m_window->setActiveDocument(m_pdf);
    QToolButton* oval = comment()->button(QStringLiteral("oval"));
    setPermissions(m_pdf, kAll);
    QVERIFY(oval->isEnabled());
    // Activated again and again, the document is watched once; its change still applies.
    for (int i = 0; i < 3; ++i) {
        m_window->setActiveDocument(m_ofd);
        m_window->setActiveDocument(m_pdf);
    }
    m_pdf->permission()->setAnnotable(false);
    // Direct children only: the test is about the buttons and the check box placed in the strip,
    // not the widgets nested inside them.
    for (QWidget* child : comment()->container()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(!child->isEnabled(), qPrintable(child->objectName()));
    // Tools without a document do nothing.
    oval->click();
    QCOMPARE(toolKind(m_pdf), int(CursorHandler::SelectKind));
    m_pdf->permission()->setAnnotable(true);
    QVERIFY(oval->isEnabled());
    QVERIFY(comment()->keepToolCheckBox()->isEnabled());
}

void RibbonTest::editPageFollowsEditAndWatermarkPermissions_data()
{
    QTest::addColumn<int>("permissions");
    // The two bits in all four combinations, to show that neither stands in for the other: 0x1
    // governs crop and link, 0x20 the watermark button and its menu entries.
    QTest::newRow("edit and watermark") << 0x21;
    QTest::newRow("watermark only") << 0x20;
    QTest::newRow("edit only") << 0x1;
    QTest::newRow("neither") << 0x0;
}

void RibbonTest::editPageFollowsEditAndWatermarkPermissions()
{
    QFETCH(int, permissions);
    m_window->setActiveDocument(m_pdf);
    chooseTab(EditRole);
    EditToolBar* edit = bars()->editToolBar();
    // The page's buttons are read only after its tab has been chosen and the page reports itself
    // built.
    QVERIFY(edit->isBuilt());
    setPermissions(m_pdf, DocumentPermission::Permissions(permissions));
    QCOMPARE(edit->cropButton()->isEnabled(), bool(permissions & 0x1));
    QCOMPARE(edit->linkButton()->isEnabled(), bool(permissions & 0x1));
    QCOMPARE(edit->watermarkButton()->isEnabled(), bool(permissions & 0x20));
    QCOMPARE(edit->cropButton()->text(), QStringLiteral("裁剪"));
    QCOMPARE(edit->watermarkButton()->toolTip(), QStringLiteral("添加或编辑水印"));
    QCOMPARE(edit->linkButton()->menu()->actions().size(), 3);
    const QList<QAction*> watermarkEntries = edit->watermarkButton()->menu()->actions();
    QCOMPARE(watermarkEntries.size(), 2);
    QCOMPARE(watermarkEntries.at(0)->objectName(), QStringLiteral("AddWatermark"));
    QCOMPARE(watermarkEntries.at(1)->objectName(), QStringLiteral("EditWatermark"));
    // The menu entries must follow the same bit as their button. With 0x1, crop and link are
    // enabled while the watermark button and both its entries are disabled.
    for (QAction* entry : watermarkEntries)
        QCOMPARE(entry->isEnabled(), bool(permissions & 0x20));
    setPermissions(m_pdf, kAll);
    chooseTab(CommentRole);
}

void RibbonTest::pageSetSelector()
{
    m_window->setActiveDocument(m_pdf);
    setPermissions(m_pdf, kAll);
    chooseTab(PageRole);
    PageToolBar* page = bars()->pageToolBar();
    QVERIFY(page->isBuilt());
    PageComboBox* box = page->pageSetComboBox();
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("偶数页面"));
    QCOMPARE(box->itemText(1), QStringLiteral("奇数页面"));
    QCOMPARE(box->itemText(2), QStringLiteral("所有页面"));
    QCOMPARE(box->lineEdit()->placeholderText(), QStringLiteral("输入页码"));
    QCOMPARE(box->toolTip(), QStringLiteral("例如：1,3,5,7-10"));
    QCOMPARE(box->currentText(), QString());
    QVERIFY(box->isEnabled());

    QSignalSpy pageSets(m_pdf->displayController(), &DisplayController::pageSetTypeSelectChanged);
    box->lineEdit()->setFocus();
    // Return on an empty field must not be taken as a page set.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(pageSets.count(), 0);
    // The organiser answers a set beyond the document's pages with a warning, closed here.
    int warnings = 0;
    // The key click that brings up the warning is synchronous and does not return while the box is
    // open. A timer still fires in the box's own event loop, so it can find the box, count it and
    // close it. The lambda holds `warnings` by reference; the timer is declared after it, so it is
    // destroyed first.
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&warnings] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<WarningMessageBox*>(widget) && widget->isVisible()) {
                ++warnings;
                widget->close();
            }
        }
    });
    answerer.start(20);
    QTest::keyClicks(box->lineEdit(), QStringLiteral("1,3,5-7"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    answerer.stop();
    QCOMPARE(pageSets.count(), 1);
    // The highest page typed is 7, so a warning is due just for a document with fewer pages: with
    // four pages the count is 1, with seven or more it is 0.
    QCOMPARE(warnings, m_pdf->pageCount() < 7 ? 1 : 0);
    QCOMPARE(pageSets.at(0).at(0).value<PageSetType>(), CustomPages);
    QCOMPARE(pageSets.at(0).at(1).toString(), QStringLiteral("1,3,5-7"));
    // An editable combo box by default adds the typed text as a new item on Return. The selector
    // must still hold its three presets.
    QCOMPARE(box->count(), 3);

    box->setCurrentIndex(1);
    // setCurrentIndex() from code does not emit activated(), which Qt keeps for the user's choice,
    // so the signal is sent by hand.
    emit box->activated(1);
    QCOMPARE(pageSets.count(), 2);
    QCOMPARE(pageSets.at(1).at(0).value<PageSetType>(), OddPages);
    QCOMPARE(pageSets.at(1).at(1).toString(), QStringLiteral("奇数页面"));

    // The organiser's selection shows in the selector, without a page set going back.
    emit m_window->pageSelectFinished(CustomPages, {1, 3, 5}, 7);
    QCOMPARE(box->currentText(), QStringLiteral("偶数页面"));
    QCOMPARE(pageSets.count(), 2);

    QSignalSpy commands(m_window, &WindowContext::toolBarButtonClicked);
    page->button(QStringLiteral("PageRotateRight"))->click();
    page->button(QStringLiteral("PageBarZoomIn"))->click();
    // The insert entries (the organiser opens its chooser for them).
    QVERIFY(menuEntry(page->button(QStringLiteral("PageInsertPage")), QStringLiteral("insertOFDPage")));
    // Looking up the insert entry triggers nothing, so the spy holds just the two clicks. Both
    // carry 4 as their first argument; the second tells them apart, 3 for the right turn and 0 for
    // zooming in.
    QCOMPARE(commands.count(), 2);
    QCOMPARE(commands.at(0), (QList<QVariant>{4, 3}));
    QCOMPARE(commands.at(1), (QList<QVariant>{4, 0}));
    chooseTab(CommentRole);
}

void RibbonTest::pageSelectionText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("list");
    QTest::addColumn<int>("pageNum");
    QTest::addColumn<QString>("text");
    // The lists are zero-based indexes and the texts one-based page numbers, so odd indexes are
    // even pages. A preset's name appears only if the list holds the full set for that page count:
    // {1, 3, 5} of 7 is complete, {1, 3} is written out as "2,4".
    QTest::newRow("odd indexes, all of 7") << 3 << QList<int>{1, 3, 5} << 7 << QStringLiteral("偶数页面");
    QTest::newRow("odd indexes, some of 7") << 3 << QList<int>{1, 3} << 7 << QStringLiteral("2,4");
    QTest::newRow("even indexes, all of 7") << 3 << QList<int>{0, 2, 4, 6} << 7 << QStringLiteral("奇数页面");
    QTest::newRow("even indexes, all of 8") << 3 << QList<int>{0, 2, 4, 6} << 8 << QStringLiteral("奇数页面");
    // With 8 pages the even indexes are 0, 2, 4 and 6. The 6 is missing here, so the pages are
    // listed.
    QTest::newRow("even indexes, some of 8") << 3 << QList<int>{0, 2, 4} << 8 << QStringLiteral("1,3,5");
    // The input need not be sorted: 6, 0, 2, 4, 5 becomes pages 1, 3, 5, 6, 7, and the last three
    // join into a run.
    QTest::newRow("runs") << 3 << QList<int>{6, 0, 2, 4, 5} << 9 << QStringLiteral("1,3,5-7");
    QTest::newRow("every page") << 3 << QList<int>{0, 1, 2, 3, 4, 5, 6} << 7 << QStringLiteral("1-7");
    // A one-page document has no odd index, so the empty list counts as the complete even set. Of
    // 5 pages, indexes 1 and 3 would be needed, so the next row gives an empty text.
    QTest::newRow("none of 1") << 3 << QList<int>{} << 1 << QStringLiteral("偶数页面");
    QTest::newRow("none of 5") << 3 << QList<int>{} << 5 << QString();
    QTest::newRow("all pages") << 2 << QList<int>{0, 1} << 2 << QStringLiteral("所有页面");
}

void RibbonTest::pageSelectionText()
{
    QFETCH(int, type);
    QFETCH(QList<int>, list);
    QFETCH(int, pageNum);
    QFETCH(QString, text);
    // Starts out false, so the check below proves that selectionText() set it. This is expected in
    // each row, also where the text is empty.
    bool changes = false;
    QCOMPARE(PageToolBar::selectionText(PageSetType(type), list, pageNum, &changes), text);
    QVERIFY(changes);
}

void RibbonTest::pageButtonsFollowTheOrganiser()
{
    m_window->setActiveDocument(m_pdf);
    chooseTab(PageRole);
    PageToolBar* page = bars()->pageToolBar();
    QToolButton* zoomIn = page->button(QStringLiteral("PageBarZoomIn"));
    QToolButton* zoomOut = page->button(QStringLiteral("PageBarZoomOut"));
    QToolButton* remove = page->button(QStringLiteral("PageDeletePage"));
    // The flags in these two signals mean "disable": true here turns the page buttons off, and
    // (true, false) below turns zooming in off and zooming out on.
    emit m_window->toolBarChanged(true);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!page->button(QStringLiteral("PageRotateLeft"))->isEnabled());
    emit m_window->toolBarZoomInOutChanged(true, false);
    QVERIFY(!zoomIn->isEnabled());
    QVERIFY(zoomOut->isEnabled());
    emit m_window->toolBarZoomInOutChanged(false, true);
    QVERIFY(zoomIn->isEnabled());
    QVERIFY(!zoomOut->isEnabled());
    // A document that allows editing enables them all again, until the organiser says otherwise.
    m_window->setActiveDocument(m_ofd);
    setPermissions(m_ofd, kAll);
    // Coming back enables the buttons because m_pdf allows editing, which earlier tests restored.
    // Without that permission this step would fail.
    m_window->setActiveDocument(m_pdf);
    QVERIFY(remove->isEnabled());
    QVERIFY(zoomOut->isEnabled());
    m_pdf->permission()->setEditable(false);
    QVERIFY(!page->pageSetComboBox()->isEnabled());
    m_pdf->permission()->setEditable(true);
    chooseTab(CommentRole);
}

// Page insertions and deletions all set the document's count; the view page's navigator follows.
void RibbonTest::navigatorFollowsThePageCount()
{
    m_window->setActiveDocument(m_pdf);
    chooseTab(ViewRole);
    PageNavigateWidget* navigator = bars()->viewToolBar()->navigator();
    const int count = m_pdf->pageCount();
    QCOMPARE(navigator->pageCount(), count);
    // Sets the count directly, without inserting pages, so it has to be put back afterwards to
    // agree with the document again.
    m_pdf->setPageCount(count + 2);
    QCOMPARE(navigator->pageCount(), count + 2);
    m_pdf->setPageCount(count);
    QCOMPARE(navigator->pageCount(), count);
    chooseTab(CommentRole);
}

void RibbonTest::zoomPresetsAndFitButtons()
{
    m_window->setActiveDocument(m_pdf);
    chooseTab(ViewRole);
    ViewToolBar* view = bars()->viewToolBar();
    QVERIFY(view->isBuilt());
    // The order matters as well as the values, since the combo box reports a choice by its index;
    // 6400% is index 13.
    const QStringList presets = {"10%",  "25%",  "50%",  "75%",   "100%",  "125%",  "150%",
                                 "200%", "400%", "800%", "1600%", "2400%", "3200%", "6400%"};
    QComboBox* box = view->scaleWidget()->comboBox();
    QCOMPARE(box->count(), presets.size());
    for (int i = 0; i < presets.size(); ++i)
        QCOMPARE(box->itemText(i), presets.at(i));

    const QStringList fits = {"actualSize", "fitWidth", "fitHeight", "fitPage"};
    // No checked button gives an empty string, which is the expected answer for a free zoom that
    // matches no fit mode.
    auto checkedZoomButton = [view] {
        QAbstractButton* checked = view->zoomGroup()->checkedButton();
        return checked ? checked->objectName() : QString();
    };
    DisplayController* pdfDisplay = m_pdf->displayController();
    // Modes 1 to 4 match the names in `fits` in order: mode 3 sets 83 % and must check fits.at(2),
    // "fitHeight". The scale differs at each step so that each call is a change.
    for (int mode = 1; mode <= 4; ++mode) {
        pdfDisplay->setScale(mode, 80 + mode);
        QCOMPARE(checkedZoomButton(), fits.at(mode - 1));
    }
    pdfDisplay->setScale(0, 150);
    QCOMPARE(checkedZoomButton(), QString());
    QCOMPARE(view->scaleWidget()->lineEdit()->text(), QStringLiteral("150%"));

    // Switching documents shows each one's mode; full screen keeps its check through mode 5.
    m_ofd->displayController()->setScale(2, 90);
    m_window->setActiveDocument(m_ofd);
    QCOMPARE(checkedZoomButton(), QStringLiteral("fitWidth"));
    m_window->setActiveDocument(m_pdf);
    QCOMPARE(checkedZoomButton(), QString());
    view->button(QStringLiteral("fullScreen"))->setChecked(true);
    pdfDisplay->setScale(5, 150);
    QCOMPARE(checkedZoomButton(), QStringLiteral("fullScreen"));
    pdfDisplay->setScale(3, 120);
    QCOMPARE(checkedZoomButton(), QStringLiteral("fitHeight"));

    // The controls act on the active document.
    emit view->scaleWidget()->scaleNotify(300);
    QCOMPARE(pdfDisplay->scaleMode(), 0);
    QCOMPARE(pdfDisplay->scaleFactor(), 300);
    QCOMPARE(checkedZoomButton(), QString());
    // The page mode is tested in both directions: the button sets mode 5 on the display, then mode
    // 3 set on the display checks the matching button.
    view->button(QStringLiteral("doublePageSeries"))->click();
    QCOMPARE(pdfDisplay->pageMode(), 5);
    pdfDisplay->setPageMode(3);
    QVERIFY(view->button(QStringLiteral("singlePageSeries"))->isChecked());
    chooseTab(CommentRole);
}

void RibbonTest::openActionZoomIsShown_data()
{
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("button");

    QTest::newRow("fit page") << QByteArray("/Fit") << 4 << "fitPage";
    QTest::newRow("fit width") << QByteArray("/FitH 842") << 2 << "fitWidth";
    QTest::newRow("fit height") << QByteArray("/FitV 0") << 3 << "fitHeight";
    // A zoom left open takes the user's: 100 %.
    QTest::newRow("position only") << QByteArray("/XYZ null null 0") << 1 << "actualSize";
}

void RibbonTest::openActionZoomIsShown()
{
    QFETCH(QByteArray, destination);
    QFETCH(int, mode);
    QFETCH(QString, button);

    // The row's tag is part of the file name, so the rows write separate files and do not reopen
    // one another's.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("open-%1.pdf").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The objects refer to each other by position, so their order is fixed: the catalog is 1, the
    // page tree 2 and the pages 3 and 4. The open action points at object 3, the first page.
    file.write(pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R " + destination + "] >>",
                               "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}));
    file.close();
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    QCOMPARE(opened.size(), 1);
    DocumentDetail* document = opened.first();
    chooseTab(ViewRole);
    ViewToolBar* bar = bars()->viewToolBar();
    DisplayController* display = document->displayController();
    auto* view = qobject_cast<DocumentGraphicsView*>(document->view());
    // The view gets its current page some time after the document opens, so this polls. The
    // measurements below need that page.
    QTRY_VERIFY(view && view->currentPageItem());

    // The fit is measured on the shown page: the page fills the view's width, height or both.
    QTRY_COMPARE(display->scaleMode(), mode);
    QAbstractButton* checked = bar->zoomGroup()->checkedButton();
    QCOMPARE(checked ? checked->objectName() : QString(), button);
    const QRect page = view->mapFromScene(view->currentPageItem()->sceneBoundingRect()).boundingRect();
    const QRect shown = view->viewport()->rect();
    if (mode == 1) {
        QCOMPARE(display->scaleFactor(), 100);
    } else {
        // The page must fill more than nine tenths of the view without exceeding it, which leaves
        // room for rounding and margins. In a view 1000 pixels wide, page widths from 901 to 1000
        // pass.
        QTRY_VERIFY2(mode == 2 ? page.width() <= shown.width() && page.width() > shown.width() * 9 / 10
                               : page.height() <= shown.height() && page.height() > shown.height() * 9 / 10,
                     qPrintable(QStringLiteral("page %1 x %2 in %3 x %4").arg(page.width()).arg(page.height())
                                    .arg(shown.width()).arg(shown.height())));
        // The check above looks at the height alone for this mode, so the width is covered by
        // asking for the whole page to lie inside the view.
        if (mode == 4)
            QVERIFY(shown.contains(view->mapFromScene(view->currentPageItem()->sceneBoundingRect()).boundingRect()));
    }
    QCOMPARE(bar->scaleWidget()->lineEdit()->text(), QStringLiteral("%1%").arg(display->scaleFactor()));

    BoxAnswerer answerer({QStringLiteral("reject")});
    m_window->closeTab(document);
}

// The page-number toast is a window of its own: a document left takes its toast along, so
// that the next document's toast does not come over it.
void RibbonTest::toastGoesWithItsView()
{
    // Two copies under different names, so that the same fixture opens as two documents.
    const QList<DocumentDetail*> opened =
        openAndWait(m_window, {copyFixture("pdf/minimal-document.pdf", QStringLiteral("toast-0.pdf")),
                               copyFixture("pdf/minimal-document.pdf", QStringLiteral("toast-1.pdf"))});
    QCOMPARE(opened.size(), 2);
    m_window->setActiveDocument(opened.at(0));
    QTRY_VERIFY(opened.at(0)->view()->isVisible());
    auto* toast = opened.at(0)->view()->findChild<ToastWidget*>();
    QVERIFY(toast);
    // The toast is given 60 seconds, far longer than QTRY_VERIFY waits, so if it disappears the
    // switch of documents hid it and not its own timer.
    toast->showText(QStringLiteral("1 / 1"), 60000, ToastWidget::defaultStyle());
    QVERIFY(toast->isVisible());
    m_window->setActiveDocument(opened.at(1));
    QTRY_VERIFY(!toast->isVisible());
    for (DocumentDetail* document : opened)
        m_window->closeTab(document);
}

void RibbonTest::scaleWidgetClampsTypedZoom_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<QString>("shown");
    // The limits are 10 and 6400: 5 is raised to 10 and 9000 lowered to 6400. A typed percent sign
    // is accepted, so "0%" reads as 0 and is raised too.
    QTest::newRow("below") << "5" << 10 << "10%";
    QTest::newRow("zero with sign") << "0%" << 10 << "10%";
    QTest::newRow("above") << "9000" << 6400 << "6400%";
    QTest::newRow("inside") << "150" << 150 << "150%";
}

void RibbonTest::scaleWidgetClampsTypedZoom()
{
    QFETCH(QString, typed);
    QFETCH(int, emitted);
    QFETCH(QString, shown);
    QWidget host;
    ViewScaleWidget widget(ViewToolBar::zoomPresetTexts(), &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host, testwait::kStateTimeout));
    QSignalSpy scales(&widget, &ViewScaleWidget::scaleNotify);
    // A scale set from code must show without being announced; otherwise a display change would be
    // echoed back as a user's request.
    widget.setScale(250);
    QCOMPARE(widget.lineEdit()->text(), QStringLiteral("250%"));
    QCOMPARE(scales.count(), 0);
    widget.lineEdit()->setFocus();
    // Selects the "250%" already shown so that typing replaces it. Without this the digits would
    // be added to the old text.
    widget.lineEdit()->selectAll();
    QTest::keyClicks(widget.lineEdit(), typed);
    QTest::keyClick(widget.lineEdit(), Qt::Key_Return);
    QCOMPARE(scales.count(), 1);
    QCOMPARE(scales.first().first().toInt(), emitted);
    // Nothing outside the widget answers the signal here, so the widget itself must have corrected
    // its text.
    QCOMPARE(widget.lineEdit()->text(), shown);
    emit widget.comboBox()->activated(13);
    QCOMPARE(scales.last().first().toInt(), 6400);
}

void RibbonTest::sealButtonOnlyForSignableOfd_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("sealEnabled");
    QTest::addColumn<bool>("withSeals");
    // Entries: seal list, offline verification, online verification (no online service).
    QTest::addColumn<QList<bool>>("entries");
    // 0x10 is the signature bit alone, and 0x2f the other five without it. For a signable PDF the
    // seal button stays off while the seal list entry is still available.
    QTest::newRow("ofd, signable") << true << 0x10 << true << false << QList<bool>{true, false, false};
    QTest::newRow("ofd, not signable") << true << 0x2f << false << false << QList<bool>{false, false, false};
    QTest::newRow("pdf, signable") << false << 0x3f << false << false << QList<bool>{true, false, false};
    QTest::newRow("ofd with seals") << true << 0x3f << true << true << QList<bool>{true, true, false};
}

void RibbonTest::sealButtonOnlyForSignableOfd()
{
    QFETCH(bool, ofd);
    QFETCH(int, permissions);
    QFETCH(bool, sealEnabled);
    QFETCH(bool, withSeals);
    QFETCH(QList<bool>, entries);
    // Opened once and kept in m_signed for later use. The pointer test keeps a repeated need from
    // opening a second copy.
    if (withSeals && !m_signed) {
        const QList<DocumentDetail*> opened = openAndWait(m_window, {copyFixture("ofd/signedFile.ofd", "signed.ofd")});
        QCOMPARE(opened.size(), 1);
        m_signed = opened.first();
    }
    // `withSeals` takes precedence over `ofd`; the PDF is used only when both are false.
    DocumentDetail* document = withSeals ? m_signed : ofd ? m_ofd : m_pdf;
    m_window->setActiveDocument(document);
    chooseTab(ProtectRole);
    ProtectionToolBar* protection = bars()->protectionToolBar();
    setPermissions(document, DocumentPermission::Permissions(permissions));
    QCOMPARE(protection->signatureButton()->isEnabled(), sealEnabled);
    QCOMPARE(protection->signatureButton()->text(), QStringLiteral("电子签章"));
    QCOMPARE(protection->overlapPrintButton()->toolTip(), QStringLiteral("套打"));
    QStringList keys;
    for (QAction* action : protection->signatureMenu()->actions())
        keys << action->objectName();
    // Fixes the order too, since the enabled states below are compared with `entries` position by
    // position.
    QCOMPARE(keys, (QStringList{"SignatureList", "SignatureVerifyOffline", "SignatureVerifyOnline"}));
    // Announces the menu as if it were about to open, without popping it up, so that its entries
    // are brought up to date before their states are read.
    emit protection->signatureMenu()->aboutToShow();
    QList<bool> enabled;
    for (QAction* action : protection->signatureMenu()->actions())
        enabled << action->isEnabled();
    QCOMPARE(enabled, entries);
    setPermissions(document, kAll);
    chooseTab(CommentRole);
}

// Every switch of the active document reaches the signature manager, menu or no menu.
void RibbonTest::tabSwitchHandsTheDocumentToTheSignatureManager()
{
    SignatureManager* manager = SignatureManager::instance();
    // Goes back to the first document at the end, so a manager that took notice of a document just
    // once would fail.
    for (DocumentDetail* document : {m_pdf, m_ofd, m_pdf}) {
        m_window->setActiveDocument(document);
        QCOMPARE(manager->document(), document);
    }
}

// Mirroring the document's tool on the overlap button never installs a tool.
void RibbonTest::documentSwitchKeepsTheDocumentsTool()
{
    m_window->setActiveDocument(m_ofd);
    comment()->activateAnnotTool(4);
    m_window->setActiveDocument(m_pdf);
    QToolButton* overlap = bars()->protectionToolBar()->overlapPrintButton();
    // Checks the button while the PDF is active, so the switch to the OFD has a check to clear.
    // Clearing it must leave the shape tool on the OFD alone.
    overlap->setChecked(true);
    m_window->setActiveDocument(m_ofd);
    QVERIFY(!overlap->isChecked());
    QCOMPARE(toolKind(m_ofd), int(CursorHandler::ShapeKind));
    m_window->useSelectTool();
}

void RibbonTest::scriptsOnlyRestrict()
{
    JavaScriptWorker* script = JavaScriptWorker::instance();
    m_window->setActiveDocument(m_ofd);
    setPermissions(m_ofd, kAll);

    script->setCompositeEnable(QStringLiteral("main_toolbar"), false);
    QVERIFY(!bars()->isEnabled());
    // The names are not interchangeable: "ToolBar" leaves the ribbon disabled, while "w_toolbox"
    // lifts what "main_toolbar" imposed.
    script->setCompositeEnable(QStringLiteral("ToolBar"), true);
    QVERIFY(!bars()->isEnabled());
    script->setCompositeEnable(QStringLiteral("w_toolbox"), true);
    QVERIFY(bars()->isEnabled());

    ProtectionToolBar* protection = bars()->protectionToolBar();
    // The button is enabled only when script and permission both agree. The script's refusal is
    // enough to disable it; after the script allows it again, the missing permission still holds
    // it back until setSignaturable(true).
    script->setCompositeEnable(QStringLiteral("d_verifysign"), false);
    QVERIFY(!protection->signatureButton()->isEnabled());
    m_ofd->permission()->setSignaturable(false);
    script->setCompositeEnable(QStringLiteral("d_verifysign"), true);
    QVERIFY(!protection->signatureButton()->isEnabled());
    m_ofd->permission()->setSignaturable(true);
    QVERIFY(protection->signatureButton()->isEnabled());

    script->setCompositeVisible(QStringLiteral("sealsign"), false);
    // isHidden() is asked and not isVisible(), because it reports the button's own state even when
    // the comment page is not the one on show.
    QVERIFY(comment()->button(QStringLiteral("stamp"))->isHidden());
    QVERIFY(!comment()->button(QStringLiteral("stampMore"))->isHidden());
    script->setCompositeVisible(QStringLiteral("sealsign"), true);

    // With no document, a script cannot bring the ribbon back.
    m_window->setActiveDocument(nullptr);
    script->setCompositeEnable(QStringLiteral("toolbar"), true);
    QVERIFY(!bars()->isEnabled());
    // The ribbon comes back with the document, which shows that it was the missing document that
    // kept it off.
    m_window->setActiveDocument(m_ofd);
    QVERIFY(bars()->isEnabled());
}

// A document whose view is not made yet keeps its tool through a tab change; page commands
// without a document do nothing.
void RibbonTest::documentWithoutViewIsLeftAlone()
{
    // A bare window context and a ribbon of its own, apart from the shared main window. The ribbon
    // is declared second because it works on the context and must be destroyed before it.
    WindowContext window(nullptr);
    ToolBars ribbon(&window);
    ribbon.show();
    QVERIFY(!ribbon.isEnabled());
    // No document exists yet, so the call has to return without touching one.
    ribbon.pageToolBar()->onPageSetChanged(CustomPages);
    DocumentDetail* document = window.newBlankDocument(WindowContext::PdfFile, BlankFileSetting());
    QVERIFY(document);
    QVERIFY(!document->view());
    QVERIFY(ribbon.isEnabled());
    emit window.menuBarChanged(EditRole);
    QCOMPARE(ribbon.currentIndex(), int(EditRole));
    QCOMPARE(window.menuRole(), int(EditRole));
    // The tab change must not have installed the select tool, as it does for a document that has a
    // view.
    QVERIFY(!document->cursorHandler());
    // No check follows: the call passes if it gets through without a view to work on.
    ribbon.commentToolBar()->activateAnnotTool(1);
    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(window.closeAllDocuments());
    QVERIFY(!ribbon.isEnabled());
}

int main(int argc, char* argv[])
{
    // The application object comes before the test object, whose window needs it, and outlives it.
    // The result of qExec() becomes the exit status, so it is zero only if no test failed.
    Application app(argc, argv);
    RibbonTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_ribbon.moc"
