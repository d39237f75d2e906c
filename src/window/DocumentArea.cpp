/*
 * Keeps one page per open document in a stack and ties each page's side bar, panels, page view and
 * properties together. The window's signals drive the stack: an opened document gets a page, an
 * activated one has its page raised, and a closed one loses its page after the worker has dropped
 * it. Inside a page, choosing a role ends in the side bar's roleSelected signal, which
 * onRoleSelected turns into the matching navigation panel. The stack's list of pages and the
 * worker's current document id have to change together with these signals.
 */
#include "window/DocumentArea.h"

#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "panels/NavigationBar.h"
#include "panels/PageDocThumbnailWidget.h"
#include "properties/PropertiesPanel.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentMainView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Layouts.h"
#include "widgets/Splitter.h"
#include "window/WindowContext.h"

// The children come first, because the connections below use them. The connections come before a
// role is first set, so that whatever the side bar emits then already reaches onRoleSelected.
DocumentItemWidget::DocumentItemWidget(DocumentDetail* document, WindowContext* context, QWidget* parent)
    : QWidget(parent), m_context(context), m_document(document)
{
    setObjectName(QStringLiteral("DocumentItemWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setAcceptDrops(true);

    auto* outer = new VBoxLayout(this, 0, 0);
    // Made without a parent; addLayout further down hands it to the outer layout, which owns it
    // from then on.
    auto* inner = new HBoxLayout(nullptr, 0, 0);

    m_leftSideBar = new LeftSideBar(document, this);
    m_leftSideBar->setFixedWidth(48);
    inner->addWidget(m_leftSideBar, 0);

    m_splitter = new Splitter(this);
    m_splitter->setHandleWidth(14);
    m_splitter->setChildrenCollapsible(true);
    inner->addWidget(m_splitter, 1);

    m_mainView = new DocumentMainView(document, context, this);
    // The side bar must exist by now, since the page view is given its tool bars.
    m_mainView->setLeftSideBar(m_leftSideBar->leftToolBars());
    m_navigationBar = new NavigationBar(document, context, this);
    m_splitter->addWidget(m_navigationBar);
    m_splitter->addWidget(m_mainView);
    // Index 1 is the page view, by the order of the two addWidget calls. It takes the extra width
    // when the window grows, while the navigation bar keeps its own.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->watchHandle();

    m_pageOrganizer = new PageDocThumbnailWidget(document, context, this);
    m_pageOrganizer->hide();
    // The organiser shares the row with the splitter and has the same stretch. Only one of the two
    // is meant to show at a time, which onMenuBarChanged sees to.
    inner->addWidget(m_pageOrganizer, 1);

    buildPropertiesContainer(inner);
    outer->addLayout(inner);

    connectDocument();
    connectScriptSwitches();
    m_leftSideBar->resetRole();
    showInitialPanel();
}

DocumentItemWidget::~DocumentItemWidget() = default;

// The toggle button is added before the panel and so stands on its left, 14 pixels beside 280.
// Both sit in one container, so the page ribbon can hide them together without touching the
// panel's own shown or hidden state.
void DocumentItemWidget::buildPropertiesContainer(QBoxLayout* layout)
{
    m_propertiesContainer = new QWidget(this);
    auto* containerLayout = new HBoxLayout(m_propertiesContainer, 0, QMargins(0, 0, 0, 0));
    m_propertiesPanel = new PropertiesPanel(m_document, m_propertiesContainer);
    m_propertiesPanel->setFixedWidth(280);
    m_propertiesPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_propertiesButton = new PropertiesPanelController(m_propertiesPanel, m_propertiesContainer);
    m_propertiesButton->setMinimumWidth(14);
    m_propertiesButton->setMaximumWidth(14);
    m_propertiesButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    containerLayout->addWidget(m_propertiesButton);
    containerLayout->addWidget(m_propertiesPanel);
    layout->addWidget(m_propertiesContainer, 0);
}

void DocumentItemWidget::connectDocument()
{
    // A view of another class gives null here, and the page then does without the annotation
    // connections.
    if (auto* view = qobject_cast<DocumentGraphicsView*>(m_document->view())) {
        connect(view, &DocumentGraphicsView::openPropertiesPanel, this,
                [this](const std::shared_ptr<PageAnnotation>& annotation) {
                    // Only a request to open the panel checks the toggle. A mere selection, below,
                    // refreshes the content and leaves the toggle as it is.
                    m_propertiesButton->setChecked(true);
                    m_propertiesPanel->updatePanel(annotation);
                });
        connect(view, &DocumentGraphicsView::pageAnnotationSelected, this,
                [this](const std::shared_ptr<PageAnnotation>& annotation) {
                    m_propertiesPanel->updatePanel(annotation);
                });
    }

    DisplayController* controller = m_document->displayController();
    // Pages that leave the visible range free the engine's render cache. The reaction belongs
    // to the controller, which goes with the document.
    DocumentDetail* document = m_document;
    // The lambda captures the document and not this page, as the connection may outlive the page.
    // Being direct, it has freed the caches by the time the signal returns.
    connect(
        controller, &DisplayController::totalVisibleIndexRangeChanged, controller,
        [document](IndexRange oldRange, IndexRange newRange) {
            auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
            if (!scene)
                return;
            for (int i = oldRange.first; i <= oldRange.last; ++i) {
                // Pages in both ranges keep their cache: going from 3..7 to 5..9 frees pages 3 and
                // 4 only. Negative indexes, as a range without pages may hold, are skipped.
                if (i >= 0 && (i < newRange.first || i > newRange.last)) {
                    if (PageGraphicsItem* item = scene->pageItem(i))
                        item->clearCoreRenderCache();
                }
            }
        },
        Qt::DirectConnection);

    connect(m_leftSideBar, &LeftSideBar::roleSelected, this, &DocumentItemWidget::onRoleSelected);
    // The controller's number is cast straight to a role, so both sides must count roles alike.
    // Emitting the side bar's own signal leads to onRoleSelected by the same path as a click,
    // without going through setRole.
    connect(controller, &DisplayController::roleSelected, this,
            [this](int role) { emit m_leftSideBar->roleSelected(LeftSideBar::Role(role)); });
    connect(m_document, &DocumentDetail::addBookmarkRequested, this, [this] {
        m_leftSideBar->setRole(m_document->documentType() == DocumentDetail::OfdDocument ? LeftSideBar::OutlineRole
                                                                                        : LeftSideBar::BookmarkRole,
                               false);
    });
    connect(m_document, &DocumentDetail::printRequested, this, [this](const QList<int>& pages) {
        if (m_context)
            m_context->showPrintDialogFor(m_document, pages);
    });
    // When the panels report that they were hidden, the side bar is reset too, so that it does not
    // go on showing a role without a panel.
    connect(m_navigationBar, &NavigationBar::hideNotify, m_leftSideBar, &LeftSideBar::resetRole);
    if (m_context) {
        connect(m_context, &WindowContext::menuBarChanged, this,
                [this](MenuRole role) { onMenuBarChanged(int(role)); });
    }
}

// The script worker is shared, so a switch reaches the page of each open document and not just the
// active one. The connections end with the page, which is their context object.
void DocumentItemWidget::connectScriptSwitches()
{
    JavaScriptWorker* script = JavaScriptWorker::instance();
    connect(script, &JavaScriptWorker::compositeVisible, this, [this](const QString& name, bool visible) {
        // A part of the name is enough: any composite whose name contains "navigator" addresses
        // the side bar.
        if (name.contains(QLatin1String("navigator")))
            m_leftSideBar->setVisible(visible);
    });
    connect(script, &JavaScriptWorker::compositeEnable, this, [this](const QString& name, bool enable) {
        if (name.contains(QLatin1String("navigator")))
            m_leftSideBar->setEnabled(enable);
    });
    connect(
        script, &JavaScriptWorker::viewPreference, this,
        [this](const QString& value) {
            if (value == QLatin1String("none")) {
                // "none" closes only the panels at index 0 to 2. A panel at index 3 or above stays
                // open.
                if (m_navigationBar->currentIndex() >= 0 && m_navigationBar->currentIndex() <= 2)
                    m_navigationBar->hide();
                return;
            }
            if (value == QLatin1String("thumbnail") || value == QLatin1String("outline")
                || value == QLatin1String("semanteme"))
                m_navigationBar->setVisible(true);
        },
        Qt::DirectConnection);
}

// Each listed role has one panel call. A role outside the list changes no panel.
void DocumentItemWidget::onRoleSelected(LeftSideBar::Role role)
{
    switch (role) {
    case LeftSideBar::NoRole:
        // Returns before the sizes are adjusted, as there is no panel left that needs room.
        m_navigationBar->hide();
        return;
    case LeftSideBar::ThumbnailRole: m_navigationBar->showThumbnails(); break;
    case LeftSideBar::OutlineRole: m_navigationBar->showOutline(); break;
    case LeftSideBar::BookmarkRole: m_navigationBar->showBookmarks(); break;
    case LeftSideBar::AnnotationRole: m_navigationBar->showAnnotationList(); break;
    case LeftSideBar::SemanticsTreeRole: m_navigationBar->showCustomTags(); break;
    case LeftSideBar::AttachmentRole: m_navigationBar->showAttachments(); break;
    case LeftSideBar::PortfolioRole: m_navigationBar->showDocBodyManager(); break;
    case LeftSideBar::VersionRole: m_navigationBar->showVersionManager(); break;
    case LeftSideBar::SearchRole: m_navigationBar->showSearch(); break;
    case LeftSideBar::LayerRole: m_navigationBar->showLayers(); break;
    default: break;
    }
    // The bar may have been hidden until now, so the splitter's sizes are put in order after the
    // panel is shown and not before.
    m_splitter->normalizeSizes();
}

// The page ribbon shows the page organiser in place of side bar, panels and properties.
void DocumentItemWidget::onMenuBarChanged(int role)
{
    // Role numbers outside 0 to 4 leave the page as it is. Role 4 swaps in the organiser; 0 to 3
    // bring the other three parts back.
    if (role < 0 || role > 4)
        return;
    const bool pageRibbon = role == 4;
    m_leftSideBar->setVisible(!pageRibbon);
    m_splitter->setVisible(!pageRibbon);
    m_propertiesContainer->setVisible(!pageRibbon);
    m_pageOrganizer->setVisible(pageRibbon);
}

// The document's page mode picks the first panel: 2 gives the outline for an OFD document and the
// bookmarks otherwise, 3 gives the thumbnails. Other modes leave the side bar as resetRole left
// it.
void DocumentItemWidget::showInitialPanel()
{
    switch (m_document->pageMode()) {
    case 2:
        m_leftSideBar->setRole(m_document->documentType() == DocumentDetail::OfdDocument ? LeftSideBar::OutlineRole
                                                                                        : LeftSideBar::BookmarkRole,
                               true);
        break;
    case 3:
        m_leftSideBar->setRole(LeftSideBar::ThumbnailRole, true);
        break;
    default:
        break;
    }
}

void DocumentItemWidget::hideNavigationBar()
{
    // Sent through the side bar's signal instead of hiding the bar directly, so that other
    // listeners of the signal learn of it too.
    emit m_leftSideBar->roleSelected(LeftSideBar::NoRole);
}

void DocumentItemWidget::setNavigationBarVisibleRole(LeftSideBar::Role role)
{
    m_leftSideBar->setRole(role, false);
}

QString DocumentItemWidget::taggedText(const QString& tag) const
{
    return m_navigationBar ? m_navigationBar->taggedText(tag) : QString();
}

// Without a context nothing is connected, and the stack changes only when its slots are called
// directly.
DocumentStackedWidget::DocumentStackedWidget(WindowContext* context) : QStackedWidget(context), m_context(context)
{
    setObjectName(QStringLiteral("DocumentStackedWidget"));
    setAcceptDrops(true);
    if (m_context) {
        connect(m_context, &WindowContext::documentOpened, this, &DocumentStackedWidget::onDocumentOpened);
        connect(m_context, &WindowContext::documentClosed, this, &DocumentStackedWidget::onDocumentClosed);
        connect(m_context, &WindowContext::activeDocumentChanged, this,
                &DocumentStackedWidget::onActiveDocumentChanged);
    }
}

DocumentStackedWidget::~DocumentStackedWidget() = default;

DocumentItemWidget* DocumentStackedWidget::currentItemWidget() const
{
    // The list decides, not the stack. While the first page is being added or the last one
    // deleted, the stack may hold a widget that the list does not, and the answer is null.
    return m_items.isEmpty() ? nullptr : qobject_cast<DocumentItemWidget*>(currentWidget());
}

// Also serves as the test for an existing page. A null document finds nothing, as onDocumentOpened
// never makes a page for one.
DocumentItemWidget* DocumentStackedWidget::itemWidget(DocumentDetail* detail) const
{
    for (DocumentItemWidget* item : m_items) {
        if (item->documentDetail() == detail)
            return item;
    }
    return nullptr;
}

QString DocumentStackedWidget::taggedText(const QString& tag, DocumentDetail* detail) const
{
    if (!detail || !detail->isOfd())
        return QString();
    DocumentItemWidget* item = itemWidget(detail);
    return item ? item->taggedText(tag) : QString();
}

void DocumentStackedWidget::onDocumentOpened(DocumentDetail* detail)
{
    // A repeated signal for the same document makes no second page.
    if (!detail || itemWidget(detail))
        return;
    auto* item = new DocumentItemWidget(detail, m_context, this);
    addWidget(item);
    setCurrentIndex(count() - 1);
    m_items.append(item);
    // A new page starts with its organiser hidden. If the page ribbon is already active, the
    // signal is sent again so that the new page switches over; older pages merely set the same
    // visibility once more.
    if (m_context && m_context->menuRole() == PageRole)
        emit m_context->menuBarChanged(PageRole);
}

// The document must still be alive here, as its id is read. One without a page is passed over, and
// the worker is not told.
void DocumentStackedWidget::onDocumentClosed(DocumentDetail* detail)
{
    for (DocumentItemWidget* item : m_items) {
        if (item->documentDetail() != detail)
            continue;
        // Changing the list inside its own loop works only because the function returns before the
        // loop moves on. The page leaves the list first, so that lookups no longer find it while
        // it is being taken down.
        m_items.removeOne(item);
        DocumentWorker::instance()->removeDocument(detail->id());
        delete item;
        return;
    }
}

void DocumentStackedWidget::onActiveDocumentChanged(DocumentDetail* detail)
{
    if (detail) {
        // A document can become active before its page exists. Nothing is raised then, and
        // onDocumentOpened brings the page to the front when it adds it. The worker learns the id
        // in both cases.
        if (DocumentItemWidget* item = itemWidget(detail))
            setCurrentIndex(indexOf(item));
        DocumentWorker::instance()->setCurrentDocument(detail->id());
        return;
    }
    // Pages still in the stack stay listed: the list follows the stack.
    DocumentWorker::instance()->setCurrentDocument(-1);
}
