// The window's commands: each reaches the active document, its current tool, its view or its
// display state, and does nothing without them.
#include "window/WindowContext.h"

#include "app/ProductLinks.h"
#include "dialogs/AboutDialog.h"
#include "document/DocumentDetail.h"
#include "print/PrintMainDialog.h"
#include "tools/RubberCursorHandler.h"
#include "tools/ShapeCursorHandler.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Modal.h"

#include <QDesktopServices>
#include <QUrl>

bool WindowContext::canUndo() const
{
    return m_activeDocument && m_activeDocument->canUndo();
}

bool WindowContext::canRedo() const
{
    return m_activeDocument && m_activeDocument->canRedo();
}

// True without an active document, while canSave is then false, so the two are not opposites. A
// modified read-only document answers false to both.
bool WindowContext::isClean() const
{
    return !m_activeDocument || m_activeDocument->isClean();
}

// Reads needsSave, not isClean, the same test by which saveAndWait judges its result.
bool WindowContext::canSave() const
{
    return m_activeDocument && !m_activeDocument->isReadOnly() && m_activeDocument->needsSave();
}

void WindowContext::undo()
{
    // canUndo is asked again on each call, so a command arriving with nothing to undo never
    // reaches the document's undo.
    if (m_activeDocument && m_activeDocument->canUndo())
        m_activeDocument->undo();
}

void WindowContext::redo()
{
    if (m_activeDocument && m_activeDocument->canRedo())
        m_activeDocument->redo();
}

void WindowContext::save()
{
    // A read-only document is never written back to its file.
    if (m_activeDocument && !m_activeDocument->isReadOnly()) {
        // The save writes every tab of the package.
        for (DocumentDetail* tab : packageTabs(m_activeDocument))
            commitPendingEdits(tab);
        // Runs after the loop because typing still open in a tab would otherwise be left out of
        // the written file. The argument true marks the save that is not waited for; saveAndWait
        // passes false.
        m_activeDocument->save(true);
    }
}

bool WindowContext::saveAndWait()
{
    if (!m_activeDocument)
        return false;
    // Pending edits are ended even in a read-only document, unlike in save, so that needsSave
    // below takes them into account.
    for (DocumentDetail* tab : packageTabs(m_activeDocument))
        commitPendingEdits(tab);
    if (!m_activeDocument->isReadOnly())
        m_activeDocument->save(false);
    // The answer comes from the document's state after the save, not from the save call. A save
    // that leaves changes unwritten gives false, and so does a read-only document with changes; a
    // read-only one without changes gives true.
    return !m_activeDocument->needsSave();
}

void WindowContext::saveAs()
{
    if (m_activeDocument) {
        // The whole package is written.
        for (DocumentDetail* tab : packageTabs(m_activeDocument))
            commitPendingEdits(tab);
        // There is no read-only check as in save, because the result goes out under a new name.
        m_activeDocument->saveAs();
    }
}

int WindowContext::menuRole() const
{
    return m_menuRole;
}

// Emits nothing. The editing commands copy, cut, paste, remove and selectAll read the stored role
// at their next call.
void WindowContext::setMenuRole(int role)
{
    m_menuRole = role;
}

void WindowContext::visitCursorHandler(const CursorHandlerVisitor& visitor) const
{
    if (!m_activeDocument || !visitor)
        return;
    // The local Ptr holds the tool for the length of the visit, so a command that makes the
    // document change its tool does not depend on the document's own pointer.
    const CursorHandler::Ptr handler = m_activeDocument->cursorHandler();
    if (handler)
        visitor(handler);
}

void WindowContext::visitActiveView(const ViewVisitor& visitor) const
{
    if (!m_activeDocument || !visitor)
        return;
    // The cast gives null for a missing view and for a view of another class, so a visitor is only
    // called with a usable pointer.
    if (auto* view = qobject_cast<DocumentGraphicsView*>(m_activeDocument->view()))
        visitor(view);
}

void WindowContext::visitDisplayController(const DisplayControllerVisitor& visitor) const
{
    if (!m_activeDocument || !visitor)
        return;
    if (DisplayController* display = m_activeDocument->displayController())
        visitor(display);
}

void WindowContext::showAboutDialog()
{
    Modal<AboutDialog> dialog(this);
    dialog->exec();
}

void WindowContext::openSupportPage()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSupportPageUrl)));
}

void WindowContext::showPrintDialog()
{
    // The empty list preselects no pages. The active document, which may be null, goes straight to
    // mayPrint, where the decision is made.
    showPrintDialogFor(m_activeDocument, {});
}

