/*
 * Fills a ribbon bar with zoom, page and layout controls and keeps them in step with the active
 * document. Nothing is created until the first show: showEvent calls build, which makes the
 * widgets, fills in the document already active and only then connects the controls. Clicks travel
 * out through the window's visit functions to the display controller or the view. State travels
 * back through connections to the display controller, which applyDocument moves from one document
 * to the next. Both directions find their button by object name.
 */
#include "window/ViewToolBar.h"

#include "dialogs/ViewScaleWidget.h"
#include "document/DocumentDetail.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/PageNavigateWidget.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetAnchors.h"
#include "window/RibbonKit.h"
#include "window/WindowContext.h"

#include <QButtonGroup>
#include <QEvent>

namespace {

// Indexed by scale mode minus 1, so mode 2 is "fitWidth". The order must follow the mode numbers.
// The full screen button is absent because no scale mode checks it.
const char* const kZoomButtons[] = {"actualSize", "fitWidth", "fitHeight", "fitPage"};
// Indexed by page mode minus 2: mode 4 is entry 2, "doublePage". connectControls uses the same
// table the other way round, so reordering it changes both what a click sets and what a reported
// mode checks.
const char* const kLayoutButtons[] = {"singlePage",       "singlePageSeries", "doublePage",
                                      "doublePageSeries", "doublePageRight",  "doublePageRightSeries"};

} // namespace

ViewToolBar::ViewToolBar(WindowContext* window) : RibbonScrollControl(window), m_window(window) {}

ViewToolBar::~ViewToolBar() = default;

const QStringList& ViewToolBar::zoomPresetTexts()
{
    // Filled once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid. A preset of 10 becomes "10%": arg replaces "%1" and leaves the last
    // percent sign.
    static const QStringList texts = [] {
        QStringList list;
        for (int percent : ViewScaleWidget::presets())
            list << QStringLiteral("%1%").arg(percent);
        return list;
    }();
    return texts;
}

void ViewToolBar::showEvent(QShowEvent*)
{
    // A bar can be shown many times; building again would add a second set of widgets and
    // connections.
    if (m_built)
        return;
    build();
    m_built = true;
}

QToolButton* ViewToolBar::addButton(const QString& name, const QString& tip, QButtonGroup* group)
{
    QToolButton* button = ribbon::iconButton(m_container, name, tip, true);
    if (group)
        group->addButton(button);
    // Kept twice: m_buttons serves the lookup by name, m_strip the left-to-right placement among
    // the other widgets.
    m_buttons << button;
    m_strip << button;
    return button;
}

// Linear search by object name; null when no button matches, which includes every call before
// build.
QToolButton* ViewToolBar::button(const QString& name) const
{
    for (QToolButton* button : m_buttons) {
        if (button->objectName() == name)
            return button;
    }
    return nullptr;
}

void ViewToolBar::build()
{
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("container"));
    m_scale = new ViewScaleWidget(zoomPresetTexts(), m_container);
    m_scale->adjustSize();
    m_strip << m_scale << ribbon::separator(m_container);

    m_zoomGroup = new QButtonGroup(this);
    m_zoomGroup->setExclusive(true);
    addButton(QStringLiteral("actualSize"), tr("实际大小"), m_zoomGroup);
    addButton(QStringLiteral("fitWidth"), tr("适应宽度"), m_zoomGroup);
    addButton(QStringLiteral("fitHeight"), tr("适应高度"), m_zoomGroup);
    addButton(QStringLiteral("fitPage"), tr("适应页面到窗口"), m_zoomGroup);
    // Shares the exclusive group with the fit modes, so checking one of them unchecks this button.
    addButton(QStringLiteral("fullScreen"), tr("进入全屏模式"), m_zoomGroup);
    m_strip << ribbon::separator(m_container);

    m_navigator = new PageNavigateWidget(m_container);
    m_navigator->setFixedHeight(ribbon::kButtonHeight);
    m_navigator->adjustSize();
    m_strip << m_navigator << ribbon::separator(m_container);

    m_layoutGroup = new QButtonGroup(this);
    m_layoutGroup->setExclusive(true);
    addButton(QStringLiteral("singlePage"), tr("单页"), m_layoutGroup);
    addButton(QStringLiteral("singlePageSeries"), tr("单页连续"), m_layoutGroup);
    addButton(QStringLiteral("doublePage"), tr("双联"), m_layoutGroup);
    addButton(QStringLiteral("doublePageSeries"), tr("双联连续"), m_layoutGroup);
    addButton(QStringLiteral("doublePageRight"), tr("双联（封面）"), m_layoutGroup);
    addButton(QStringLiteral("doublePageRightSeries"), tr("双联连续（封面）"), m_layoutGroup);

    setButtons(m_strip, 0);
    // Both widgets can change size on their own; eventFilter then moves whatever stands to the
    // right of them.
    m_scale->installEventFilter(this);
    m_navigator->installEventFilter(this);
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::CenterInAnchor>(m_container, true));

    // A document may have become active before the first show, when no signal was connected yet,
    // so it is fetched here. Running this before connectControls means that the values filled in
    // cannot set off zoom or page commands.
    DocumentDetail* active = m_window ? m_window->activeDocument() : nullptr;
    setEnabled(active != nullptr);
    if (active)
        applyDocument(active);
    connectControls();
    relayoutButtons();
    // The container is created while the bar is already being shown, and Qt does not show such a
    // late child by itself.
    m_container->show();
}

