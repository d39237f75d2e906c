/*
 * Presses keys in a real main window and checks that they reach the right commands, both with no
 * document open and with documents loaded. The expected table is compared row by row with the
 * window's binding list and with the live QShortcut objects; the later tests then look at what a
 * key does to page, zoom, tool, undo stack, tabs or file. The tests share one window, one worker
 * thread and one URL catcher, which initTestCase sets up before any key is pressed. Tests that
 * open documents close them again, so the next one starts with an empty window.
 */
#include "WatermarkMenuSupport.h"

#include "app/Application.h"
#include "app/Startup.h"
#include "document/DocumentPermission.h"
#include "dialogs/AboutDialog.h"
#include "history/UndoStack.h"
#include "dialogs/StandardMessageBox.h"
#include "protection/ConfigViewBtn.h"
#include "protection/ConfigViewWidget.h"
#include "protection/WatermarkLibrary.h"
#include "protection/WatermarkViewDialog.h"
#include "view/DisplayController.h"
#include "view/DocumentWindow.h"
#include "window/EditToolBar.h"
#include "window/ToolBars.h"
#include "window/DocumentTabs.h"
#include "window/MainWindow.h"
#include "window/MenuBar.h"
#include "window/MiddleMenuBar.h"

#include <QButtonGroup>
#include <QMenu>
#include <QDesktopServices>
#include <QFileDialog>
#include <QShortcut>
#include <QThread>
#include <QtTest>

using namespace windowtest;

