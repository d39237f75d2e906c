/*
 * Draws search results as framed snippets and tells the view how tall each row must be. Both paint
 * and sizeHint take the item data from Qt::UserRole, split the snippet around the keyword and wrap
 * it character by character, and both fall back to the base class for other data. sizeHint wraps
 * at the width given to setWidth, while paint wraps at the row's real width, so the owner must
 * keep the two in step and have the rows measured again after a change.
 */
#include "panels/SearchTextDelegate.h"

#include <QPainter>
#include <QTextBoundaryFinder>

namespace {

// The end of the character that starts at from (a letter with its marks, a surrogate pair):
// lines are broken between characters only.
int characterEnd(const QString& text, int from)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(from);
    // toNextBoundary returns -1 when no boundary is left. Falling back to the text's size keeps
    // the result beyond from, so the loops that step by it come to an end.
    const int end = finder.toNextBoundary();
    return end > from ? end : text.size();
}

QFont snippetFont(int weight)
{
    QFont font(QStringLiteral("Arial Unicode MS"), 12);
    font.setWeight(weight);
    return font;
}

} // namespace

// The metrics are built from the font members, which therefore have to stay declared before them.
SearchTextDelegate::SearchTextDelegate(QObject* parent)
    : QStyledItemDelegate(parent),
      m_normalFont(snippetFont(QFont::Normal)),
      m_boldFont(snippetFont(QFont::Bold)),
      m_normalMetrics(m_normalFont),
      m_boldMetrics(m_boldFont)
{
}

SearchTextDelegate::~SearchTextDelegate() = default;

void SearchTextDelegate::setWidth(const int& width)
{
    m_width = width;
}

void SearchTextDelegate::setKeyword(const QString& keyword, const bool& caseSensitive)
{
    m_keyword = keyword;
    m_caseSensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// Only the first match turns bold: "big" in "a big cat" gives "a ", "big" and " cat". The middle
// part is cut from the snippet, so it keeps the snippet's own case. A match at the start or end
// leaves an empty part, which draws nothing. An empty keyword would match at 0, hence the separate
// test.
QList<SearchTextDelegate::Segment> SearchTextDelegate::segments(const QString& snippet) const
{
    const int k = m_keyword.isEmpty() ? -1 : snippet.indexOf(m_keyword, 0, m_caseSensitivity);
    if (k < 0)
        return {{snippet, false}};
    return {{snippet.left(k), false}, {snippet.mid(k, m_keyword.size()), true}, {snippet.mid(k + m_keyword.size()), false}};
}

int SearchTextDelegate::lineHeight() const
{
    return int(m_normalMetrics.height() * m_lineSpacing);
}

void SearchTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::UserRole);
    if (!value.canConvert<SearchListItemData>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const SearchListItemData data = value.value<SearchListItemData>();
    painter->save();
    const QRectF frame(option.rect.left(), option.rect.top(), option.rect.width() - 1,
                       option.rect.height() - m_bottomMargin);
    if (option.state & QStyle::State_Selected) {
        painter->setPen(Qt::blue);
        painter->setBrush(QColor(229, 241, 255));
    } else if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::blue);
        painter->setBrush(Qt::NoBrush);
    } else {
        painter->setPen(Qt::gray);
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawRect(frame);
    painter->setPen(Qt::black);
    // Shared by the segments, so that bold text goes on exactly where the plain text before it
    // stopped.
    int position = 0;
    for (const Segment& segment : segments(data.text))
        drawWrappedText(painter, segment.text, segment.bold, frame, &position);
    painter->restore();
}

void SearchTextDelegate::drawWrappedText(QPainter* painter, const QString& text, bool bold, const QRectF& frame,
                                         int* position) const
{
    if (text.isEmpty())
        return;
    const QFontMetrics& metrics = bold ? m_boldMetrics : m_normalMetrics;
    painter->setFont(bold ? m_boldFont : m_normalFont);
    const int lineWidth = int(frame.width());
    const int height = lineHeight();
    auto place = [&](int* line, int* column) {
        *line = lineWidth > 0 ? *position / lineWidth : 0;
        *column = lineWidth > 0 ? *position % lineWidth : *position;
    };
    auto draw = [&](const QString& part, int line, int column) {
        painter->drawText(QRectF(frame.x() + column, frame.y() + height * line, lineWidth - column, height),
                          Qt::AlignLeft | Qt::AlignVCenter, part);
    };
    int line = 0;
    int column = 0;
    place(&line, &column);
    QString rest = text;
    int restWidth = metrics.horizontalAdvance(rest);
    while (lineWidth > 0 && lineWidth - column < restWidth) {
        int taken = 0;
        for (int next = characterEnd(rest, 0);
             taken < rest.size() && metrics.horizontalAdvance(rest.left(next)) < lineWidth - column;
             next = characterEnd(rest, next))
            taken = next;
        // A character wider than a whole line fills a line of its own.
        const bool alone = taken == 0 && column == 0;
        // Without this a very wide character would never fit, and the loop would not end. It uses
        // up the whole line, so the next character starts on a new one.
        if (alone)
            taken = characterEnd(rest, 0);
        if (taken > 0) {
            const QString part = rest.left(taken);
            const int advance = metrics.horizontalAdvance(part);
            draw(part, line, column);
            restWidth -= advance;
            *position += alone ? lineWidth : advance;
            rest = rest.mid(taken);
        } else {
            *position += lineWidth - column;
        }
        // The text ended inside the loop, and the position already stands behind it for the next
        // segment.
        if (restWidth < 1 || rest.isEmpty())
            return;
        place(&line, &column);
    }
    draw(rest, line, column);
    *position += metrics.horizontalAdvance(rest);
}

QSize SearchTextDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::UserRole);
    if (!value.canConvert<SearchListItemData>())
        return QStyledItemDelegate::sizeHint(option, index);
    int lines = 1;
    int x = 0;
    for (const Segment& segment : segments(value.value<SearchListItemData>().text)) {
        const QFontMetrics& metrics = segment.bold ? m_boldMetrics : m_normalMetrics;
        for (int from = 0; from < segment.text.size();) {
            const int end = characterEnd(segment.text, from);
            const int advance = metrics.horizontalAdvance(segment.text.mid(from, end - from));
            from = end;
            x += advance;
            if (x > m_width) {
                ++lines;
                x = advance;
            }
        }
    }
    // The product is cut to an integer only at the end, so it is not below the sum of the painted
    // lines: three lines of metric height 18 give 67 with the margin, where painting uses 3 x 21 =
    // 63.
    return QSize(-1, int(m_normalMetrics.height() * double(m_lineSpacing) * lines + m_bottomMargin));
}
