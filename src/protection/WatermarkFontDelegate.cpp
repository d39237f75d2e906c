/*
 * Draws the rows of a font list, each name in its own typeface unless the family is one of the
 * listed symbol fonts, whose glyphs would make the name unreadable. The view calls paint and
 * sizeHint, and paint gets its font from displayFont.
 */
#include "protection/WatermarkFontDelegate.h"

#include <QPainter>

WatermarkFontDelegate::WatermarkFontDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_symbolFonts({QStringLiteral("bookshelf symbol 7"), QStringLiteral("marlett"), QStringLiteral("ms outlook"),
                     QStringLiteral("ms reference specialty"), QStringLiteral("mt extra"), QStringLiteral("webdings"),
                     QStringLiteral("wingdings"), QStringLiteral("wingdings 2"), QStringLiteral("wingdings 3"),
                     QStringLiteral("dingbats")})
{
}

QFont WatermarkFontDelegate::displayFont(const QString& family) const
{
    // The symbol list is in lower case, so the name is lowered for the lookup: "Wingdings 2" is
    // found as "wingdings 2" and drawn in Segoe UI, while "Arial" keeps its own font.
    QFont font(m_symbolFonts.contains(family.toLower()) ? QStringLiteral("Segoe UI") : family);
    font.setPointSize(10);
    return font;
}

void WatermarkFontDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    painter->save();
    QRect rect = option.rect.adjusted(0, 1, -1, -1);
    if (option.state & QStyle::State_HasFocus) {
        const QColor focus(QStringLiteral("#F2F2F2"));
        painter->setPen(focus);
        painter->setBrush(focus);
        painter->drawRect(rect);
        painter->setPen(Qt::black);
        painter->setBrush(Qt::NoBrush);
        // Moves the text 10 in from the left and 20 from the right. This must follow drawRect,
        // which fills the full row.
        rect.adjust(10, 0, -20, 0);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->setFont(displayFont(text));
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

QSize WatermarkFontDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(-1, 35);
}
