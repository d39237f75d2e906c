/*
 * Paints each annotation as a card and runs the in-place edit of its comment. paint and sizeHint
 * wrap the text with the same metrics and the width from setWidth, so the height reserved fits the
 * rows drawn; the width has to be set before the list is laid out. A double-click in the comment
 * area marks the card in m_editIndex, and paint leaves that card's text to the editor until a
 * press elsewhere or a loss of focus clears the mark. Items that hold no annotation are drawn and
 * edited by QStyledItemDelegate.
 */
#include "panels/AnnotationListDelegate.h"

#include "document/PdfConversions.h"
#include "panels/AnnotationListModel.h"
#include "panels/ListEditorKeys.h"
#include "panels/PanelResources.h"
#include "widgets/StyledControls.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPixmap>

using nsKestrum::IPDFAnnot;
using nsKestrum::IPDFAnnotMarkup;
using nsKestrum::PdfAutoPtr;

namespace {

// rowPitch places the rows with this factor and sizeHint sizes the card with it; if the two
// differed, long comments would run out of their card or leave a gap.
constexpr double kLineSpacing = 1.05;
const QColor kTextColor(77, 77, 77);
const QColor kSelectedColor(222, 222, 222);
const QColor kHoverColor(236, 236, 236);

// Tests the type the role carries, not the pointer in it: a null entry passes too, so the result
// of annotOf still needs its own check.
bool holdsAnnot(const QModelIndex& index)
{
    return index.data(AnnotationListRoles::PageAnnot).canConvert<IPDFPageAnnotPtr>();
}

// Null both for a null entry and for an entry that yields no annotation object.
PdfAutoPtr<IPDFAnnot> annotOf(const QModelIndex& index)
{
    const IPDFPageAnnotPtr entry = index.data(AnnotationListRoles::PageAnnot).value<IPDFPageAnnotPtr>();
    return PdfAutoPtr<IPDFAnnot>(entry ? entry->GetAnnot() : nullptr);
}

QString normalisedComment(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

} // namespace

// Adds up single character widths and breaks between any two characters, not at words. With a
// width of 50 and characters 20 wide, "abc" reaches 60 at the "c" and gives "ab" and "c". An empty
// text still gives one empty row, so the result is never empty and a card without a comment keeps
// the height of one line.
QStringList wrapCommentRows(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList rows;
    for (const QString& part : normalisedComment(text).split(QLatin1Char('\n'))) {
        QString segment;
        int running = 0;
        for (const QChar c : part) {
            const int w = metrics.horizontalAdvance(c);
            if (running + w > width) {
                rows << segment;
                segment = c;
                running = w;
            } else {
                segment += c;
                running += w;
            }
        }
        // Keeps the unfinished last row of a line, and an empty line as an empty row.
        if (!segment.isEmpty() || part.isEmpty())
            rows << segment;
    }
    return rows;
}

QString annotationListDate(const QString& pdfDate)
{
    const QDateTime time = pdfDateToDateTime(pdfDate);
    return time.isValid() ? time.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) : QString();
}

