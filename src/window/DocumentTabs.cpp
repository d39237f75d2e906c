/*
 * Shows open documents as a strip of tabs and carries the choice of a tab to the window as its
 * active document. The window's signals add or activate tabs, while clicks, tab switching and the
 * overflow menu go through setActiveTabItem. Three lists must agree: m_items holds the tabs in
 * display order, m_buttons the same tabs with the open button last, and m_hiddenItems those
 * without room. dropTab clears a tab from all three before deleting it. Adding or dropping a tab
 * has to be followed by relayoutButtons, which alone places the tabs.
 */
#include "window/DocumentTabs.h"

#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/Modal.h"
#include "window/WindowContext.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int kTabWidth = 208;
constexpr int kTabHeight = 32;
constexpr int kCloseWidth = 24;
constexpr int kSpacing = 4;
// The style's left padding of the title and a margin on its right.
constexpr int kTextPadding = 12 + 8;

// A style sheet rule that tests a dynamic property is not evaluated again when the property
// changes. Removing and applying the style forces it.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

DocumentTabItem::DocumentTabItem(DocumentDetail* document, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
{
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kTabWidth, kTabHeight);
    auto* layout = new HBoxLayout(this, 0, kSpacing);

    m_title = new QPushButton(this);
    m_title->setObjectName(QStringLiteral("name"));
    m_title->setFixedHeight(kTabHeight);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("close"));
    m_closeButton->setFixedSize(kCloseWidth, kTabHeight);
    // An auto-saved document starts with the mark as well, not just an unsaved one.
    showTitle(document->isUnsaved() || document->isAutoSaved());
    // The first match counts: a new document shows its file name, an auto-saved one its display
    // name, any other its path. setFullTitle later replaces the tip with the path.
    if (document->isNewDocument()) {
        m_title->setToolTip(document->fileName());
    } else if (document->isAutoSaved()) {
        m_title->setToolTip(document->displayName());
    } else {
        m_title->setToolTip(document->displayPath());
    }

    connect(m_title, &QPushButton::clicked, this, &DocumentTabItem::selected);
    connect(m_closeButton, &QToolButton::clicked, this, &DocumentTabItem::closed);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_closeButton, 0);

    connect(document, &DocumentDetail::cleanChanged, this, [this](bool clean) { setFullTitle(!clean); });
    connect(document, &DocumentDetail::documentReopened, this, [this] { setFullTitle(false); });

    // The worker is shared, so one script switch reaches the close button of each tab in the
    // strip.
    JavaScriptWorker* worker = JavaScriptWorker::instance();
    const auto addressed = [](const QString& name) {
        return name.contains(QLatin1String("close")) || name == QLatin1String("f_close");
    };
    connect(worker, &JavaScriptWorker::compositeEnable, this, [this, addressed](const QString& name, bool enable) {
        if (addressed(name))
            m_closeButton->setEnabled(enable);
    });
    connect(worker, &JavaScriptWorker::compositeVisible, this, [this, addressed](const QString& name, bool visible) {
        if (addressed(name))
            m_closeButton->setVisible(visible);
    });
}

DocumentTabItem::~DocumentTabItem() = default;

// Runs when the document's clean state changes or it is reopened. From then on the tip is the
// path, even where the constructor chose a name.
void DocumentTabItem::setFullTitle(bool modified)
{
    showTitle(modified);
    m_title->setToolTip(m_document->displayPath());
}

// A long name is shortened in its middle; the mark of a modified document stays visible.
void DocumentTabItem::showTitle(bool modified)
{
    const QString mark = modified ? QStringLiteral(" *") : QString();
    // Applies the style sheet's font before it is measured. In the constructor the button has not
    // been shown yet, and the widths would otherwise come from the default font.
    m_title->ensurePolished();
    const QFontMetrics metrics(m_title->font());
    // The tab less the close button, the spacing and the text's padding.
    const int room = kTabWidth - kCloseWidth - kSpacing - kTextPadding - metrics.horizontalAdvance(mark);
    // Without the mark the name has 208 - 24 - 4 - 20 = 160 pixels. The mark's width is taken off
    // before the name is shortened, and the mark is added afterwards, so the shortening cannot
    // swallow it.
    m_title->setText(metrics.elidedText(m_document->displayName(), Qt::ElideMiddle, room) + mark);
}

bool DocumentTabItem::isActive() const
{
    // The property itself is the state. A tab that was never activated has none, which reads as
    // false.
    return property("active").toBool();
}

void DocumentTabItem::setActive(bool active)
{
    // The title and the close button need the property too, since a style rule for a button tests
    // that button's own properties and not its parent's.
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_title),
                            static_cast<QWidget*>(m_closeButton)}) {
        widget->setProperty("active", active);
        repolish(widget);
    }
}

