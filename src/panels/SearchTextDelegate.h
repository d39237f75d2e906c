#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QMetaType>
#include <QRectF>
#include <QStyledItemDelegate>

// One result row of the search panel: a rectangle of a hit on its page.
struct SearchListItemData {
    QString text;   // the words around the hit, on one line, trimmed
    QRectF rect;    // page space, as the engine gives it
    int pageIndex = -1;
};
Q_DECLARE_METATYPE(SearchListItemData)

// Paints a result row: a frame (blue when selected or hovered, grey otherwise) around the
// snippet, wrapped character by character, with the searched text in bold.
class SearchTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SearchTextDelegate(QObject* parent);
    ~SearchTextDelegate() override;

    void setWidth(const int& width);
    int width() const { return m_width; }
    void setKeyword(const QString& keyword, const bool& caseSensitive);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Segment {
        QString text;
        bool bold = false;
    };
    // The snippet before the keyword, the keyword, the rest; the whole snippet when the keyword
    // is not in it.
    QList<Segment> segments(const QString& snippet) const;
    int lineHeight() const;
    // Draws text from the running position on lines of the frame's width.
    void drawWrappedText(QPainter* painter, const QString& text, bool bold, const QRectF& frame, int* position) const;

    QFont m_normalFont;
    QFont m_boldFont;
    QFontMetrics m_normalMetrics;
    QFontMetrics m_boldMetrics;
    int m_width = 1;
    int m_bottomMargin = 3;
    float m_lineSpacing = 1.2f;
    Qt::CaseSensitivity m_caseSensitivity = Qt::CaseSensitive;
    QString m_keyword;
};
