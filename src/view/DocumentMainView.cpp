/*
 * Embeds a document's page view and its floating tool bar, and turns document, script and mouse
 * events into calls on them. The constructor builds scene and view, hands both to the document and
 * has it restore the display state, which applyDisplayState then passes from the display
 * controller to the view. Unloading empties the scene; reloading fills it and applies that state
 * again. Page actions either move the view or go through runAction to the desktop. Mouse movement
 * brings the tool bar up, and hiding the window sends it away.
 */
#include "view/DocumentMainView.h"

#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PageTransform.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/FloatToolBars.h"
#include "view/LeftToolBars.h"
#include "view/DesktopHandOff.h"
#include "view/PageSpace.h"
#include "widgets/MessageBoxes.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Scripts address parts of the window by name. Both names mean the floating tool bar, the
// comparison is case-sensitive, and the two script connections ignore other names.
bool isToolBarComponent(const QString& name)
{
    return name == QLatin1String("statusbar") || name == QLatin1String("w_statusbar");
}

} // namespace

DocumentMainView::DocumentMainView(DocumentDetail* document, DocumentWindow* context, QWidget* parent)
    : QMainWindow(parent), m_document(document), m_context(context)
{
    // A main window is a window of its own by default; this one lives inside the area.
    setWindowFlags(Qt::Widget);
    // Mouse movement over the page view shows the floating tool bar again.
    setMouseTracking(true);

    auto* scene = new DocumentGraphicsScene(document, this);
    auto* view = new DocumentGraphicsView(document, this);
    setCentralWidget(view);
    view->setScene(scene);
    view->setupMainView();
    // Pages take the hover moves for the tools; the tool bar still sees them here.
    view->viewport()->installEventFilter(this);

    // The document gets its scene and view before it restores the display state, so both are in
    // place by then.
    document->setScene(scene);
    document->setView(view);
    document->restoreDisplayState();

    connect(document, &DocumentDetail::unloadDocumentNotify, this, &DocumentMainView::onUnloadDocument);
    connect(document, &DocumentDetail::reloadDocumentNotify, this, &DocumentMainView::onReloadDocument);

    m_floatToolBars = new FloatToolBars(this, context);

    // Full screen waits until the constructor has returned and the event loop runs. With this as
    // context object, the timer does nothing once the window is destroyed.
    QTimer::singleShot(10, this, [this] {
        if (m_document->displayController()->scaleMode() == 5)
            documentView()->enterFullScreen();
    });

    // Queued, so the action runs from the event loop after the code that sent the signal has
    // finished. The click action below runs directly, inside the emit.
    connect(document, &DocumentDetail::sigPageOpenAction, this, &DocumentMainView::onPageOpenAction,
            Qt::QueuedConnection);
    connect(document, &DocumentDetail::sigPageClickAction, this, &DocumentMainView::onPageClickAction,
            Qt::DirectConnection);

    // The left strip and the floating bar take turns: the strip shows when the animation ends
    // collapsed and hides otherwise. The strip is tested because setLeftSideBar may not have been
    // called yet.
    connect(m_floatToolBars, &FloatToolBars::sigAnimationEnd, this, [this](bool collapsed) {
        if (m_leftToolBars)
            m_leftToolBars->setVisible(collapsed);
    });

    JavaScriptWorker* script = JavaScriptWorker::instance();
    connect(
        script, &JavaScriptWorker::compositeEnable, this,
        [this](const QString& name, bool enable) {
            if (isToolBarComponent(name))
                m_floatToolBars->setEnabled(enable);
        },
        Qt::DirectConnection);
    connect(
        script, &JavaScriptWorker::compositeVisible, this,
        [this](const QString& name, bool visible) {
            if (isToolBarComponent(name))
                m_floatToolBars->setVisible(visible);
        },
        Qt::DirectConnection);

    // Comes last, when the restored state is in the controller and the connections are made.
    applyDisplayState();
}

DocumentMainView::~DocumentMainView() = default;

DocumentGraphicsScene* DocumentMainView::documentScene() const
{
    return documentView() ? documentView()->documentScene() : nullptr;
}

DocumentGraphicsView* DocumentMainView::documentView() const
{
    // The central widget is the only record of the view kept here. The cast gives null when there
    // is none, so event handlers that may run without a view test for it.
    return qobject_cast<DocumentGraphicsView*>(centralWidget());
}

void DocumentMainView::setLeftSideBar(LeftToolBars* strip)
{
    if (!strip)
        return;
    m_leftToolBars = strip;
    // The strip starts hidden and appears only when the floating bar reports that it has
    // collapsed.
    strip->setVisible(false);
    connect(strip, &LeftToolBars::sigAnimationStart, this, [this] {
        if (m_floatToolBars)
            m_floatToolBars->onAnimationStartSlot(true);
    });
}

