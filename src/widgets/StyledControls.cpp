/*
 * Small variations on Qt controls, each made by overriding the events where it differs from the
 * stock one. The scroll bar changes its object name under the mouse so that other style sheet
 * rules apply, the text edit rewrites the labels of the standard menu, and the tool buttons take
 * over hover shadow, painting or tool tip placement.
 */
#include "widgets/StyledControls.h"

#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

StyledScrollBar::StyledScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("normalScrollBar"));
}

bool StyledScrollBar::event(QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        setObjectName(event->type() == QEvent::Enter ? QStringLiteral("fatScrollBar")
                                                     : QStringLiteral("normalScrollBar"));
        // Rules chosen by object name are worked out when a widget is polished, so a new name
        // shows only after this pair of calls.
        style()->unpolish(this);
        style()->polish(this);
    }
    return QScrollBar::event(event);
}

// The caller owns the returned menu and has to delete it. Null when the edit offers no standard
// menu.
QMenu* StyledTextEdit::createTranslatedContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return nullptr;
    const struct {
        const char* word;
        QString replacement;
    } words[] = {
        {"Undo", tr("撤销")},  {"Redo", tr("恢复")},   {"Cu&t", QStringLiteral("剪切")},
        {"Copy", tr("复制")},  {"Paste", tr("粘贴")},  {"Delete", tr("删除")},
        {"Select All", tr("选择全部")},
    };
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        QString text = action->text();
        // Only the matched word is replaced, so "&Undo" with its shortcut keeps both the ampersand
        // and the shortcut. "Cu&t" carries its ampersand because it sits inside the word. An
        // action that matches nothing keeps its text.
        for (const auto& w : words) {
            const QString word = QString::fromLatin1(w.word);
            const int at = text.indexOf(word, 0, Qt::CaseSensitive);
            if (at >= 0) {
                text.replace(at, word.size(), w.replacement);
                action->setText(text);
                break;
            }
        }
    }
    return menu;
}

void StyledTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // exec runs an event loop in which the menu can be destroyed; the pointer is then null, and
    // deleting null does nothing.
    QPointer<QMenu> menu = createTranslatedContextMenu();
    if (!menu) {
        QTextEdit::contextMenuEvent(event);
        return;
    }
    menu->exec(event->globalPos());
    // The menu is the edit's child and goes with it if the edit is destroyed meanwhile.
    delete menu.data();
}

void StyledToolButton::enterEvent(QEvent*)
{
    if (graphicsEffect())
        return;
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(149, 157, 165, 100));
    shadow->setBlurRadius(18.0);
    shadow->setOffset(0, 2);
    // The button takes ownership of the effect, and leaveEvent deletes it by setting null.
    setGraphicsEffect(shadow);
}

void StyledToolButton::leaveEvent(QEvent*)
{
    setGraphicsEffect(nullptr);
}

// Paints in two passes: first the button over its full width without content, then icon and text
// in a narrower rectangle moved to the middle.
void StyledToolButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);

    const QString text = option.text;
    const QIcon icon = option.icon;
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    option.text = text;
    option.icon = icon;
    const int iconWidth = option.iconSize.width();
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    // With width 120, icon 16 and text 40 the shift is (120 - 1 - 16 - 40 - 7) / 2 = 28, and the
    // 64 wide rectangle leaves 28 on the right as well. Content too wide for the button starts at
    // its left edge.
    const int shift = std::max(0, (width() - 1 - iconWidth - textWidth - 7) / 2);
    option.rect = QRect(option.rect.x() + shift, option.rect.y(), iconWidth + textWidth + 8, option.rect.height());
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

bool ToolButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(mapToGlobal(QPoint(0, 0)) + QPoint(0, height() - 4), toolTip(), this);
        // Handled here, so that QToolButton does not show the tip again at the mouse.
        return true;
    }
    return QToolButton::event(event);
}

ToolButton* makeIconToolButton(QWidget* parent, const QString& name, const QString& tip, const QSize& size)
{
    auto* button = new ToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(size);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}