void ViewToolBar::connectControls()
{
    connect(this, &ViewToolBar::viewActivated, this, &ViewToolBar::onViewActivated);
    if (m_window) {
        connect(m_window, &WindowContext::activeDocumentChanged, this, [this](DocumentDetail* document) {
            if (!document) {
                setEnabled(false);
                return;
            }
            applyDocument(document);
        });
        // The window emits this after activeDocumentChanged for the same document, so the
        // percentage is read once more when opening is complete.
        connect(m_window, &WindowContext::documentOpened, this, [this](DocumentDetail* document) {
            if (DisplayController* display = document ? document->displayController() : nullptr)
                m_scale->setScale(display->scaleFactor());
        });
    }

    // The target is looked up at each click, not when connecting, so one connection serves
    // whichever document is active. The slots below copy this helper because it is a local that
    // ends with the method.
    auto withDisplay = [this](const std::function<void(DisplayController*)>& run) {
        if (m_window)
            m_window->visitDisplayController(run);
    };
    auto withView = [this](const std::function<void(DocumentGraphicsView*)>& run) {
        if (m_window)
            m_window->visitActiveView(run);
    };
    connect(m_scale, &ViewScaleWidget::zoomInNotify, this,
            [withDisplay] { withDisplay([](DisplayController* display) { display->zoomIn(); }); });
    connect(m_scale, &ViewScaleWidget::zoomOutNotify, this,
            [withDisplay] { withDisplay([](DisplayController* display) { display->zoomOut(); }); });
    connect(m_scale, &ViewScaleWidget::scaleNotify, this, [withDisplay](int percent) {
        // Mode 0 lies outside the fit modes 1 to 4; reported back with it, updateScaleButtons
        // clears the checked fit button.
        withDisplay([percent](DisplayController* display) { display->setScale(0, percent); });
    });
    connect(m_navigator, &PageNavigateWidget::navigateNotify, this, [withView](int index) {
        withView([index](DocumentGraphicsView* view) { view->setCurrentPage(index); });
    });

    // Paired by index with zoomNames; both lists must keep the same order and length.
    const QList<void (DocumentGraphicsView::*)()> zoomCommands = {
        &DocumentGraphicsView::actualSize, &DocumentGraphicsView::fitWidth, &DocumentGraphicsView::fitHeight,
        &DocumentGraphicsView::fitPage, &DocumentGraphicsView::enterFullScreen};
    const QStringList zoomNames = {QStringLiteral("actualSize"), QStringLiteral("fitWidth"),
                                   QStringLiteral("fitHeight"), QStringLiteral("fitPage"),
                                   QStringLiteral("fullScreen")};
    for (int i = 0; i < zoomNames.size(); ++i) {
        const auto command = zoomCommands.at(i);
        connect(button(zoomNames.at(i)), &QToolButton::clicked, this,
                [withView, command] { withView([command](DocumentGraphicsView* view) { (view->*command)(); }); });
    }
    for (int i = 0; i < 6; ++i) {
        // The inverse of the lookup in onPageModeChanged: entry 0 sets mode 2, entry 5 sets mode
        // 7.
        const int mode = i + 2;
        connect(button(QLatin1String(kLayoutButtons[i])), &QToolButton::clicked, this, [withDisplay, mode] {
            withDisplay([mode](DisplayController* display) { display->setPageMode(mode); });
        });
    }
}

