/*
 * Lays out the file menu and the ribbon tab strip and keeps the strip centred as the bar changes
 * size. The file menu sits in the box layout, while the strip is placed by an anchor outside it,
 * so the menu's width does not shift the centre. Tab choices go out through the window context,
 * and script signals can enable, disable, show or hide the whole bar.
 */
#include "window/MenuBar.h"

#include "app/JavaScriptWorker.h"
#include "widgets/Layouts.h"
#include "widgets/WidgetAnchors.h"
#include "window/LeftMenuBar.h"
#include "window/MiddleMenuBar.h"
#include "window/WindowContext.h"
#include "window/WindowShellResources.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

// Width the menu bar keeps beside the tab strip.
constexpr int kReservedWidth = 380;

// Matches a part of the name, with case respected: "w_menu_1" counts, "MenuBar" does not.
bool namesMenuBar(const QString& component)
{
    return component.contains(QLatin1String("w_menu")) || component.contains(QLatin1String("menubar"));
}

} // namespace

MenuBar::MenuBar(QWidget* parent)
    : QWidget(parent)
    , m_context(qobject_cast<WindowContext*>(parent))
{
    initWindowShellResources();
    setAttribute(Qt::WA_StyledBackground);

    m_anchors = new WidgetAnchors(this);
    auto* layout = new HBoxLayout(this, 0, 0);
    layout->addStretch();

    m_middleMenuBar = new MiddleMenuBar(this);
    // The strip has already sized itself to its tabs in its constructor; resizeEvent returns to
    // this width whenever there is room.
    m_middleWidth = m_middleMenuBar->width();
    m_anchors->addAnchor(std::make_unique<WidgetAnchors::CenterInAnchor>(m_middleMenuBar, true));

    if (m_context)
        connect(m_middleMenuBar, &MiddleMenuBar::roleSeleced, m_context, &WindowContext::menuBarChanged);

    JavaScriptWorker* script = JavaScriptWorker::instance();
    connect(script, &JavaScriptWorker::compositeEnable, this, [this](const QString& name, bool enable) {
        if (namesMenuBar(name))
            setEnabled(enable);
    }, Qt::DirectConnection);
    connect(script, &JavaScriptWorker::compositeVisible, this, [this](const QString& name, bool visible) {
        if (namesMenuBar(name))
            setVisible(visible);
    }, Qt::DirectConnection);
}

MenuBar::~MenuBar() = default;

LeftMenuBar* MenuBar::leftMenuBar() const
{
    return m_leftMenuBar;
}

// Passing the current menu changes nothing, and passing null just detaches the old one.
void MenuBar::setLeftMenuBar(LeftMenuBar* leftMenuBar)
{
    if (m_leftMenuBar == leftMenuBar)
        return;
    if (m_leftMenuBar) {
        // Without this the replaced menu's home button would still trigger the bar's signal.
        disconnect(m_leftMenuBar, nullptr, this, nullptr);
        layout()->removeWidget(m_leftMenuBar);
    }
    m_leftMenuBar = leftMenuBar;
    if (!leftMenuBar)
        return;
    leftMenuBar->setParent(this);
    // Index 0 puts the menu before the constructor's stretch, which holds it at the left end.
    static_cast<QBoxLayout*>(layout())->insertWidget(0, leftMenuBar);
    connect(leftMenuBar, &LeftMenuBar::homeButtonClicked, this, &MenuBar::homeButtonClicked);
    // setParent hides a widget, so it has to be shown again.
    leftMenuBar->show();
    m_middleMenuBar->raise();
}

void MenuBar::resizeEvent(QResizeEvent* event)
{
    // The limit comes first because resize is clamped to it. With a natural width of 500, a bar
    // 1000 wide allows 620 and the strip gets 500; a bar 700 wide allows 320 and it gets 320. The
    // anchors then centre the final size.
    m_middleMenuBar->setMaximumWidth(std::max(0, event->size().width() - kReservedWidth));
    m_middleMenuBar->resize(m_middleWidth, m_middleMenuBar->height());
    m_anchors->updateAll();
}