void WindowContext::showPrintDialogFor(DocumentDetail* document, const QList<int>& pages)
{
    // The shortcut reaches here whatever the rights: a document that may not be printed shows nothing.
    if (!PrintMainDialog::mayPrint(document))
        return;
    PrintMainDialog::run(document, pages, this);
}

void WindowContext::requestAddBookmark()
{
    // The signal is emitted on the document's behalf: whatever is connected to that document does
    // the work, and the window touches no bookmark itself.
    if (m_activeDocument)
        emit m_activeDocument->addBookmarkRequested();
}

void WindowContext::requestRenameBookmark()
{
    if (m_activeDocument)
        emit m_activeDocument->renameSelectedBookmark();
}

void WindowContext::copy()
{
    // In the page role the command is dropped before it reaches the tool; cut, paste and remove
    // keep the same rule.
    if (m_menuRole != PageRole)
        visitCursorHandler([](const CursorHandler::Ptr& handler) { handler->copy(); });
}

void WindowContext::cut()
{
    if (m_menuRole != PageRole)
        visitCursorHandler([](const CursorHandler::Ptr& handler) { handler->cut(); });
}

void WindowContext::paste()
{
    if (m_menuRole != PageRole)
        visitCursorHandler([](const CursorHandler::Ptr& handler) { handler->paste(); });
}

void WindowContext::remove()
{
    if (m_menuRole != PageRole)
        visitCursorHandler([](const CursorHandler::Ptr& handler) { handler->remove(); });
}

void WindowContext::selectAll()
{
    if (m_menuRole != PageRole) {
        visitCursorHandler([](const CursorHandler::Ptr& handler) { handler->selectAll(); });
        return;
    }
    // In the page role selecting all means pages, not content: the display state's own signal
    // announces the AllPages set, and the current tool is not involved.
    visitDisplayController([](DisplayController* display) {
        emit display->pageSetTypeSelectChanged(AllPages, tr("所有页面"));
    });
}

// Undoes one level per call. In full screen it only leaves full screen, keeping the tool and
// sending no notification; otherwise it puts the select tool in place and emits
// exitEditStateNotify.
void WindowContext::exitEditState()
{
    if (!m_activeDocument)
        return;
    auto* view = qobject_cast<DocumentGraphicsView*>(m_activeDocument->view());
    if (view && view->isFullScreen()) {
        view->exitFullScreen();
        return;
    }
    // A document that has no tool is not given one here, yet the notification below still goes
    // out.
    if (m_activeDocument->cursorHandler())
        m_activeDocument->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(view)));
    emit exitEditStateNotify();
}

void WindowContext::useToolAfterExit(bool hand)
{
    exitEditState();
    if (!m_activeDocument)
        return;
    // The first call may have done no more than leave full screen and return early; this second
    // one then gets to resetting the tool and notifying, before the new tool is set.
    exitEditState();
    m_activeDocument->setCursorHandler(CursorHandler::createHandOrSelectTool(hand, m_activeDocument->view()));
}

void WindowContext::useSelectTool()
{
    useToolAfterExit(false);
}

void WindowContext::useHandTool()
{
    useToolAfterExit(true);
}

// Replaces the tool directly, without exitEditState, so full screen stays and exitEditStateNotify
// is not emitted. The kind is handed on unchecked.
void WindowContext::useShapeTool(int shapeKind)
{
    if (m_activeDocument)
        m_activeDocument->setCursorHandler(CursorHandler::Ptr(new ShapeCursorHandler(shapeKind, m_activeDocument->view())));
}

void WindowContext::useRubberTool()
{
    if (m_activeDocument)
        m_activeDocument->setCursorHandler(CursorHandler::Ptr(new RubberCursorHandler(m_activeDocument->view())));
}

void WindowContext::openSearchDialog()
{
    visitActiveView([](DocumentGraphicsView* view) { view->openSearchDialog(); });
}