QString fittedListDate(const QString& pdfDate, const QFontMetrics& metrics, int width)
{
    const QDateTime time = pdfDateToDateTime(pdfDate);
    if (!time.isValid())
        return QString();
    QString text;
    for (const char* format : {"yyyy/MM/dd hh:mm:ss", "yyyy/MM/dd hh:mm", "yyyy/MM/dd"}) {
        text = time.toString(QLatin1String(format));
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    }
    // The loop ends with the bare date in text, the shortest form; as even that is too wide, it is
    // cut with an ellipsis.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

// The kind is the index into the table: 5 gives the IconNote path, 20 an empty string, 0 and 24
// the path of unknown.png. The limit 23 is the table's last index and has to grow along with it.
QString annotationKindIcon(int kind)
{
    static const char* const names[] = {nullptr,          nullptr,       nullptr,          "IconFreeText",
                                        "IconCallout",    "IconNote",    "IconLine",       "IconArrow",
                                        "IconSquare",     "IconCircle",  "IconPoly",       "IconPolyLine",
                                        "IconCloud",      "IconHighlight", "IconUnderline", "IconSquiggly",
                                        "IconStrikeOut",  "IconStamp",   "IconReplace",    "IconInk",
                                        nullptr,          "IconAttach",  nullptr,          nullptr};
    if (kind <= 0 || kind > 23)
        return QStringLiteral(":/NavigationWidgets/AnnotIcons/unknown.png");
    return names[kind] ? QStringLiteral(":/NavigationWidgets/AnnotIcons/%1.png").arg(QLatin1String(names[kind]))
                       : QString();
}

// m_metrics is made from m_font, so the class must go on declaring the font before the metrics.
AnnotationListDelegate::AnnotationListDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_font(QStringLiteral("Arial Unicode MS"), 11),
      m_metrics(std::make_unique<QFontMetrics>(m_font))
{
    initPanelResources();
}

AnnotationListDelegate::~AnnotationListDelegate() = default;

void AnnotationListDelegate::setWidth(int width)
{
    // The cached row counts hold for one width only. A list 300 wide wraps at 280; the next call
    // with 300 keeps the cache, any other width empties it. The view is not told, so a new layout
    // is up to the caller.
    if (m_textWidth != width - 20)
        m_wrappedRows.clear();
    m_textWidth = width - 20;
}

QRect AnnotationListDelegate::commentRect(const QRect& r)
{
    return QRect(QPoint(r.left() + 10, r.top() + 60), QPoint(r.right() - 13, r.bottom() - 5));
}

// Serves as the editor's geometry and as the hit area in editorEvent, so an edit starts only where
// the editor will appear.
QRect AnnotationListDelegate::editorRect(const QRect& r)
{
    return QRect(QPoint(r.left() + 10, r.top() + 60), QPoint(r.right() - 10, r.bottom() - 5));
}

// Vertical offset of a row. It multiplies first and rounds once, so the fractions are not lost row
// by row: with a height of 18, row 10 starts at 189, not at ten times 18.
int AnnotationListDelegate::rowPitch(int rows) const { return int(rows * m_metrics->height() * kLineSpacing); }

void AnnotationListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!holdsAnnot(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const PdfAutoPtr<IPDFAnnot> annot = annotOf(index);
    if (!annot)
        return;
    const PdfAutoPtr<IPDFAnnotMarkup> markup(annot->GetMarkup());
    const QRect r = option.rect;
    const QRect background(QPoint(r.left(), r.top()), QPoint(r.right() - 3, r.bottom()));

    painter->save();
    painter->setFont(m_font);
    // The inner save keeps the pen and brush of the highlight away from the text; the font set
    // before it stays in force.
    painter->save();
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        const QColor fill = (option.state & QStyle::State_Selected) ? kSelectedColor : kHoverColor;
        painter->setPen(fill);
        painter->setBrush(fill);
        painter->drawRect(background);
    }
    painter->restore();
    QPen pen = painter->pen();
    pen.setColor(kTextColor);
    painter->setPen(pen);

    const QString icon = annotationKindIcon(annot->GetKind());
    // Decoded once: every card of a kind shows the same picture.
    QPixmap picture;
    // Tries the cache, then the resource. Kinds without an icon skip both and get a transparent
    // picture.
    if (icon.isEmpty() || !(QPixmapCache::find(icon, &picture) || (picture.load(icon) && QPixmapCache::insert(icon, picture)))) {
        picture = QPixmap(16, 16);
        picture.fill(Qt::transparent);
    }
    // QRect corners are inclusive: 10 to 25 makes 16 pixels, so the icon is drawn unscaled.
    painter->drawPixmap(QRect(QPoint(r.left() + 10, r.top() + 10), QPoint(r.left() + 25, r.top() + 25)), picture);

    if (markup)
        painter->drawText(QRectF(r.left() + 40, r.top() + 10, background.width(), 25), toQString(markup->GetAuthor()),
                          QTextOption());
    const QString pageText = tr("页面 %1").arg(annot->GetPageNumber());
    painter->drawText(QRectF(r.left() + 15, r.top() + 35, 100, 25), pageText, QTextOption());
    // The date follows the page text up to the card's right edge, shortened to fit.
    const int dateLeft = r.left() + 15 + qMax(75, painter->fontMetrics().horizontalAdvance(pageText) + 12);
    const QRectF dateBox(QPointF(dateLeft, r.top() + 35), QPointF(r.right() - 3, r.top() + 60));
    painter->drawText(dateBox,
                      fittedListDate(toQString(annot->GetModifiedDate()), painter->fontMetrics(), int(dateBox.width())),
                      QTextOption());

    // On the card being edited the editor takes the place of this text.
    if (!(m_editing && m_editIndex == index)) {
        QString comment = toQString(annot->GetContents());
        if (comment.isEmpty())
            comment = tr("双击添加注释");
        const QRect box = commentRect(r);
        const QStringList rows = wrapCommentRows(comment, *m_metrics, m_textWidth);
        for (int i = 0; i < rows.size(); ++i)
            painter->drawText(QRectF(box.left(), box.top() + rowPitch(i), box.width(), m_metrics->height()), rows[i],
                              QTextOption());
    }
    painter->restore();
}

