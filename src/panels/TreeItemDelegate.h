#pragma once

#include <QPointer>
#include <QProxyStyle>
#include <QStyledItemDelegate>

class QLineEdit;

// In-place renaming: one single-line editor at a time, rows 26 pixels tall. Finishing the edit
// (Enter or focus out) writes the text to the model through Qt::EditRole.
class EditableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit EditableItemDelegate(QObject* parent);
    ~EditableItemDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // The item's rectangle right of its icon (decoration width + 2).
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    mutable QPointer<QLineEdit> m_editor;
};

// The delegate the tree panels install on their views.
class TreeItemDelegate : public EditableItemDelegate {
    Q_OBJECT
public:
    explicit TreeItemDelegate(QObject* parent);
    ~TreeItemDelegate() override;
};

// Draws an item view's drop indicator across the whole width of the view.
class IndicatorItemDropStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit IndicatorItemDropStyle(QStyle* base);
    ~IndicatorItemDropStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
