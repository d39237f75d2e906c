/*
 * Lets item views rename their items in place and widens their drop indicator. The view opens the
 * line edit through createEditor, setEditorData and updateEditorGeometry; the edit's
 * editingFinished signal then commits the text, which reaches the model in setModelData, and
 * closes the editor, which ends in destroyEditor. Opening and closing share m_editor, which is
 * mutable because those methods are const.
 */
#include "panels/TreeItemDelegate.h"

#include <QLineEdit>

EditableItemDelegate::EditableItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

EditableItemDelegate::~EditableItemDelegate() = default;

QSize EditableItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(-1, 26);
}

QWidget* EditableItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    if (m_editor)
        return m_editor;
    auto* editor = new QLineEdit(parent);
    editor->setFocusPolicy(Qt::StrongFocus);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    auto* self = const_cast<EditableItemDelegate*>(this);
    connect(
        editor, &QLineEdit::editingFinished, editor,
        [self, editor] {
            // The commit comes first because closing makes the view dispose of the editor whose
            // text setModelData still has to read.
            emit self->commitData(editor);
            emit self->closeEditor(editor, QAbstractItemDelegate::NoHint);
        },
        Qt::DirectConnection);
    m_editor = editor;
    return editor;
}

void EditableItemDelegate::destroyEditor(QWidget*, const QModelIndex&) const
{
    // Deletion is deferred because this can run inside the editor's own editingFinished signal,
    // while the sender is still in use.
    if (m_editor)
        m_editor->deleteLater();
    m_editor = nullptr;
}

void EditableItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.model() ? index.data(Qt::DisplayRole).toString() : QString());
}

void EditableItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && model)
        model->setData(index, line->text(), Qt::EditRole);
}

void EditableItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const
{
    // With a decoration 16 wide the left edge moves right by 18; the other edges stay.
    editor->setGeometry(option.rect.adjusted(option.decorationSize.width() + 2, 0, 0, 0));
}

TreeItemDelegate::TreeItemDelegate(QObject* parent) : EditableItemDelegate(parent) {}

TreeItemDelegate::~TreeItemDelegate() = default;

IndicatorItemDropStyle::IndicatorItemDropStyle(QStyle* base) : QProxyStyle(base) {}

IndicatorItemDropStyle::~IndicatorItemDropStyle() = default;

void IndicatorItemDropStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                           const QWidget* widget) const
{
    if (element == PE_IndicatorItemViewItemDrop && option && !option->rect.isNull()) {
        // The caller's option is const, so a copy is widened.
        QStyleOption wide(*option);
        wide.rect.setLeft(0);
        if (widget)
            wide.rect.setRight(widget->width());
        QProxyStyle::drawPrimitive(element, &wide, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