QSize AnnotationListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The list lays out every card on each insertion: the height comes from the model's text and
    // the wrapped row count is kept per text for the current width.
    const QVariant contents = index.data(AnnotationListRoles::Contents);
    if (!contents.isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const QString comment = contents.toString();
    // Cards with equal comments share one count, and an edited comment is simply a new key. Old
    // texts stay in the table until the width changes.
    auto rows = m_wrappedRows.constFind(comment);
    if (rows == m_wrappedRows.cend())
        rows = m_wrappedRows.insert(comment, wrapCommentRows(comment, *m_metrics, m_textWidth).size());
    // The 75 is made up of the 60 above the comment, 5 below it and 10 to spare: three rows at a
    // height of 20 give 63 + 75 = 138.
    return QSize(-1, int(*rows * m_metrics->height() * kLineSpacing + 75));
}

// Only keeps the edit marks and asks for redraws. The view opens the editor itself, after this
// returns false for a double-click.
bool AnnotationListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonPress) {
        const QPoint point = static_cast<QMouseEvent*>(event)->localPos().toPoint();
        const bool inside = editorRect(option.rect).contains(point);
        if (type == QEvent::MouseButtonDblClick) {
            // Returning true ends the event here, so a double-click on the icon, author or date
            // opens no editor.
            if (!inside) {
                m_editChanged = m_editing;
                m_editing = false;
                m_editIndex = QPersistentModelIndex();
                return true;
            }
            if (!m_editing) {
                m_editing = true;
                m_editIndex = index;
                m_editChanged = true;
                emit viewItemUpdate(index);
            } else {
                // With an edit already running, the mark moves to the card clicked; a second
                // double-click on the same card needs no redraw.
                m_editChanged = m_editIndex != index;
                m_editIndex = index;
                if (m_editChanged)
                    emit viewItemUpdate(index);
            }
        } else if (!inside || index != m_editIndex) {
            // A press anywhere but in the edited card's comment area ends the edit. m_editChanged
            // records whether one was running, so ordinary clicks cause no redraw.
            m_editChanged = m_editing;
            m_editing = false;
            m_editIndex = QPersistentModelIndex();
            if (m_editChanged)
                emit viewItemUpdate(index);
        } else if (m_editChanged) {
            emit viewItemUpdate(index);
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget* AnnotationListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    if (!holdsAnnot(index))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new StyledTextEdit(parent);
    // The font of the painted comment, so the text keeps its size when the editor opens.
    editor->setFont(m_font);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    // Pasted text loses its formatting at once, as setModelData stores plain text only.
    editor->setAcceptRichText(false);
    return editor;
}

void AnnotationListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant text = index.data(AnnotationListRoles::Contents);
    auto* edit = qobject_cast<QTextEdit*>(editor);
    if (!text.canConvert<QString>() || !edit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    edit->setPlainText(text.toString());
}

void AnnotationListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!holdsAnnot(index)) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    auto* edit = qobject_cast<QTextEdit*>(editor);
    // The role must be named: AnnotationListModel::setData refuses the default edit role. With a
    // different model nothing is written.
    if (edit && qobject_cast<AnnotationListModel*>(model))
        model->setData(index, edit->toPlainText(), AnnotationListRoles::Contents);
}

void AnnotationListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) const
{
    if (!holdsAnnot(index)) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    // Covers the comment area only, so the author, page and date stay visible during the edit.
    editor->setGeometry(editorRect(option.rect));
}

bool AnnotationListDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
    // Enter commits the comment and ends the edit.
    if (ListEditorKeys::takeEnter(this, qobject_cast<QTextEdit*>(object), event))
        return true;
    // The marks are cleared before the base class commits the text and closes the editor, so the
    // repaint that follows draws the comment again.
    if (event->type() == QEvent::FocusOut && qobject_cast<QTextEdit*>(object)) {
        m_editing = false;
        m_editIndex = QPersistentModelIndex();
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
