/*
 * Gives menus a translucent, shadowed look and places them beside a parent or below an anchor
 * widget. Entries are rows made of an icon label and a text label, wrapped in a widget action; the
 * icon's picture is chosen by the style sheet through the label's object name. createAction builds
 * such a row and adds it to a widget, and setIcon24Style enlarges the small icons of a single
 * widget. The context menu of a line edit is Qt's own, given new texts and colours.
 */
#include "widgets/Menu.h"

#include "widgets/WidgetUtils.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

namespace {

// Overrides two measures, the small icon size and the horizontal menu margin, and hands the rest
// to the wrapped style.
class Icon24ProxyStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SmallIconSize)
            return 24;
        if (metric == PM_MenuHMargin)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

Menu::Menu(QWidget* parent) : QMenu(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setTranslucentWindow(this);
    // The system's shadow is switched off because the graphics effect below draws one.
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8.0);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
}

Menu::~Menu() = default;

void Menu::connectAboutToShow(QMenu* menu)
{
    if (!menu)
        return;
    QPointer<QMenu> guard(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [guard] {
        // aboutToShow comes before QMenu has placed the menu, so a move made at once would be
        // overwritten. The short delay lets the move run afterwards, and the guard covers a menu
        // deleted in between.
        QTimer::singleShot(1, [guard] {
            if (!guard)
                return;
            QWidget* parent = guard->parentWidget();
            // A parent at x = 100 that is 200 wide puts the menu at 292, overlapping it by 8
            // pixels; y stays as QMenu chose it.
            if (parent)
                guard->move(parent->x() + parent->width() - 8, guard->y());
        });
    });
}

QAction* Menu::popupBelow(QMenu* menu, QWidget* anchor)
{
    if (!menu || !anchor)
        return nullptr;
    menu->setObjectName(QStringLiteral("menu"));
    // Shown before measuring, so that width and height are those of the laid-out menu.
    menu->show();
    const int w = menu->width();
    const int h = menu->height();
    const QRect desktop = QApplication::desktop()->geometry();

    // Starts on the anchor's last pixel row, so the two overlap by one pixel.
    QRect rect(anchor->mapToGlobal(QPoint(0, anchor->height() - 1)), QSize(w, h));
    if (rect.bottom() > desktop.bottom()) {
        const QPoint q = anchor->mapToGlobal(QPoint(0, 0));
        // Flips the menu above the anchor, with its bottom row on the anchor's top row: for an
        // anchor at y = 900 and a height of 200, the top is 900 - 199 = 701.
        rect.moveTo(q.x(), q.y() - (h - 1));
    }
    // Kept inside the anchor's window where that ends first.
    if (rect.right() > qMin(desktop.right(), anchor->window()->geometry().right())) {
        const QPoint r = anchor->mapToGlobal(QPoint(anchor->width() - 1, anchor->height() - 1));
        // Lines up the right edges of menu and anchor, so the menu extends to the left instead.
        rect.moveLeft(r.x() - (w - 1));
    }
    menu->setGeometry(rect);
    // Blocks until the menu closes and returns the chosen action, or null if it was dismissed.
    return menu->exec();
}

