/*
 * Serves icon-and-text rows to Qt views through data(), from one list held by value. The methods
 * that change the list wrap the change in the model's reset or insert calls, so that attached
 * views stay in step.
 */
#include "dialogs/IconTextListModel.h"

#include <QApplication>

// The font is the application's at this moment; a later change of it does not reach the item.
IconTextItem::IconTextItem(const QPixmap& pixmap, const QString& text, int iconSize, int spacing, int height)
    : pixmap(pixmap), text(text), iconSize(iconSize), spacing(spacing), height(height), font(QApplication::font()),
      colour1(Qt::transparent), colour2(QStringLiteral("#EDEDED")), colour3(QStringLiteral("#DCDCDC")),
      colour4(QStringLiteral("#222222")), colour5(QStringLiteral("#222222")), colour6(QStringLiteral("#222222"))
{
}

IconTextListModel::IconTextListModel(QObject* parent) : QAbstractListModel(parent) {}

IconTextListModel::~IconTextListModel() = default;

int IconTextListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a row as parent has no children.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant IconTextListModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.column() < 0 || index.model() != this || index.row() >= m_items.size())
        return QVariant();
    const IconTextItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return item.text;
    case Qt::DecorationRole:
    case PixmapRole:
        return item.pixmap;
    case IconSizeRole:
        return item.iconSize;
    case SpacingRole:
        return item.spacing;
    case HeightRole:
        return item.height;
    case FontRole:
        return item.font;
    default:
        break;
    }
    if (role >= Colour1Role && role <= Colour6Role) {
        // The colour roles run without a gap: Qt::UserRole + 8 less Colour1Role (+ 6) is 2, which
        // picks colour3.
        const QColor colours[] = {item.colour1, item.colour2, item.colour3, item.colour4, item.colour5, item.colour6};
        return colours[role - Colour1Role];
    }
    return QVariant();
}

void IconTextListModel::setItems(const QList<IconTextItem>& items)
{
    beginResetModel();
    if (&items != &m_items)
        m_items = items;
    endResetModel();
}

void IconTextListModel::appendItem(const IconTextItem& item)
{
    // The old count is the new row's index: with 3 rows, first and last are both 3.
    const int row = m_items.size();
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
}

void IconTextListModel::setTexts(const QPixmap& pixmap, const QStringList& texts)
{
    beginResetModel();
    m_items.clear();
    // Icon size 16, spacing 8 and height 20; no texts leave the model empty.
    for (const QString& text : texts)
        m_items.append(IconTextItem(pixmap, text, 16, 8, 20));
    endResetModel();
}
