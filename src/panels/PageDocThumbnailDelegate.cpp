/*
 * Draws each page cell of the thumbnail list and runs the rotate and delete buttons that appear in
 * it under the mouse. The buttons are not live widgets in the cells: paint draws them through the
 * style of a few hidden tool buttons, and editorEvent finds them again with the same rectangles.
 * editorEvent stores the mouse position and press state that the next painting reads. With two or
 * more pages selected, both leave the buttons out.
 */
#include "panels/PageDocThumbnailDelegate.h"

#include "panels/PageDocThumbnailModel.h"
#include "panels/PageListView.h"
#include "widgets/StyledControls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyleOptionToolButton>

namespace {

// The outer arg fills all three %1 places with the same base. For "Delete" the hover image becomes
// :/ToolBars/Page/PageOrganizationDeleteEx_Hover.png.
QString buttonStyle(const QString& name)
{
    const QString base = QStringLiteral(":/ToolBars/Page/PageOrganization%1Ex_").arg(name);
    return QStringLiteral("ToolButton{border: none; image: url(%1Normal.png);}"
                          "ToolButton:hover{image: url(%1Hover.png);}"
                          "ToolButton:pressed{image: url(%1Pressed.png);}")
        .arg(base);
}

// Gives 0 when the widget is null, is not a PageListView or has no selection model, which callers
// treat like no selection.
int selectedCount(const QWidget* widget)
{
    auto* view = qobject_cast<const PageListView*>(widget);
    return view && view->selectionModel() ? view->selectionModel()->selectedIndexes().size() : 0;
}

} // namespace

PageDocThumbnailDelegate::PageDocThumbnailDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    // The order has to match the button constants tested in editorEvent, or a picture would
    // trigger another button's action.
    const QString names[ButtonCount] = {QStringLiteral("LeftRotate"), QStringLiteral("RightRotate"),
                                        QStringLiteral("Delete")};
    for (int i = 0; i < ButtonCount; ++i) {
        // Created without a parent, so the destructor has to delete them.
        m_buttons[i] = new ToolButton(nullptr);
        m_buttons[i]->setStyleSheet(buttonStyle(names[i]));
    }
}

PageDocThumbnailDelegate::~PageDocThumbnailDelegate()
{
    for (ToolButton* button : m_buttons)
        delete button;
}

QRect PageDocThumbnailDelegate::buttonRect(const QRect& cell, int button) const
{
    // QRect::right() is the last pixel inside, hence the + 1. In a cell 200 wide starting at 0,
    // with buttons 20 wide and no spacing, they begin at 140, 160 and 180.
    const int left = cell.right() + 1 - (ButtonCount - button) * m_buttonWidth - button * m_buttonSpacing;
    return QRect(left, cell.top(), m_buttonWidth, m_buttonHeight);
}

QRect PageDocThumbnailDelegate::buttonStrip(const QRect& cell) const
{
    // The area in which a double click belongs to the buttons and does not open the page.
    return QRect(QPoint(cell.right() + 1 - ButtonCount * m_buttonWidth, cell.top()),
                 QPoint(cell.right(), cell.top() + m_buttonHeight - 1));
}

QSize PageDocThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const double scale = index.data(PageDocThumbnailModel::ScaleRole).toDouble();
    // A scale of 0.1 gives 136 by 200. The larger addition to the height leaves room for the page
    // number under the image.
    return QSize(qRound(1200 * scale + 16), qRound(1200 * scale + 80));
}

void PageDocThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    painter->save();
    QStyleOptionViewItem copy(option);
    initStyleOption(&copy, index);
    // Cleared on the copy so that the base class draws no focus frame.
    copy.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, copy, index);

    const QRect cell = option.rect;
    const QRect inner(QPoint(cell.left() + 1, cell.top() + 1), QPoint(cell.right() - 1, cell.bottom() - 1));
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    if (hovered)
        painter->fillRect(inner, QColor(QStringLiteral("#DADDE7")));
    // Filled after the hover colour, so a cell that is both hovered and selected shows as
    // selected.
    if (selected)
        painter->fillRect(inner, QColor(QStringLiteral("#CBD2F4")));

    const QImage image = index.data(PageDocThumbnailModel::ThumbnailRole).value<QImage>();
    // Centred, or set to the left edge when the image is at least as wide as the cell. A cell 136
    // wide with an image of 85 shifts it by 25.
    const int x = cell.width() > image.width() ? cell.left() + (cell.width() - image.width()) / 2 : cell.left();
    const int y = cell.top() + (cell.height() - image.height()) / 2;
    painter->drawImage(QPoint(x, y), image);

    painter->setPen(QColor(QStringLiteral("#8e4d8e")));
    const QRect numberRect(QPoint(cell.left(), cell.bottom() - 45), QPoint(cell.right(), cell.bottom() - 16));
    painter->drawText(numberRect, Qt::AlignCenter,
                      QString::number(index.data(PageDocThumbnailModel::PageIndexRole).toInt() + 1));

    // Drawn after the image so that the image cannot cover the frame.
    if (selected) {
        painter->setPen(QPen(QColor(QStringLiteral("#4864ff")), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(inner);
    }

    auto* view = qobject_cast<const PageListView*>(option.widget);
    if (hovered && selectedCount(option.widget) <= 1)
        paintButtons(painter, cell);

    if (view && view->isDragging()) {
        const int drop = view->dropRow();
        const int rows = index.model() ? index.model()->rowCount() : 0;
        // The gap after the drop row is marked on the left edge of the next cell; only the last
        // row has no next cell and uses its own right edge. With 5 rows, drop row 1 marks cell 2
        // on the left, drop row 4 marks cell 4 on the right, and -1 would mark cell 0 on the left.
        if (index.row() == drop) {
            if (drop == rows - 1)
                paintMarker(painter, cell, true);
        } else if (index.row() == drop + 1) {
            paintMarker(painter, cell, false);
        }
    }
    painter->restore();
}

void PageDocThumbnailDelegate::paintButtons(QPainter* painter, const QRect& cell) const
{
    painter->save();
    if (!m_buttonsEnabled)
        painter->setOpacity(0.3);
    for (int i = 0; i < ButtonCount; ++i) {
        QStyleOptionToolButton option;
        // Takes palette and font from the hidden button; its rectangle and state are then
        // replaced, since they say nothing about this cell.
        option.initFrom(m_buttons[i]);
        option.rect = buttonRect(cell, i);
        option.state = m_buttonsEnabled ? QStyle::State_Enabled : QStyle::State_None;
        if (m_buttonsEnabled && option.rect.contains(m_mousePosition)) {
            // 0 means the mouse is over a button, 1 that it is pressed, and -1 neither.
            if (m_pressedState == 0)
                option.state |= QStyle::State_MouseOver;
            else if (m_pressedState == 1)
                option.state |= QStyle::State_Sunken;
        }
        // The button's own style carries its style sheet.
        m_buttons[i]->style()->drawComplexControl(QStyle::CC_ToolButton, &option, painter, m_buttons[i]);
    }
    painter->restore();
}

void PageDocThumbnailDelegate::paintMarker(QPainter* painter, const QRect& cell, bool rightEdge) const
{
    const int x1 = cell.left();
    const int x2 = cell.right();
    const int y1 = cell.top();
    const int y2 = cell.bottom();
    QPen pen(Qt::black, 2);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::black);
    QPolygon top;
    QPolygon bottom;
    // The bar is two pixels wide, with a small triangle at each end pointing inwards. All of it is
    // offset into the cell.
    if (rightEdge) {
        painter->fillRect(QRect(x2 - 3, y1, 2, y2 - y1), Qt::black);
        top << QPoint(x2 - 4, y1) << QPoint(x2, y1) << QPoint(x2 - 2, y1 + 2);
        bottom << QPoint(x2 - 4, y2) << QPoint(x2 + 1, y2) << QPoint(x2 - 2, y2 - 2);
    } else {
        painter->fillRect(QRect(x1 + 3, y1, 2, y2 - y1), Qt::black);
        top << QPoint(x1 + 1, y1) << QPoint(x1 + 7, y1) << QPoint(x1 + 4, y1 + 2);
        bottom << QPoint(x1 + 1, y2) << QPoint(x1 + 7, y2) << QPoint(x1 + 4, y2 - 2);
    }
    painter->drawPolygon(top);
    pen.setWidth(1);
    painter->setPen(pen);
    painter->drawPolygon(bottom);
}

bool PageDocThumbnailDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                           const QModelIndex& index)
{
    // Reset on every event, so a highlight lasts only while moves or presses keep landing on a
    // button.
    m_pressedState = -1;
    // With several pages selected the view handles every event alone.
    if (selectedCount(option.widget) >= 2)
        return false;
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (!mouse)
        return false;
    m_mousePosition = static_cast<QMouseEvent*>(event)->localPos().toPoint();
    QGuiApplication::restoreOverrideCursor();

    bool onButton = false;
    for (int i = 0; i < ButtonCount && !onButton; ++i) {
        if (!buttonRect(option.rect, i).contains(m_mousePosition))
            continue;
        onButton = true;
        // A disabled button still counts as hit: the event is reported as handled, but no signal
        // is sent and no highlight set.
        if (!m_buttonsEnabled)
            break;
        // The action fires on release; the press only changes the look.
        if (type == QEvent::MouseButtonRelease) {
            if (i == RotateLeftButton)
                emit rotateToLeft(index);
            else if (i == RotateRightButton)
                emit rotateToRight(index);
            else
                emit deleteItem(index);
        } else if (type == QEvent::MouseMove) {
            m_pressedState = 0;
        } else if (type == QEvent::MouseButtonPress) {
            m_pressedState = 1;
        }
    }
    if (!buttonStrip(option.rect).contains(m_mousePosition) && type == QEvent::MouseButtonDblClick)
        emit itemDoubleClick(index);
    // True keeps the view from treating a click on a button as one on the page.
    return onButton;
}