void WindowContext::switchWindowMaximumState()
{
    // The view is not used; the visit serves as the condition that a document is shown. The window
    // itself is what changes size.
    visitActiveView([this](DocumentGraphicsView*) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
}

void WindowContext::setPageForActualSize()
{
    visitActiveView([](DocumentGraphicsView* view) { view->actualSize(); });
}

void WindowContext::setPageForFitWidth()
{
    visitActiveView([](DocumentGraphicsView* view) { view->fitWidth(); });
}

void WindowContext::setPageForFitHeight()
{
    visitActiveView([](DocumentGraphicsView* view) { view->fitHeight(); });
}

void WindowContext::setPageForFitPageSize()
{
    visitActiveView([](DocumentGraphicsView* view) { view->fitPage(); });
}

// Zoom steps go to the display state, whereas the fit commands above go to the view.
void WindowContext::zoomIn()
{
    visitDisplayController([](DisplayController* display) { display->zoomIn(); });
}

void WindowContext::zoomOut()
{
    visitDisplayController([](DisplayController* display) { display->zoomOut(); });
}

void WindowContext::switchFullScreen()
{
    visitActiveView([](DocumentGraphicsView* view) {
        if (view->isFullScreen())
            view->exitFullScreen();
        else
            view->enterFullScreen();
    });
}

void WindowContext::setForSinglePage()
{
    // The modes come in pairs: an even number for a layout and the next odd one for its Series
    // command, here 2 and 3, then 4 and 5, then 6 and 7.
    visitDisplayController([](DisplayController* display) { display->setPageMode(2); });
}

void WindowContext::setForSinglePageSeries()
{
    visitDisplayController([](DisplayController* display) { display->setPageMode(3); });
}

void WindowContext::setForDoublePage()
{
    visitDisplayController([](DisplayController* display) { display->setPageMode(4); });
}

void WindowContext::setForDoublePageSeries()
{
    visitDisplayController([](DisplayController* display) { display->setPageMode(5); });
}

void WindowContext::setForDoublePageRight()
{
    visitDisplayController([](DisplayController* display) { display->setPageMode(6); });
}

void WindowContext::setForDoublePageRightSeries()
{
    visitDisplayController([](DisplayController* display) { display->setPageMode(7); });
}

void WindowContext::scrollUp()
{
    visitActiveView([](DocumentGraphicsView* view) { view->scrollUp(); });
}

void WindowContext::scrollDown()
{
    visitActiveView([](DocumentGraphicsView* view) { view->scrollDown(); });
}

void WindowContext::scrollLeft()
{
    visitActiveView([](DocumentGraphicsView* view) { view->scrollLeft(); });
}

void WindowContext::scrollRight()
{
    visitActiveView([](DocumentGraphicsView* view) { view->scrollRight(); });
}

void WindowContext::navigatetoPrevPage()
{
    visitDisplayController([](DisplayController* display) { display->previousPage(); });
}

void WindowContext::navigateToNextPage()
{
    visitDisplayController([](DisplayController* display) { display->nextPage(); });
}

void WindowContext::navigateToFirstPage()
{
    visitDisplayController([](DisplayController* display) { display->setPageIndex(0); });
}

void WindowContext::navigateToLastPage()
{
    visitDisplayController([](DisplayController* display) {
        // Page indexes start at 0, so 12 pages lead to index 11. Without the check an empty
        // document would be sent to index -1.
        if (display->pageCount() > 0)
            display->setPageIndex(display->pageCount() - 1);
    });
}

void WindowContext::rotatePageLeft()
{
    // The flag is the direction: false turns left, true turns right.
    visitActiveView([](DocumentGraphicsView* view) { view->rotatePressedPage(false); });
}

void WindowContext::rotatePageRight()
{
    visitActiveView([](DocumentGraphicsView* view) { view->rotatePressedPage(true); });
}

void WindowContext::ignoreCommand()
{
}

// Virtual dispatch takes a call made through this class to the window's override. Empty bodies,
// unlike pure virtual ones, let a subclass leave out the operations it does not offer.
void WindowContext::switchNextDocument() {}
void WindowContext::switchPrevDocument() {}
void WindowContext::hideNavigationBar() {}
void WindowContext::showThumbnail() {}
void WindowContext::showBookmark() {}
void WindowContext::showAnnotationList() {}
void WindowContext::showAttachmentList() {}
void WindowContext::showSemanticsTree() {}
void WindowContext::showSearchList() {}
void WindowContext::setNextMenuTabActive() {}
void WindowContext::setPrevMenuTabActive() {}
void WindowContext::switchMenuCollapse() {}
void WindowContext::addTextBoxAnnot() {}
void WindowContext::addLineAnnot() {}
void WindowContext::addArrowAnnot() {}
void WindowContext::addOvalAnnot() {}
void WindowContext::addRectangleAnnot() {}
void WindowContext::addPolygonAnnot() {}
void WindowContext::addCloudAnnot() {}
void WindowContext::addPolylineAnnot() {}
void WindowContext::addInkAnnot() {}
void WindowContext::useInkEraser() {}