namespace {

using Command = void (WindowContext::*)();
using W = WindowContext;

// One row of the expected table. The key holds a Qt::Key and its modifiers in a single int, the
// form QKeySequence takes and press() splits again.
struct Expected {
    int key;
    Command target;
    bool autoRepeat;
};

// Plain ints, so that combining them with a Qt::Key gives an int that fits Expected::key.
const int CTRL = Qt::CTRL;
const int SHIFT = Qt::SHIFT;
const int ALT = Qt::ALT;

// The window's key bindings, in their order.
const QVector<Expected>& expectedBindings()
{
    // Row i is compared with entry i of MainWindow::shortcutBindings(), so a binding added,
    // removed or moved there needs the same change here. A command with two keys takes two rows,
    // as closeActiveDocument does for Ctrl+W and Ctrl+F4. The scroll commands are the ones that
    // repeat while the key is held. Being static, the table is built once and the returned
    // reference stays valid.
    static const QVector<Expected> table = {
        {Qt::Key_F1, &W::openSupportPage, false},
        {ALT | SHIFT | Qt::Key_F11, &W::showAboutDialog, false},
        {CTRL | Qt::Key_Tab, &W::switchNextDocument, false},
        {CTRL | SHIFT | Qt::Key_Tab, &W::switchPrevDocument, false},
        {CTRL | Qt::Key_O, &W::openFile, false},
        {CTRL | Qt::Key_F, &W::openSearchDialog, false},
        {CTRL | Qt::Key_W, &W::closeActiveDocument, false},
        {CTRL | Qt::Key_F4, &W::closeActiveDocument, false},
        {CTRL | Qt::Key_C, &W::copy, false},
        {CTRL | Qt::Key_X, &W::cut, false},
        {CTRL | Qt::Key_V, &W::paste, false},
        {CTRL | Qt::Key_A, &W::selectAll, false},
        {CTRL | SHIFT | Qt::Key_S, &W::saveAs, false},
        {CTRL | Qt::Key_S, &W::save, false},
        {SHIFT | Qt::Key_F12, &W::save, false},
        {CTRL | Qt::Key_Z, &W::undo, false},
        {CTRL | Qt::Key_Y, &W::redo, false},
        {CTRL | Qt::Key_P, &W::showPrintDialog, false},
        {CTRL | Qt::Key_N, &W::newDocument, false},
        {CTRL | Qt::Key_F10, &W::switchWindowMaximumState, false},
        {CTRL | Qt::Key_0, &W::setPageForActualSize, false},
        {CTRL | Qt::Key_1, &W::setPageForFitWidth, false},
        {CTRL | Qt::Key_2, &W::setPageForFitHeight, false},
        {CTRL | Qt::Key_3, &W::setPageForFitPageSize, false},
        {CTRL | Qt::Key_Plus, &W::zoomIn, false},
        {CTRL | Qt::Key_Minus, &W::zoomOut, false},
        {Qt::Key_F11, &W::switchFullScreen, false},
        {CTRL | Qt::Key_4, &W::setForSinglePage, false},
        {CTRL | Qt::Key_5, &W::setForSinglePageSeries, false},
        {CTRL | Qt::Key_6, &W::setForDoublePage, false},
        {CTRL | Qt::Key_7, &W::setForDoublePageSeries, false},
        {CTRL | Qt::Key_8, &W::setForDoublePageRight, false},
        {CTRL | Qt::Key_9, &W::setForDoublePageRightSeries, false},
        {Qt::Key_Up, &W::scrollUp, true},
        {CTRL | Qt::Key_Up, &W::scrollUp, true},
        {Qt::Key_Down, &W::scrollDown, true},
        {CTRL | Qt::Key_Down, &W::scrollDown, true},
        {Qt::Key_Left, &W::scrollLeft, true},
        {CTRL | Qt::Key_Left, &W::scrollLeft, true},
        {Qt::Key_Right, &W::scrollRight, true},
        {CTRL | Qt::Key_Right, &W::scrollRight, true},
        {Qt::Key_PageUp, &W::navigatetoPrevPage, false},
        {Qt::Key_PageDown, &W::navigateToNextPage, false},
        {Qt::Key_Home, &W::navigateToFirstPage, false},
        {CTRL | Qt::Key_Home, &W::navigateToFirstPage, false},
        {Qt::Key_End, &W::navigateToLastPage, false},
        {CTRL | Qt::Key_End, &W::navigateToLastPage, false},
        {CTRL | SHIFT | Qt::Key_1, &W::hideNavigationBar, false},
        {CTRL | SHIFT | Qt::Key_2, &W::showThumbnail, false},
        {CTRL | SHIFT | Qt::Key_3, &W::showBookmark, false},
        {CTRL | SHIFT | Qt::Key_4, &W::showAnnotationList, false},
        {CTRL | SHIFT | Qt::Key_5, &W::showAttachmentList, false},
        {CTRL | SHIFT | Qt::Key_6, &W::showSemanticsTree, false},
        {CTRL | SHIFT | Qt::Key_7, &W::showSearchList, false},
        {Qt::Key_F6, &W::setNextMenuTabActive, false},
        {SHIFT | Qt::Key_F6, &W::setPrevMenuTabActive, false},
        {CTRL | Qt::Key_F1, &W::switchMenuCollapse, false},
        {CTRL | Qt::Key_T, &W::useSelectTool, false},
        {CTRL | Qt::Key_E, &W::ignoreCommand, false},
        {CTRL | Qt::Key_M, &W::ignoreCommand, false},
        {CTRL | Qt::Key_H, &W::useHandTool, false},
        {Qt::Key_Escape, &W::exitEditState, false},
        {ALT | SHIFT | Qt::Key_1, &W::addArrowAnnot, false},
        {ALT | SHIFT | Qt::Key_2, &W::addTextBoxAnnot, false},
        {ALT | SHIFT | Qt::Key_3, &W::addLineAnnot, false},
        {ALT | SHIFT | Qt::Key_4, &W::addPolylineAnnot, false},
        {ALT | SHIFT | Qt::Key_5, &W::addOvalAnnot, false},
        {ALT | SHIFT | Qt::Key_6, &W::addRectangleAnnot, false},
        {ALT | SHIFT | Qt::Key_7, &W::addPolygonAnnot, false},
        {ALT | SHIFT | Qt::Key_8, &W::addCloudAnnot, false},
        {ALT | SHIFT | Qt::Key_P, &W::addInkAnnot, false},
        {ALT | SHIFT | Qt::Key_E, &W::useInkEraser, false},
        {CTRL | SHIFT | Qt::Key_L, &W::rotatePageLeft, false},
        {CTRL | SHIFT | Qt::Key_R, &W::rotatePageRight, false},
        {CTRL | Qt::Key_B, &W::requestAddBookmark, false},
        {Qt::Key_F2, &W::requestRenameBookmark, false},
    };
    return table;
}

// Splits the combined int at Qt::KeyboardModifierMask, whose bits lie above all key codes. Ctrl+S
// is 0x04000053: the low part 0x53 is Key_S and the high part 0x04000000 is the Control modifier.
// The click goes to the given widget, whichever child has the focus.
void press(QWidget* window, int keys)
{
    QTest::keyClick(window, Qt::Key(keys & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(keys & Qt::KeyboardModifierMask));
}

// Searches the whole tree below the window, not just its direct children. The first match wins,
// and null means that no shortcut has these keys, so callers verify the result before using it.
QShortcut* shortcutFor(QWidget* window, const QKeySequence& keys)
{
    for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
        if (shortcut->key() == keys)
            return shortcut;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. A slot ending in _data fills the rows for the slot of the same name, which
// then runs once per row.
class ShortcutsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bindings_data();
    void bindings();
    void keysReachTheirShortcut_data();
    void keysReachTheirShortcut();
    void keysReachTheActiveDocument();
    void tabAndRibbonKeys();
    void closeKeysCloseTheActiveTab();
    void saveKeysLeaveAnUnchangedFile();
    void keysWorkAfterTheWatermarkDialogs();

private:
    void activate();
    // Ctrl+S as the user gives it, to the widget that has the keys; true once the document saved.
    bool saveByKeys(DocumentDetail* document);

    WorkerThread m_worker;
    // Created without a parent, so cleanupTestCase has to delete it.
    MainWindow* m_window = nullptr;
    // Registered by address as the https handler, so it must be unregistered before this object
    // goes away. Its list keeps growing over the tests, which therefore compare against an earlier
    // size.
    UrlCatcher m_urls;
};

void ShortcutsTest::initTestCase()
{
    m_worker.start();
    // From here on, https addresses opened through QDesktopServices go to m_urls instead of a
    // browser, which lets the F1 row count them.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "openUrl");
    m_window = new MainWindow(nullptr);
    m_window->show();
    activate();
}

void ShortcutsTest::cleanupTestCase()
{
    // Must exist before the window is deleted, so that a prompt raised by the closing finds an
    // answer and does not wait for a user.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    // The window goes first, while the URL handler and the worker thread it may still use are in
    // place.
    delete m_window;
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    m_worker.stop();
}

// Makes the window exposed and active and takes the focus from whatever widget has it, so the keys
// that follow start from a known state. Tests call it again after anything that may have taken the
// activation, such as a dialog. A failed QVERIFY leaves just this helper; the calling test goes on
// with the failure recorded.
void ShortcutsTest::activate()
{
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window, testwait::kStateTimeout));
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
}

