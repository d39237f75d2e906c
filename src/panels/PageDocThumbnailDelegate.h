#pragma once

#include <QStyledItemDelegate>

class ToolButton;

// Draws the organiser's cells: hover and selection fills, the centred thumbnail, the page
// number, the selection frame, three tool buttons on the hovered cell and the insertion marker
// of a drag. Clicks on the buttons and double-clicks elsewhere become signals.
class PageDocThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Button { RotateLeftButton, RotateRightButton, DeleteButton, ButtonCount };

    explicit PageDocThumbnailDelegate(QObject* parent);
    ~PageDocThumbnailDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Disabled buttons are drawn faded and do nothing when clicked.
    void setButtonsEnabled(bool enabled) { m_buttonsEnabled = enabled; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }

    // The button's place in a cell: side by side in the top right corner.
    QRect buttonRect(const QRect& cell, int button) const;
    QRect buttonStrip(const QRect& cell) const;

signals:
    void rotateToLeft(QModelIndex index);
    void rotateToRight(QModelIndex index);
    void deleteItem(QModelIndex index);
    void itemDoubleClick(QModelIndex index);

private:
    void paintButtons(QPainter* painter, const QRect& cell) const;
    void paintMarker(QPainter* painter, const QRect& cell, bool rightEdge) const;

    QPoint m_mousePosition;
    ToolButton* m_buttons[ButtonCount] = {};
    int m_buttonSpacing = 0;
    int m_buttonWidth = 32;
    int m_buttonHeight = 32;
    int m_pressedState = -1;
    bool m_buttonsEnabled = true;
};
