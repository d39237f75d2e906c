// The window-wide keyboard commands.
#include "window/MainWindow.h"

#include <QShortcut>

// Supplies the table that addShortcuts turns into shortcuts; being static, it can also be read
// without a window. Two rows may share a target, as Ctrl+W and Ctrl+F4 both reach
// closeActiveDocument, but a key sequence stands in one row only. Qt treats two enabled shortcuts
// with the same keys in one window as ambiguous and emits activatedAmbiguously instead of
// activated, so a repeated sequence would keep both of its commands from running.
const QVector<MainWindow::ShortcutBinding>& MainWindow::shortcutBindings()
{
    using W = WindowContext;
    // A target has to be a WindowContext member that takes no arguments and returns void;
    // &MainWindow::showPageNavigateDialog, for one, does not convert to this pointer type. Only
    // the eight arrow-key rows repeat while held: holding Down calls scrollDown again and again,
    // holding Page Down calls its target once. Plain keys such as Home, Escape and the arrows are
    // matched as shortcuts before the focused widget gets the key press, so a widget that needs
    // one for itself must accept the ShortcutOverride event.
    static const QVector<ShortcutBinding> bindings = {
        {QKeySequence(Qt::Key_F1), &W::openSupportPage, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_F11), &W::showAboutDialog, false},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), &W::switchNextDocument, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &W::switchPrevDocument, false},
        {QKeySequence(Qt::CTRL | Qt::Key_O), &W::openFile, false},
        {QKeySequence(Qt::CTRL | Qt::Key_F), &W::openSearchDialog, false},
        {QKeySequence(Qt::CTRL | Qt::Key_W), &W::closeActiveDocument, false},
        {QKeySequence(Qt::CTRL | Qt::Key_F4), &W::closeActiveDocument, false},
        {QKeySequence(Qt::CTRL | Qt::Key_C), &W::copy, false},
        {QKeySequence(Qt::CTRL | Qt::Key_X), &W::cut, false},
        {QKeySequence(Qt::CTRL | Qt::Key_V), &W::paste, false},
        {QKeySequence(Qt::CTRL | Qt::Key_A), &W::selectAll, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &W::saveAs, false},
        {QKeySequence(Qt::CTRL | Qt::Key_S), &W::save, false},
        {QKeySequence(Qt::SHIFT | Qt::Key_F12), &W::save, false},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), &W::undo, false},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), &W::redo, false},
        {QKeySequence(Qt::CTRL | Qt::Key_P), &W::showPrintDialog, false},
        {QKeySequence(Qt::CTRL | Qt::Key_N), &W::newDocument, false},
        {QKeySequence(Qt::CTRL | Qt::Key_F10), &W::switchWindowMaximumState, false},
        {QKeySequence(Qt::CTRL | Qt::Key_0), &W::setPageForActualSize, false},
        {QKeySequence(Qt::CTRL | Qt::Key_1), &W::setPageForFitWidth, false},
        {QKeySequence(Qt::CTRL | Qt::Key_2), &W::setPageForFitHeight, false},
        {QKeySequence(Qt::CTRL | Qt::Key_3), &W::setPageForFitPageSize, false},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), &W::zoomIn, false},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), &W::zoomOut, false},
        {QKeySequence(Qt::Key_F11), &W::switchFullScreen, false},
        {QKeySequence(Qt::CTRL | Qt::Key_4), &W::setForSinglePage, false},
        {QKeySequence(Qt::CTRL | Qt::Key_5), &W::setForSinglePageSeries, false},
        {QKeySequence(Qt::CTRL | Qt::Key_6), &W::setForDoublePage, false},
        {QKeySequence(Qt::CTRL | Qt::Key_7), &W::setForDoublePageSeries, false},
        {QKeySequence(Qt::CTRL | Qt::Key_8), &W::setForDoublePageRight, false},
        {QKeySequence(Qt::CTRL | Qt::Key_9), &W::setForDoublePageRightSeries, false},
        {QKeySequence(Qt::Key_Up), &W::scrollUp, true},
        {QKeySequence(Qt::CTRL | Qt::Key_Up), &W::scrollUp, true},
        {QKeySequence(Qt::Key_Down), &W::scrollDown, true},
        {QKeySequence(Qt::CTRL | Qt::Key_Down), &W::scrollDown, true},
        {QKeySequence(Qt::Key_Left), &W::scrollLeft, true},
        {QKeySequence(Qt::CTRL | Qt::Key_Left), &W::scrollLeft, true},
        {QKeySequence(Qt::Key_Right), &W::scrollRight, true},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), &W::scrollRight, true},
        {QKeySequence(Qt::Key_PageUp), &W::navigatetoPrevPage, false},
        {QKeySequence(Qt::Key_PageDown), &W::navigateToNextPage, false},
        {QKeySequence(Qt::Key_Home), &W::navigateToFirstPage, false},
        {QKeySequence(Qt::CTRL | Qt::Key_Home), &W::navigateToFirstPage, false},
        {QKeySequence(Qt::Key_End), &W::navigateToLastPage, false},
        {QKeySequence(Qt::CTRL | Qt::Key_End), &W::navigateToLastPage, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1), &W::hideNavigationBar, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2), &W::showThumbnail, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_3), &W::showBookmark, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_4), &W::showAnnotationList, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_5), &W::showAttachmentList, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_6), &W::showSemanticsTree, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_7), &W::showSearchList, false},
        {QKeySequence(Qt::Key_F6), &W::setNextMenuTabActive, false},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), &W::setPrevMenuTabActive, false},
        {QKeySequence(Qt::CTRL | Qt::Key_F1), &W::switchMenuCollapse, false},
        {QKeySequence(Qt::CTRL | Qt::Key_T), &W::useSelectTool, false},
        {QKeySequence(Qt::CTRL | Qt::Key_E), &W::ignoreCommand, false},
        {QKeySequence(Qt::CTRL | Qt::Key_M), &W::ignoreCommand, false},
        {QKeySequence(Qt::CTRL | Qt::Key_H), &W::useHandTool, false},
        {QKeySequence(Qt::Key_Escape), &W::exitEditState, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_1), &W::addArrowAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_2), &W::addTextBoxAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_3), &W::addLineAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_4), &W::addPolylineAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_5), &W::addOvalAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_6), &W::addRectangleAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_7), &W::addPolygonAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_8), &W::addCloudAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_P), &W::addInkAnnot, false},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_E), &W::useInkEraser, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), &W::rotatePageLeft, false},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), &W::rotatePageRight, false},
        {QKeySequence(Qt::CTRL | Qt::Key_B), &W::requestAddBookmark, false},
        {QKeySequence(Qt::Key_F2), &W::requestRenameBookmark, false},
    };
    // The list is built on the first call and lives until the program ends, so the reference stays
    // valid for callers that keep it.
    return bindings;
}

// Must run once per window. A second call would add another shortcut for each key sequence, and
// the pairs would then be ambiguous to Qt and no longer emit activated.
void MainWindow::addShortcuts()
{
    for (const ShortcutBinding& binding : shortcutBindings()) {
        // The window as parent owns the shortcut and also sets its reach: with the default
        // context, the keys work while this window is the active one.
        auto* shortcut = new QShortcut(this);
        shortcut->setKey(binding.keys);
        // QShortcut repeats by default, so the false rows have to be set as well; otherwise
        // holding Ctrl+N would keep calling newDocument.
        shortcut->setAutoRepeat(binding.autoRepeat);
        // Called through the pointer, so the window's own overrides run.
        const auto target = binding.target;
        // The pointer is captured by value, so the connection does not depend on the loop's
        // reference. For Ctrl+Tab it holds &WindowContext::switchNextDocument, and the call
        // through it lands in MainWindow::switchNextDocument.
        connect(shortcut, &QShortcut::activated, this, [this, target] { (this->*target)(); });
    }
}