void ShortcutsTest::bindings_data()
{
    QTest::addColumn<int>("index");
    // The row carries just the index, and the test looks up the struct itself, so Expected need
    // not be known to Qt's meta type system. The readable key text becomes the row name.
    for (int i = 0; i < expectedBindings().size(); ++i)
        QTest::newRow(qPrintable(QKeySequence(expectedBindings().at(i).key).toString())) << i;
}

void ShortcutsTest::bindings()
{
    QFETCH(int, index);
    const QVector<MainWindow::ShortcutBinding>& bindings = MainWindow::shortcutBindings();
    // The sizes must match before at(index) is called on the window's list, as a shorter list
    // would be read past its end.
    QCOMPARE(bindings.size(), expectedBindings().size());
    // Counts the shortcuts of all descendants, so one created by a child widget outside the table
    // fails here too.
    QCOMPARE(m_window->findChildren<QShortcut*>().size(), expectedBindings().size());
    const Expected& expected = expectedBindings().at(index);
    const MainWindow::ShortcutBinding& binding = bindings.at(index);
    QCOMPARE(binding.keys, QKeySequence(expected.key));
    QVERIFY(binding.target == expected.target);
    QCOMPARE(binding.autoRepeat, expected.autoRepeat);

    // Having compared the tables, check the live object as well: it must exist in this window,
    // carry the same repeat setting and work whenever the window is active.
    QShortcut* shortcut = shortcutFor(m_window, binding.keys);
    QVERIFY(shortcut);
    QCOMPARE(shortcut->autoRepeat(), expected.autoRepeat);
    QCOMPARE(shortcut->context(), Qt::WindowShortcut);
}

void ShortcutsTest::keysReachTheirShortcut_data()
{
    bindings_data();
}