// The context must not be null: it is the parent, the source of the signals and the receiver of
// the active document.
DocumentTabs::DocumentTabs(WindowContext* context)
    : RibbonScrollControl(context)
    , m_context(context)
{
    setAttribute(Qt::WA_StyledBackground);

    m_openButton = new QToolButton(this);
    m_openButton->setObjectName(QStringLiteral("kOpen"));
    m_openButton->setFixedSize(24, kTabHeight);
    m_moreButton = new QToolButton(this);
    m_moreButton->setObjectName(QStringLiteral("more"));
    m_moreButton->setFixedSize(32, kTabHeight);
    m_moreButton->hide();

    // addButton inserts in front of the last entry, so the open button has to be in the list
    // before the first tab comes.
    m_buttons.append(m_openButton);
    buttonInserted(m_openButton);
    relayoutButtons();

    connect(context, &WindowContext::documentOpened, this, &DocumentTabs::onDocumentOpened);
    connect(context, &WindowContext::changeDocumentItem, this, &DocumentTabs::onChangeDocumentItem);
    connect(m_openButton, &QToolButton::clicked, context, &WindowContext::openFile);
    connect(m_moreButton, &QToolButton::clicked, this, &DocumentTabs::showHiddenTabsMenu);

    JavaScriptWorker* worker = JavaScriptWorker::instance();
    const auto addressed = [](const QString& name) {
        return name == QLatin1String("import") || name == QLatin1String("f_import");
    };
    connect(worker, &JavaScriptWorker::compositeEnable, this, [this, addressed](const QString& name, bool enable) {
        if (addressed(name))
            m_openButton->setEnabled(enable);
    });
    connect(worker, &JavaScriptWorker::compositeVisible, this, [this, addressed](const QString& name, bool visible) {
        if (addressed(name))
            m_openButton->setVisible(visible);
    });
}

DocumentTabs::~DocumentTabs() = default;

void DocumentTabs::onDocumentOpened(DocumentDetail* detail)
{
    addTabItem(detail, true);
}

void DocumentTabs::onChangeDocumentItem(DocumentDetail* detail)
{
    // A document without a tab is ignored, and the active tab stays.
    if (DocumentTabItem* item = tabItem(detail))
        setActiveTabItem(item);
}

DocumentTabItem* DocumentTabs::tabItem(DocumentDetail* detail) const
{
    for (DocumentTabItem* item : m_items) {
        if (item->documentDetail() == detail)
            return item;
    }
    return nullptr;
}

void DocumentTabs::addTabItem(DocumentDetail* detail, bool activate)
{
    auto* item = new DocumentTabItem(detail, this);
    // Listed before it is activated, because switching and dropping look up the active tab's index
    // in this list.
    m_items.append(item);
    connect(item, &DocumentTabItem::selected, this, [this, item] { setActiveTabItem(item); });
    connect(item, &DocumentTabItem::closed, this, [this, detail] { closeTab(detail); });
    // A document the window closed without the strip (closing all of them) takes its tab along.
    connect(detail, &QObject::destroyed, this, [this, item] {
        // After closeTab the tab is already deleted when its document goes, and this connection
        // still fires. Only the pointer is compared here; the tab may not be touched before the
        // test has passed.
        if (!m_items.contains(item))
            return;
        dropTab(item);
        relayoutButtons();
    });
    // A child created after its parent was shown stays hidden until it is shown itself.
    item->show();
    if (activate)
        setActiveTabItem(item);
    addButton(item);
}

// With the list at tab A and the open button, a tab B goes in at index 1, giving A, B, open
// button.
void DocumentTabs::addButton(QWidget* widget)
{
    // The open button stays last.
    m_buttons.insert(m_buttons.size() - 1, widget);
    buttonInserted(widget);
    relayoutButtons();
}

void DocumentTabs::setActiveTabItem(DocumentTabItem* item)
{
    if (item == m_activeItem)
        return;
    if (m_activeItem)
        m_activeItem->setActive(false);
    // Set before the window is told. Should the window answer with changeDocumentItem for the same
    // document, the test at the top ends the round trip.
    m_activeItem = item;
    if (item) {
        item->setActive(true);
        m_context->setActiveDocument(item->documentDetail());
    } else {
        m_context->setActiveDocument(nullptr);
    }
    emit activeTabItemChanged(item);
}

void DocumentTabs::switchNextTab()
{
    if (m_items.isEmpty())
        return;
    // Without an active tab there is no position to count from, so the first tab is taken.
    if (!m_activeItem) {
        setActiveTabItem(m_items.first());
        return;
    }
    // From the last tab the first one follows.
    const int index = m_items.indexOf(m_activeItem);
    // With three tabs and index 2 active, (2 + 1) % 3 gives 0. The empty list was ruled out above,
    // so the remainder never divides by zero.
    setActiveTabItem(m_items.at((index + 1) % m_items.size()));
}

