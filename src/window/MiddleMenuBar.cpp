/*
 * Builds the ribbon's tabs as an exclusive button group and slides an indicator bar to the
 * selected one. A click, or a step to the next or previous tab, runs through onTabSelected, which
 * moves the indicator and announces the role. A change coming from the window runs through
 * selectTab, which updates the strip without announcing it again. Both paths end in moveIndicator,
 * as does a new layout of the tabs.
 */
#include "window/MiddleMenuBar.h"

#include <QButtonGroup>
#include <QLayout>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

constexpr int kTabPadding = 24;
constexpr int kIndicatorInset = 8;
constexpr int kIndicatorDuration = 150;

} // namespace

QPushButton* createMenuButton(const MenuButtonInfo& info, QWidget* parent, QLayout* layout, QButtonGroup* group)
{
    auto* button = new QPushButton(parent);
    if (!info.objectName.isEmpty())
        button->setObjectName(info.objectName);
    button->setCheckable(info.checkable);
    if (!info.text.isEmpty())
        button->setText(info.text);
    if (info.onClicked) {
        const std::function<void()> onClicked = info.onClicked;
        // The parent is the connection's context, so the callback is dropped when the parent is
        // destroyed.
        QObject::connect(button, &QPushButton::clicked, parent, [onClicked] { onClicked(); });
    }
    if (!info.propertyName.isEmpty())
        button->setProperty(info.propertyName.toUtf8().constData(), info.propertyValue);
    if (!info.toolTip.isEmpty())
        button->setToolTip(info.toolTip);
    if (layout)
        layout->addWidget(button);
    // With the default id of -1 the group assigns a negative id of its own.
    if (group)
        group->addButton(button, info.id);
    return button;
}

// The group belongs to the parent and is not returned; callers reach it through a button's
// group(), as the strip's constructor does.
QList<QPushButton*> createMenuButtons(const QList<MenuButtonInfo>& infos, QWidget* parent, QLayout* layout,
                                      bool exclusive)
{
    QButtonGroup* group = nullptr;
    if (exclusive) {
        group = new QButtonGroup(parent);
        group->setExclusive(true);
    }
    QList<QPushButton*> buttons;
    for (const MenuButtonInfo& info : infos)
        buttons.append(createMenuButton(info, parent, layout, group));
    return buttons;
}

MiddleMenuBar::MiddleMenuBar(QWidget* parent)
    : RibbonScrollControl(parent)
{
    m_indicator = new QWidget(this);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    m_indicator->setAttribute(Qt::WA_StyledBackground);
    m_indicator->resize(0, 3);

    auto tab = [](const QString& text, const char* name, int id) {
        MenuButtonInfo info;
        info.text = text;
        info.objectName = QLatin1String(name);
        info.id = id;
        info.checkable = true;
        return info;
    };
    const QList<MenuButtonInfo> infos = {
        tab(tr("注释"), "comment", CommentRole), tab(tr("编辑"), "edit", EditRole),
        tab(tr("视图"), "view", ViewRole),       tab(tr("保护"), "protect", ProtectRole),
        tab(tr("页面"), "page", PageRole),
    };
    const QList<QPushButton*> buttons = createMenuButtons(infos, this, nullptr, true);
    buttons.first()->setChecked(true);
    m_group = buttons.first()->group();
    connect(m_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &MiddleMenuBar::onTabSelected, Qt::DirectConnection);

    QList<QWidget*> widgets;
    for (QPushButton* button : buttons)
        widgets.append(button);
    setButtons(widgets, 0);

    // Placed directly first, so the animation that follows starts at its end position and nothing
    // slides in from the corner at start-up.
    m_indicator->setGeometry(indicatorTarget(buttons.first()));
    moveIndicator(buttons.first());

    // The menu bar is the parent, so the window is one level further up.
    if (auto* window = qobject_cast<WindowContext*>(parent ? parent->parentWidget() : nullptr)) {
        connect(window, &WindowContext::menuBarChanged, this, [this](MenuRole role) { selectTab(role); });
    }
}

MiddleMenuBar::~MiddleMenuBar() = default;

void MiddleMenuBar::selectTab(int id)
{
    QAbstractButton* button = m_group->button(id);
    if (!button)
        return;
    // setChecked does not emit the group's buttonClicked, so a role announced by the strip and
    // returned by the window does not circle endlessly.
    button->setChecked(true);
    moveIndicator(button);
}

void MiddleMenuBar::onTabSelected(QAbstractButton* button)
{
    moveIndicator(button);
    emit roleSeleced(MenuRole(m_group->checkedId()));
}

// Uses click() so that the step takes the same path as a mouse click, role signal included. It
// stops at the last tab instead of wrapping round.
void MiddleMenuBar::selectNextTab()
{
    const int id = m_group->checkedId();
    if (id < PageRole) {
        if (QAbstractButton* next = m_group->button(id + 1))
            next->click();
    }
}

void MiddleMenuBar::selectPrevTab()
{
    const int id = m_group->checkedId();
    if (id > CommentRole) {
        if (QAbstractButton* previous = m_group->button(id - 1))
            previous->click();
    }
}

// QRect takes both corners as inside, hence the -1. A tab at x 100, 60 wide and 30 high, with an
// indicator 3 high, gives (108, 27) to (151, 29), which is 44 wide. The y values rely on
// relayoutButtons placing tabs at y 0.
QRect MiddleMenuBar::indicatorTarget(QAbstractButton* button) const
{
    const QRect tab = button->geometry();
    const int height = m_indicator->height();
    return QRect(QPoint(tab.x() + kIndicatorInset, tab.height() - height),
                 QPoint(tab.x() + tab.width() - 1 - kIndicatorInset, tab.height() - 1));
}

void MiddleMenuBar::moveIndicator(QAbstractButton* button)
{
    if (!button)
        return;
    if (!m_animation)
        m_animation = new QPropertyAnimation(m_indicator, "geometry", this);
    // Stopping and restarting from the current geometry lets a new choice in mid-slide carry on
    // from where the bar is.
    m_animation->stop();
    m_animation->setDuration(kIndicatorDuration);
    m_animation->setStartValue(m_indicator->geometry());
    m_animation->setEndValue(indicatorTarget(button));
    m_animation->start();
    m_indicator->raise();
}

// Sets the tabs side by side and fits the strip to their sum: texts 40 and 30 wide give tabs of 64
// and 54 at x 0 and 64, and a strip 118 wide.
void MiddleMenuBar::relayoutButtons()
{
    int x = 0;
    for (QWidget* widget : qAsConst(m_buttons)) {
        auto* button = static_cast<QAbstractButton*>(widget);
        // Style sheet fonts apply only once the button is polished, and the text is measured next.
        button->ensurePolished();
        const int width = button->fontMetrics().horizontalAdvance(button->text()) + kTabPadding;
        button->resize(width, button->height());
        button->move(x, 0);
        x += width;
    }
    resize(x, height());
    // The tabs may have moved, so the indicator follows; the check covers a layout made before the
    // group is set.
    if (m_group)
        moveIndicator(m_group->checkedButton());
}