void DocumentMainView::applyDisplayState()
{
    DisplayController* controller = m_document->displayController();
    documentView()->setPageMode(controller->pageMode(), controller->scaleMode(), controller->scaleFactor(),
                                controller->pageIndex());
}

void DocumentMainView::showFloatToolBars(bool show)
{
    if (m_floatToolBars)
        m_floatToolBars->animateVisible(show);
}

bool DocumentMainView::eventFilter(QObject* watched, QEvent* event)
{
    // Only watches: the event is passed on below, so the page tools still receive the movement.
    if (event->type() == QEvent::MouseMove && documentView() && watched == documentView()->viewport())
        showFloatToolBars(true);
    return QMainWindow::eventFilter(watched, event);
}

void DocumentMainView::mouseMoveEvent(QMouseEvent* event)
{
    QMainWindow::mouseMoveEvent(event);
    showFloatToolBars(true);
}

void DocumentMainView::enterEvent(QEvent* event)
{
    QMainWindow::enterEvent(event);
    showFloatToolBars(true);
}

void DocumentMainView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    showFloatToolBars(true);
}

void DocumentMainView::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    showFloatToolBars(false);
}

// The engine document is about to go: no task may still name its pages, and no item may stay.
// The worker makes the document's queues again with its next task, so the reloaded document
// renders as before.
void DocumentMainView::onUnloadDocument()
{
    // Tasks go first, then the view's pointers, then the items. In another order a task or the
    // view could still refer to something already deleted.
    DocumentWorker::instance()->removeDocument(m_document->id());
    // The view lets go of its page pointers before the items are deleted.
    documentView()->resetPageState();
    if (DocumentGraphicsScene* scene = documentScene())
        scene->clearPageItems();
}

void DocumentMainView::onReloadDocument()
{
    // The items must exist before the display state is applied, since that state names a page to
    // start on.
    if (DocumentGraphicsScene* scene = documentScene())
        scene->createPageItems();
    applyDisplayState();
}

void DocumentMainView::onPageOpenAction(int index)
{
    // The action may arrive after this window is gone, so the callback holds a guarded pointer and
    // tests it before use.
    const QPointer<DocumentMainView> self(this);
    m_document->pageOpenAction(index, [self](const PageOpenAction::Ptr& action) {
        if (!self || !action)
            return;
        if (action->kind == PageOpenAction::GoTo) {
            // Zoom and target page are read from the controller, not from the action. The zoom is
            // applied first, so the page is made current at its final scale.
            DisplayController* controller = self->m_document->displayController();
            self->documentView()->applyZoom(controller->scaleMode(), controller->scaleFactor());
            self->documentView()->setCurrentPage(controller->pageIndex());
            return;
        }
        self->runAction(action);
    });
}

void DocumentMainView::onPageClickAction(PageOpenAction::Ptr action)
{
    if (!action)
        return;
    // Only a jump within the document needs the view; the other kinds are left to runAction.
    if (action->kind != PageOpenAction::GoTo) {
        runAction(action);
        return;
    }
    DisplayController* controller = m_document->displayController();
    DocumentGraphicsView* view = documentView();
    view->applyZoom(controller->scaleMode(), controller->scaleFactor());
    // The page comes from the controller, the position on it from the action.
    const int pageIndex = controller->pageIndex();
    // The destination is in page space (y up); the view scrolls in the page item's space.
    QPointF point(int(action->left), int(action->top));
    if (DocumentGraphicsScene* scene = documentScene()) {
        // The transform belongs to a page's item, so the point can be converted only once the item
        // of the target page is found.
        if (PageGraphicsItem* item = scene->pageItem(pageIndex)) {
            if (const QSharedPointer<PageTransform> transform = pageContextOf(item))
                point = transform->mapFromPage(point);
        }
    }
    view->gotoPage(pageIndex, point);
}

void DocumentMainView::runAction(const PageOpenAction::Ptr& action)
{
    // GoTo never gets this far, as both callers deal with it first. Kinds without a case do
    // nothing.
    switch (action->kind) {
    case PageOpenAction::WebLink:
        openWebAddress(action->linkText);
        break;
    case PageOpenAction::Media:
    case PageOpenAction::MediaOther:
        playMedia(action->mediaText);
        break;
    default:
        break;
    }
}

void DocumentMainView::openWebAddress(const QString& address)
{
    DesktopHandOff::openWebAddress(address);
}

void DocumentMainView::playMedia(const QString& path)
{
    // The folder of the document goes along with the media path; for a document at /a/b.pdf that
    // is /a.
    DesktopHandOff::playMedia(path, QFileInfo(m_document->filePath()).absolutePath());
}