void ViewToolBar::applyDocument(DocumentDetail* document)
{
    setEnabled(true);
    DisplayController* display = document->displayController();
    if (!display)
        return;
    m_navigator->setPageRange(document->pageCount(), display->pageIndex());
    m_scale->setScale(display->scaleFactor());
    // Each old connection is dropped before its replacement is made, so a document no longer in
    // front cannot move these controls. On the first call the handles are empty and disconnect
    // does nothing.
    disconnect(m_pageConnection);
    m_pageConnection = connect(display, &DisplayController::pageIndexChanged, m_navigator,
                               &PageNavigateWidget::setCurrentPage);
    disconnect(m_pageCountConnection);
    // The captured display is also the sender, so the lambda cannot run once it is destroyed.
    m_pageCountConnection = connect(display, &DisplayController::pageCountChanged, m_navigator,
                                    [this, display](int count) { m_navigator->setPageRange(count, display->pageIndex()); });

    disconnect(m_scaleConnection);
    if (display->scaleMode() != 5)
        updateScaleButtons(display->scaleMode(), display->scaleFactor());
    m_scaleConnection = connect(display, &DisplayController::scaleChanged, this, &ViewToolBar::onScaleChanged);

    disconnect(m_modeConnection);
    onPageModeChanged(display->pageMode());
    m_modeConnection = connect(display, &DisplayController::pageModeChanged, this, &ViewToolBar::onPageModeChanged);
}

// Mode 5 leaves percentage and buttons untouched; 1 to 4 check the matching button; other modes
// show the percentage with nothing checked. setChecked does not emit clicked, so showing a state
// never runs its command.
void ViewToolBar::updateScaleButtons(int mode, int percent)
{
    if (mode == 5 || !m_zoomGroup)
        return;
    m_scale->setScale(percent);
    if (mode >= 1 && mode <= 4) {
        button(QLatin1String(kZoomButtons[mode - 1]))->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
    // clearing and then restored.
    m_zoomGroup->setExclusive(false);
    for (QAbstractButton* zoomButton : m_zoomGroup->buttons())
        zoomButton->setChecked(false);
    m_zoomGroup->setExclusive(true);
}

void ViewToolBar::onScaleChanged(int mode, int percent)
{
    updateScaleButtons(mode, percent);
}

void ViewToolBar::onPageModeChanged(int mode)
{
    if (mode >= 2 && mode <= 7 && m_layoutGroup)
        button(QLatin1String(kLayoutButtons[mode - 2]))->setChecked(true);
}

void ViewToolBar::onViewActivated(bool activeDocumentExist)
{
    if (!m_navigator)
        return;
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    DisplayController* display = document ? document->displayController() : nullptr;
    if (!activeDocumentExist || !display) {
        m_navigator->setPageRange(0, 0);
        return;
    }
    // Emitted on the navigator's behalf: the connection made in connectControls passes the index
    // to the active view's setCurrentPage.
    emit m_navigator->navigateNotify(display->pageIndex());
    m_navigator->setPageRange(document->pageCount(), display->pageIndex());
}

void ViewToolBar::relayoutButtons()
{
    // A resize can arrive before the first show, when there is no strip yet.
    if (!m_container)
        return;
    int x = 0;
    for (QWidget* widget : qAsConst(m_strip)) {
        // Centred vertically and packed without gaps. In a bar 40 high, widgets 24 high sit at y
        // 8; widths of 100, 1 and 24 give x 0, 100 and 101, and a container 125 wide.
        widget->move(x, (height() - widget->height()) / 2);
        x += widget->width();
    }
    m_container->resize(x, height());
}

void ViewToolBar::resizeEvent(QResizeEvent*)
{
    relayoutButtons();
}

bool ViewToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scale || watched == m_navigator) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            // The relayout may move the watched widgets and so come back here; it settles because
            // a move to the same position sends no event.
            relayoutButtons();
            break;
        default:
            break;
        }
    }
    return RibbonScrollControl::eventFilter(watched, event);
}