void DocumentTabs::switchPrevTab()
{
    // Unlike switchNextTab, this does nothing without an active tab. With one, the list holds at
    // least that tab and the index is valid.
    if (!m_activeItem)
        return;
    // From the first tab the last one follows.
    const int index = m_items.indexOf(m_activeItem);
    setActiveTabItem(m_items.at(index > 0 ? index - 1 : m_items.size() - 1));
}

void DocumentTabs::closeTab(DocumentDetail* detail)
{
    // A refusal leaves both the tab and the document untouched.
    if (!m_context->confirmCloseDocument(detail))
        return;
    // Looked up only after the confirmation, so a tab that went away in the meantime is noticed.
    DocumentTabItem* item = tabItem(detail);
    if (!item)
        return;
    // The tab goes before the document, so a neighbour becomes active while the document still
    // exists, and the later destroyed signal finds no tab to drop.
    dropTab(item);
    m_context->removeDocument(detail);
    relayoutButtons();
}

// Leaves the strip without a new layout; both callers lay it out afterwards.
void DocumentTabs::dropTab(DocumentTabItem* item)
{
    m_buttons.removeOne(item);
    m_hiddenItems.removeOne(item);
    if (item->isActive()) {
        const int count = m_items.size();
        const int index = m_items.indexOf(item);
        if (count <= 1) {
            if (m_activeItem)
                m_activeItem->setActive(false);
            m_activeItem = nullptr;
            m_context->setActiveDocument(nullptr);
            emit activeTabItemChanged(nullptr);
        } else {
            // The right neighbour takes over, or the left one for the last tab: of three tabs,
            // dropping index 1 activates index 2, and dropping index 2 activates index 1.
            setActiveTabItem(m_items.at(index == count - 1 ? count - 2 : index + 1));
        }
    }
    // Removed only now, because the neighbour was found by this tab's index. The pointer is
    // cleared before the deletion so that m_activeItem cannot dangle.
    m_items.removeOne(item);
    if (m_activeItem == item)
        m_activeItem = nullptr;
    delete item;
}

int DocumentTabs::contentWidth() const
{
    return RibbonScrollControl::contentWidth();
}

void DocumentTabs::relayoutButtons()
{
    // A hidden strip has no width of its own yet; it is laid out when it shows.
    if (!isVisible())
        return;
    m_hiddenItems.clear();
    const int available = width();
    // With room for everything, the tabs stand side by side from the left, the open button follows
    // them, and the list of hidden tabs stays empty.
    if (contentWidth() <= available) {
        int x = 0;
        for (DocumentTabItem* item : qAsConst(m_items)) {
            item->move(x, 0);
            item->show();
            x += item->width();
        }
        m_openButton->move(x, 0);
        m_moreButton->hide();
        return;
    }

    m_moreButton->move(available - m_moreButton->width(), 0);
    m_moreButton->show();
    // The active tab moves to the front and so is the first to get room. This changes m_items
    // itself, so the new order also applies to tab switching and remains when the strip grows wide
    // again.
    if (m_activeItem && m_items.removeOne(m_activeItem))
        m_items.prepend(m_activeItem);

    int total = 0;
    int shownWidth = 0;
    for (DocumentTabItem* item : qAsConst(m_items)) {
        const int w = item->width();
        // Room for the open button is kept at each step. At 700 pixels the third tab ends at 624
        // and fits, as 624 + 24 = 648; a fourth would need 856 and is hidden.
        if (total + w + m_openButton->width() <= available) {
            item->move(total, 0);
            item->show();
            shownWidth += w;
        } else {
            item->hide();
            m_hiddenItems.append(item);
        }
        // Counts hidden tabs too, so with equal widths no later tab slips in after the first
        // hidden one. shownWidth leaves them out, which puts the open button right behind the last
        // visible tab.
        total += w;
    }
    m_openButton->move(shownWidth, 0);
    m_openButton->show();
}

void DocumentTabs::resizeEvent(QResizeEvent*)
{
    relayoutButtons();
}

void DocumentTabs::showEvent(QShowEvent*)
{
    relayoutButtons();
}

void DocumentTabs::showHiddenTabsMenu()
{
    Modal<Menu> menu(this);
    for (DocumentTabItem* item : qAsConst(m_hiddenItems)) {
        QAction* action = menu->addAction(item->documentDetail()->fileName());
        action->setShortcut(QKeySequence());
        connect(action, &QAction::triggered, this, [this, item] {
            // The chosen tab goes to the front of the order and becomes active. Activation alone
            // does not move tabs, so the layout is run again to bring it into view.
            m_items.removeOne(item);
            m_items.prepend(item);
            setActiveTabItem(item);
            relayoutButtons();
        });
    }
    Menu::popupBelow(menu.get(), m_moreButton);
    // Gone with the window, should that end meanwhile.
    if (menu)
        repolish(m_moreButton);
}