StyledWidgetAction::StyledWidgetAction(QWidget* parent, const QString& iconName, const QString& text,
                                       std::function<void()> onTriggered, const QSize& iconSize)
    : QWidgetAction(parent)
{
    m_widget = new QWidget(parent);
    m_widget->installEventFilter(this);
    m_widget->setObjectName(QStringLiteral("widgetAction"));
    m_widget->setFixedHeight(32);

    auto* layout = new QHBoxLayout(m_widget);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(14);

    m_iconLabel = new QLabel(m_widget);
    m_iconLabel->setFixedSize(iconSize);
    m_iconLabel->setObjectName(iconName + QStringLiteral("Icon"));
    // Both labels let the mouse through, so the row widget reacts as a whole.
    m_iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_iconLabel);

    m_textLabel = new QLabel(m_widget);
    m_textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_textLabel->setText(text);
    m_textLabel->adjustSize();
    m_textLabel->setObjectName(QStringLiteral("widgetActionLabel"));
    layout->addWidget(m_textLabel);

    // The action takes ownership of the row widget here.
    setDefaultWidget(m_widget);

    if (onTriggered)
        connect(this, &QAction::triggered, this, [onTriggered] { onTriggered(); });

    // A checked entry shows its own checked picture where the style sheet has one, else the
    // check mark ("menuChecked").
    connect(this, &QAction::toggled, this, [this, iconName](bool checked) {
        // For an icon name "copy" the label is called "copyIcon" or, when checked,
        // "copyCheckedIcon".
        m_iconLabel->setObjectName(checked ? iconName + QStringLiteral("CheckedIcon") : iconName + QStringLiteral("Icon"));
        m_iconLabel->setProperty("menuChecked", checked);
        // Changing a name or property does not make Qt match the style sheet again; unpolishing
        // and polishing does.
        m_iconLabel->style()->unpolish(m_iconLabel);
        m_iconLabel->style()->polish(m_iconLabel);
        m_iconLabel->update();
    });
}

StyledWidgetAction::~StyledWidgetAction() = default;

bool StyledWidgetAction::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_widget) {
        if (event->type() == QEvent::HoverEnter)
            emit actionHovered();
        else if (event->type() == QEvent::HoverLeave)
            emit actionLeaved();
    }
    // Hover events are only reported through the signals, not consumed; the base class still
    // decides on them.
    return QWidgetAction::eventFilter(object, event);
}

void setIcon24Style(QWidget* widget)
{
    if (!widget)
        return;
    // A fresh instance of the application's style is made because QProxyStyle takes ownership of
    // its base, and must not take over the shared one.
    QStyle* base = QStyleFactory::create(QApplication::style()->objectName());
    auto* style = new Icon24ProxyStyle(base);
    // setStyle does not take ownership, so the widget is made the parent and frees the style with
    // itself.
    style->setParent(widget);
    widget->setStyle(style);
}

QAction* createAction(QWidget* menu, const QString& iconName, const QString& text, std::function<void()> onTriggered,
                      const QSize& iconSize)
{
    auto* action = new StyledWidgetAction(menu, iconName, text, std::move(onTriggered), iconSize);
    // With a null menu the action is attached to nothing and has no parent, which leaves its
    // lifetime to the caller.
    if (menu)
        menu->addAction(action);
    return action;
}

void execLineEditMenu(QLineEdit* field, const QPoint& globalPos)
{
    // A child of the field; gone with it should the field go while the menu runs.
    QPointer<QMenu> menu = field->createStandardContextMenu();
    const QStringList texts = {Menu::tr("撤销\tCtrl+Z"), Menu::tr("恢复\tCtrl+Y"), QString(),
                               Menu::tr("剪切\tCtrl+X"), Menu::tr("复制\tCtrl+C"), Menu::tr("粘贴\tCtrl+V"),
                               Menu::tr("删除\tDel"),    QString(),                Menu::tr("全选\tCtrl+A")};
    const QList<QAction*> actions = menu->actions();
    // Texts are matched by position, so their order must follow the menu's, with blanks where the
    // separators stand. The loop stops at the shorter of the two lists.
    for (int i = 0; i < texts.size() && i < actions.size(); ++i)
        actions.at(i)->setText(texts.at(i));
    menu->setStyleSheet(QStringLiteral("QMenu {background-color: #f0f0f0;border: 1px solid #979ab8;}"
                                       "QMenu::item:enabled { color:#000000;background-color:#f0f0f0;}"
                                       "QMenu::item:selected:enabled { color:#000000;background-color:#91c9f7;}"
                                       "QMenu::item:disabled { color: #6d6d6d;background-color:#f2f2f2;}"));
    menu->exec(globalPos + QPoint(2, 2));
    // If the field was destroyed while the menu ran, the guard is null and the delete does
    // nothing.
    delete menu.data();
}
