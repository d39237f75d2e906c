/*
 * Builds the buttons, separators and menu entries of the ribbon pages and controls when they are
 * enabled. A widget marked unavailable carries a dynamic property, which setChildrenEnabled reads
 * so that enabling a page leaves that widget disabled. PermissionHook links a document's
 * permission signals to one callback, connecting each living permission object at most once.
 */
#include "window/RibbonKit.h"

#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/StyledControls.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>

namespace ribbon {

namespace {

const char kUnavailable[] = "ribbonUnavailable";

} // namespace

ToolButton* iconButton(QWidget* container, const QString& name, const QString& tip, bool checkable)
{
    ToolButton* button = makeIconToolButton(container, name, tip, QSize(kButtonHeight, kButtonHeight));
    button->setCheckable(checkable);
    return button;
}

void setIcons(QToolButton* button, const QString& normal, const QString& disabled, const QSize& size)
{
    // The size passed in is only what the files are registered for; the button's icon size is 24 x
    // 24 whatever it is.
    QIcon icon;
    icon.addFile(normal, size, QIcon::Normal, QIcon::Off);
    icon.addFile(disabled, size, QIcon::Disabled, QIcon::Off);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
}

int textWidth(QWidget* button, int extraWidth)
{
    // Read as a property, so any widget type with a text works; without one the result is just
    // extraWidth.
    const QString text = button->property("text").toString();
    return button->fontMetrics().horizontalAdvance(text) + extraWidth;
}

ToolButton* textButton(QWidget* container, const QString& name, const QString& text, const QString& tip,
                       const QString& normalIcon, const QString& disabledIcon, const QSize& iconSize, int extraWidth)
{
    auto* button = new ToolButton(container);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcons(button, normalIcon, disabledIcon, iconSize);
    // The font has to be set before the width is taken, since textWidth measures with the button's
    // current font. A text 52 pixels wide with the default extra of 35 gives a button 87 wide.
    QFont font = button->font();
    font.setPointSize(9);
    button->setFont(font);
    button->setFixedSize(textWidth(button, extraWidth), kButtonHeight);
    return button;
}

void makeMenuButton(QToolButton* button, QMenu* menu)
{
    button->setCheckable(false);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setArrowType(Qt::NoArrow);
    button->setMenu(menu);
    // The open menu takes the pointer: the button hears of no leave and would stay lit.
    QObject::connect(menu, &QMenu::aboutToHide, button, [button] {
        // With the pointer still over the button the highlight is right and stays.
        if (button->rect().contains(button->mapFromGlobal(QCursor::pos())))
            return;
        button->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        button->update();
    });
}

QWidget* separator(QWidget* container)
{
    auto* holder = new QWidget(container);
    holder->setObjectName(QStringLiteral("splitLineContainer"));
    auto* layout = new HBoxLayout(holder, 0, 0);
    auto* line = new QWidget(holder);
    line->setObjectName(QStringLiteral("splitLine"));
    line->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(line, 0, Qt::AlignVCenter);
    holder->setFixedSize(17, kButtonHeight);
    return holder;
}

QAction* addMenuEntry(QMenu* menu, QObject* parent, const QString& key, const QString& text,
                      std::function<void()> onTriggered)
{
    auto* action = new StyledWidgetAction(menu, key, text, std::move(onTriggered), QSize(24, 24));
    // The constructor gets the menu, but parent owns the action from here on; QMenu::addAction
    // takes no ownership.
    action->setParent(parent);
    action->setObjectName(key);
    menu->addAction(action);
    return action;
}

void markUnavailable(QWidget* widget)
{
    widget->setProperty(kUnavailable, true);
    widget->setEnabled(false);
}

bool isUnavailable(const QWidget* widget)
{
    return widget->property(kUnavailable).toBool();
}

void setChildrenEnabled(QWidget* container, bool enabled)
{
    if (!container)
        return;
    // Direct children are enough, since Qt disables deeper widgets along with their parent.
    for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(enabled && !isUnavailable(child));
}

} // namespace ribbon

PermissionHook::PermissionHook(QObject* parent, QList<Signal> signalList,
                               std::function<void(DocumentDetail*)> onChange)
    : QObject(parent), m_signals(std::move(signalList)), m_onChange(std::move(onChange))
{
}

PermissionHook::~PermissionHook() = default;

void PermissionHook::watch(DocumentDetail* document)
{
    DocumentPermission* permission = document ? document->permission() : nullptr;
    if (!permission || m_watched.contains(permission))
        return;
    m_watched.insert(permission);
    // The set holds addresses: without this, a later permission object at a freed address would
    // count as watched and get no connections.
    connect(permission, &QObject::destroyed, this, [this, permission] { m_watched.remove(permission); });
    // The hook is the context object, so these connections end with it or with the permission
    // object.
    for (Signal signal : qAsConst(m_signals))
        connect(permission, signal, this, [this, document] { m_onChange(document); });
}