// With no document open every key runs its command harmlessly; F1 reaches the browser.
void ShortcutsTest::keysReachTheirShortcut()
{
    QFETCH(int, index);
    const Expected& expected = expectedBindings().at(index);
    QShortcut* shortcut = shortcutFor(m_window, QKeySequence(expected.key));
    QVERIFY(shortcut);
    // Watches the shortcut itself, so a row passes even where the command has nothing to act on
    // without a document.
    QSignalSpy activated(shortcut, &QShortcut::activated);
    const int urls = m_urls.urls.size();
    const int documents = m_window->documentCount();

    // A modal dialog keeps press() from returning until it closes, so whatever closes it has to be
    // armed before the key is pressed.
    if (expected.target == &W::openFile) {
        whenModalShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    }
    // Set from inside the dialog's event loop, which runs within press(), so the value is final
    // when it is compared below.
    bool aboutShown = false;
    if (expected.target == &W::showAboutDialog) {
        whenModalShown<AboutDialog>([&aboutShown](AboutDialog* dialog) {
            aboutShown = true;
            dialog->close();
        }, 20000);
    }
    // Stays alive to the end of the row, so it also covers the prompt that closing the new
    // document may bring up.
    BoxAnswerer answerer({QStringLiteral("reject")});
    press(m_window, expected.key);
    // Exactly one activation: zero would mean that the key did not arrive or is ambiguous, since
    // an ambiguous key emits a different signal.
    QCOMPARE(activated.count(), 1);

    if (expected.target == &W::openSupportPage)
        QCOMPARE(m_urls.urls.size(), urls + 1);
    QCOMPARE(aboutShown, expected.target == &W::showAboutDialog);
    // The new document may appear after press() has returned, hence the waiting compare. It is
    // closed at once because the next row also expects an empty window.
    if (expected.target == &W::newDocument) {
        QTRY_COMPARE_WITH_TIMEOUT(m_window->documentCount(), documents + 1, testwait::kStateTimeout);
        m_window->closeActiveDocument();
    }
    QCOMPARE(m_window->documentCount(), 0);
    // The command may have opened a dialog or changed the window's state, so activation and focus
    // are restored for the next row.
    activate();
}

void ShortcutsTest::keysReachTheActiveDocument()
{
    const QList<DocumentDetail*> documents = openAndWait(m_window, {fixture("pdf/pdflatex-4-pages.pdf")});
    QCOMPARE(documents.size(), 1);
    DocumentDetail* document = documents.first();
    activate();

    DisplayController* display = document->displayController();
    // The mode changes at once, so plain compares are enough. The last key leaves the single page
    // series on, and the paging keys below run in that mode.
    press(m_window, CTRL | Qt::Key_4);
    QCOMPARE(display->pageMode(), 2);
    press(m_window, CTRL | Qt::Key_9);
    QCOMPARE(display->pageMode(), 7);
    press(m_window, CTRL | Qt::Key_5);
    QCOMPARE(display->pageMode(), 3);

    // Page indexes count from 0, so End in this four-page file must reach 3. The compares poll
    // because the index may follow the key with a delay.
    const int page = display->pageIndex();
    press(m_window, Qt::Key_PageDown);
    QTRY_COMPARE(display->pageIndex(), page + 1);
    press(m_window, Qt::Key_PageUp);
    QTRY_COMPARE(display->pageIndex(), page);
    press(m_window, Qt::Key_End);
    QTRY_COMPARE(display->pageIndex(), 3);
    press(m_window, Qt::Key_Home);
    QTRY_COMPARE(display->pageIndex(), 0);
    press(m_window, CTRL | Qt::Key_End);
    QTRY_COMPARE(display->pageIndex(), 3);
    press(m_window, CTRL | Qt::Key_Home);
    QTRY_COMPARE(display->pageIndex(), 0);

    // A fixed starting scale makes the zoom steps predictable: 100 goes up to 125 and back down to
    // 100.
    display->setScale(0, 100);
    press(m_window, CTRL | Qt::Key_Plus);
    QCOMPARE(display->scaleFactor(), 125);
    press(m_window, CTRL | Qt::Key_Minus);
    QCOMPARE(display->scaleFactor(), 100);

    // These two commands are observed through the document's signals, which show that the key got
    // past the window to the active document.
    QSignalSpy addBookmark(document, &DocumentDetail::addBookmarkRequested);
    QSignalSpy renameBookmark(document, &DocumentDetail::renameSelectedBookmark);
    press(m_window, CTRL | Qt::Key_B);
    press(m_window, Qt::Key_F2);
    QCOMPARE(addBookmark.count(), 1);
    QCOMPARE(renameBookmark.count(), 1);
    // Ctrl+B added a bookmark (and F2 opened its title editor); neither is part of what follows.
    press(m_window, Qt::Key_Escape);
    // With an empty stack, canUndo() further down depends on the modify() call alone.
    document->undoStack()->clear();

    // Created after the Escape above, so that one is not counted.
    QSignalSpy exitEdit(m_window, &WindowContext::exitEditStateNotify);
    // Escape must leave the hand tool, fall back to the select tool and announce it through the
    // window.
    press(m_window, CTRL | Qt::Key_H);
    QVERIFY(document->cursorHandler());
    QCOMPARE(document->cursorHandler()->kind(), int(CursorHandler::HandKind));
    press(m_window, Qt::Key_Escape);
    QCOMPARE(document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QVERIFY(exitEdit.count() >= 1);

    // One edit gives one step: Ctrl+Z must empty the undo side and fill the redo side, and Ctrl+Y
    // must bring the step back.
    modify(document);
    QVERIFY(m_window->canUndo());
    press(m_window, CTRL | Qt::Key_Z);
    QVERIFY(!m_window->canUndo());
    QVERIFY(m_window->canRedo());
    press(m_window, CTRL | Qt::Key_Y);
    QVERIFY(m_window->canUndo());
    // Takes the redone edit back before the document is closed.
    document->undo();

    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

void ShortcutsTest::tabAndRibbonKeys()
{
    const QList<DocumentDetail*> documents =
        openAndWait(m_window, {fixture("pdf/minimal-document.pdf"), fixture("ofd/helloworld.ofd")});
    QCOMPARE(documents.size(), 2);
    activate();
    // The document opened last is the active one, so the walk below starts at index 1: forward
    // wraps to 0, back wraps to 1, and back once more gives 0.
    QCOMPARE(m_window->activeDocument(), documents.at(1));
    // Both directions wrap around.
    press(m_window, CTRL | Qt::Key_Tab);
    QCOMPARE(m_window->activeDocument(), documents.at(0));
    press(m_window, CTRL | SHIFT | Qt::Key_Tab);
    QCOMPARE(m_window->activeDocument(), documents.at(1));
    press(m_window, CTRL | SHIFT | Qt::Key_Tab);
    QCOMPARE(m_window->activeDocument(), documents.at(0));

    QButtonGroup* ribbon = m_window->menuBar()->middleMenuBar()->buttonGroup();
    QSignalSpy roles(m_window, &WindowContext::menuBarChanged);
    // Unlike the tabs, the ribbon stops at its ends. Shift+F6 on tab 0 stays there, and five
    // presses of F6 end on tab 4, the fifth having no effect. The four signals counted below show
    // that a press at either end announces nothing.
    QCOMPARE(ribbon->checkedId(), 0);
    press(m_window, SHIFT | Qt::Key_F6);
    QCOMPARE(ribbon->checkedId(), 0);
    for (int i = 0; i < 5; ++i)
        press(m_window, Qt::Key_F6);
    QCOMPARE(ribbon->checkedId(), 4);
    QCOMPARE(roles.count(), 4);
    press(m_window, SHIFT | Qt::Key_F6);
    QCOMPARE(ribbon->checkedId(), 3);

    BoxAnswerer answerer;
    QVERIFY(m_window->closeAllDocuments());
}

void ShortcutsTest::closeKeysCloseTheActiveTab()
{
    // Two copies under different names, so the same fixture opens as two separate documents and
    // the edit below stays out of the original.
    const QList<DocumentDetail*> documents = openAndWait(
        m_window, {copyFixture("pdf/minimal-document.pdf", QStringLiteral("w.pdf")),
                   copyFixture("pdf/minimal-document.pdf", QStringLiteral("f4.pdf"))});
    QCOMPARE(documents.size(), 2);
    activate();
    // Closes the second document, the active one. From here on documents.at(0) is the one entry of
    // the list still in use.
    press(m_window, CTRL | Qt::Key_W);
    QCOMPARE(m_window->documents(), QList<DocumentDetail*>{documents.at(0)});
    QCOMPARE(m_window->documentTabs()->tabItems().size(), 1);
    QCOMPARE(m_window->activeDocument(), documents.at(0));

    // An edited document asks before it closes: "cancel" must keep it open, and "reject" must
    // close it without saving. The inner block ends the first answerer before the second one is
    // created.
    modify(documents.at(0));
    {
        BoxAnswerer answerer({QStringLiteral("cancel")});
        press(m_window, CTRL | Qt::Key_F4);
        QCOMPARE(answerer.prompts().size(), 1);
    }
    QCOMPARE(m_window->documentCount(), 1);
    // The prompt took the activation from the window.
    activate();
    BoxAnswerer answerer({QStringLiteral("reject")});
    press(m_window, CTRL | Qt::Key_F4);
    QCOMPARE(m_window->documentCount(), 0);
    QVERIFY(m_window->documentTabs()->tabItems().isEmpty());
}

// Ctrl+S and Shift+F12 write nothing for an unchanged document, also one whose edits were undone
// or that forbids changes; with a change they save.
void ShortcutsTest::saveKeysLeaveAnUnchangedFile()
{
    const QString path = copyFixture("pdf/pdflatex-4-pages.pdf", QStringLiteral("unchanged.pdf"));
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    DocumentDetail* document = documents.first();
    activate();
    // Done before the time stamp is read, so that the stamp compared below is the one ageFile
    // leaves.
    ageFile(path);
    const QDateTime stamp = QFileInfo(path).lastModified();
    // An unreadable file gives an empty array here, which the compare with the real contents
    // further down would then reject.
    const QByteArray bytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Counts the start of a save, so an attempt shows up even if it would not complete.
    QSignalSpy started(document, &DocumentDetail::savingStarted);
    const auto pressBoth = [this] {
        press(m_window, CTRL | Qt::Key_S);
        press(m_window, SHIFT | Qt::Key_F12);
    };

    // Three cases that must not start a save: an untouched document, one whose single edit was
    // undone, and one that may not be edited. The permission is given back afterwards, because the
    // last part needs an edit that can be saved.
    pressBoth();
    QCOMPARE(started.count(), 0);
    modify(document);
    document->undo();
    pressBoth();
    QCOMPARE(started.count(), 0);
    document->permission()->setEditable(false);
    pressBoth();
    QCOMPARE(started.count(), 0);
    document->permission()->setEditable(true);
    // The time stamp also catches a rewrite with identical bytes, which the compare of the
    // contents would miss.
    QCOMPARE(QFileInfo(path).lastModified(), stamp);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    file.close();

    // The opposite case: with a real change, Ctrl+S must report one finished save and leave a
    // newer time stamp.
    QSignalSpy saved(document, &DocumentDetail::savedNotify);
    modify(document);
    press(m_window, CTRL | Qt::Key_S);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);
    QVERIFY(QFileInfo(path).lastModified() > stamp);

    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

// Sends the key to the focus widget, or else to the active window, where press() would address the
// main window directly. That way a focus left behind in a closed dialog shows up as a failure.
// With neither widget present there is nobody to type to, and the result is false.
bool ShortcutsTest::saveByKeys(DocumentDetail* document)
{
    QSignalSpy saved(document, &DocumentDetail::savedNotify);
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!keys)
        return false;
    QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
    // wait() sees just those signals that arrive after it starts. If the save already finished
    // during the key click, it runs into its timeout and the count decides.
    return saved.wait(testwait::kStateTimeout) || saved.count() == 1;
}

// The watermark manager hides itself before it applies; once it is gone the window is active
// again and takes its keys, after adding and after deleting.
void ShortcutsTest::keysWorkAfterTheWatermarkDialogs()
{
    // Gives the library entries, so that applyFirstTemplate has a template to choose.
    sampleWatermarkLibrary();
    const QString path = copyFixture("pdf/pdflatex-4-pages.pdf", QStringLiteral("watermarked.pdf"));
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    DocumentDetail* document = documents.first();
    activate();

    // Entry 0 adds a watermark and must leave one undo step; entry 1 below deletes it.
    QVERIFY(runWatermarkEntry(m_window, 0, applyFirstTemplate));
    QCOMPARE(document->undoStack()->count(), 1);
    // The window system hands the activation back some time after the dialog is gone, so this
    // polls. The cast gives QCOMPARE two operands of the same type.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_window));
    // An unchanged document saves nothing, so a completed save shows both that the key arrived and
    // that the watermark counted as a change.
    QVERIFY(saveByKeys(document));

    QVERIFY(runWatermarkEntry(m_window, 1, deleteFirstWatermark));
    // One step again, not two, after the save in between.
    QCOMPARE(document->undoStack()->count(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_window));
    QVERIFY(saveByKeys(document));

    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(m_window->closeAllDocuments());
}

// Written out because the tests need the program's own Application object. It is created before
// the test object and so outlives it; the exit code is 0 if all tests pass.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    ShortcutsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_shortcuts.moc"
