/*
 * Paints attachment rows and lets the user edit the description inside the row. Each paint reads
 * the name, description, size and date from the attachment stored under kAttachmentRole, so the
 * model holds no copies of them apart from a tooltip. sizeHint() and drawWrappedText() share
 * wrap() and lineStep(), which keeps the row height in step with the drawn lines, and both depend
 * on the width given to setTextWidth(). A double-click passes through editorEvent(), which signals
 * the owner whether to edit or open. A finished edit goes through setModelData() into the
 * attachment, and the tooltip change then tells the model's listeners.
 */
#include "panels/AttachmentListDelegate.h"

#include "app/FileUtils.h"
#include "document/PdfConversions.h"
#include "panels/ListEditorKeys.h"
#include "widgets/StyledControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

using namespace nsKestrum;

namespace {

const QColor kSelectedFill(236, 236, 236);
const QColor kSelectedOutline(222, 222, 222);
const QColor kDescriptionColor(0, 0, 199);

// The desktop's icon for files of the suffix, found through an empty file of that suffix.
QIcon fileTypeIcon(const QString& suffix)
{
    // Kept for the life of the program, because a miss costs a real file on disk. A suffix whose
    // temporary file could not be opened is stored with a null icon and not tried again.
    static QHash<QString, QIcon> icons;
    auto found = icons.constFind(suffix);
    if (found != icons.constEnd())
        return *found;
    // QTemporaryFile replaces the run of X and keeps what follows, so for "txt" the file ends in
    // ".txt" and the icon provider sees the wanted type.
    QTemporaryFile file(QDir::tempPath() + QDir::separator() + QCoreApplication::applicationName() + QStringLiteral("XXXXXXXX.")
                        + suffix);
    QIcon icon;
    if (file.open()) {
        // Closing leaves the file on disk until the object is destroyed, so it still exists when
        // the icon is looked up.
        file.close();
        icon = QFileIconProvider().icon(QFileInfo(file.fileName()));
    }
    icons.insert(suffix, icon);
    return icon;
}

} // namespace

// An invalid index or a row without the role yields an invalid variant, which cannot convert, so
// callers get a null pointer to test.
IPDFAttachedFilePtr attachmentOf(const QModelIndex& index)
{
    const QVariant value = index.data(kAttachmentRole);
    return value.canConvert<IPDFAttachedFilePtr>() ? value.value<IPDFAttachedFilePtr>() : IPDFAttachedFilePtr();
}

QString attachmentFileName(const IPDFAttachedFilePtr& attachment)
{
    return attachment ? toQString(PdfAutoPtr<IPDFWideString>(attachment->GetFileName())) : QString();
}

QString attachmentDescription(const IPDFAttachedFilePtr& attachment)
{
    return attachment ? toQString(PdfAutoPtr<IPDFWideString>(attachment->GetDescription())) : QString();
}

AttachmentListDelegate::AttachmentListDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_font(QStringLiteral("Arial Unicode MS"), 10)
{
    m_fontMetrics = new QFontMetrics(m_font);
    // Chinese glyphs come from a fallback font that may stand taller than the font's own
    // lines: a line is as tall as laid-out text of both kinds needs.
    QTextLayout layout(tr("双击此处添加描述") + QStringLiteral("Ag"), m_font);
    // The line gets no width of its own, and its height is read only after endLayout() has
    // finished the layout.
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    // A fractional height is rounded up, so 17.2 gives 18 and the tallest glyphs keep their last
    // pixel row.
    m_lineHeight = std::max(m_fontMetrics->height(), int(std::ceil(line.height())));
}

AttachmentListDelegate::~AttachmentListDelegate()
{
    delete m_fontMetrics;
}

void AttachmentListDelegate::setTextWidth(int width)
{
    // The 20 pixels are the two 10-pixel side margins of descriptionArea(): a width of 300 wraps
    // at 280. Row heights follow from this value, so the view must lay out its rows again after a
    // change.
    m_textWidth = width - 20;
}

QRect AttachmentListDelegate::descriptionArea(const QRect& row)
{
    // A row of 300 by 95 at the origin gives an area of 280 by 30 at (10, 60): the lines for name
    // and date lie above it, 5 pixels remain below.
    return QRect(row.x() + 10, row.y() + 60, row.width() - 20, row.height() - 65);
}

QStringList AttachmentListDelegate::wrap(const QString& paragraph) const
{
    // Fills lines greedily by summing the advances of single characters. With a limit of 25 and
    // characters 10 wide, "abc" becomes "ab" and "c".
    QStringList lines;
    QString current;
    int width = 0;
    for (const QChar c : paragraph) {
        const int w = m_fontMetrics->horizontalAdvance(c);
        width += w;
        if (width > m_textWidth) {
            lines << current;
            // The character that did not fit opens the next line, so the running width restarts at
            // its width and not at zero.
            current = QString(c);
            width = w;
        } else {
            current += c;
        }
    }
    // The last line is added even when empty. An empty paragraph therefore takes one line, which
    // also leaves room for the hint in a row without a description.
    lines << current;
    return lines;
}

int AttachmentListDelegate::lineCount(const QString& text) const
{
    int lines = 0;
    // The text is copied because replace() works in place. "a\r\nb" counts as three lines, since
    // the two breaks enclose an empty one.
    for (const QString& part : QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n')))
        lines += wrap(part).size();
    return lines;
}

int AttachmentListDelegate::lineStep(int lines) const
{
    return int(float(m_lineHeight) * m_lineSpacing * float(lines));
}

void AttachmentListDelegate::drawWrappedText(QPainter* painter, QRect& box, const QString& text) const
{
    // The starting top is kept because box.top() moves with each drawn line, while the positions
    // are counted from the start.
    const int top = box.top();
    const int h = m_lineHeight;
    int k = 0;
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        for (const QString& line : wrap(part)) {
            const QRect lineBox(box.left(), top + lineStep(k), box.width(), h);
            painter->drawText(QRectF(lineBox), line, QTextOption());
            box.setTop(lineBox.bottom());
            ++k;
        }
    }
    // After the loop the top lies at the bottom of the last line. Text that ran past the box pulls
    // its bottom down too, so the rectangle does not turn inside out.
    box.setBottom(std::max(box.bottom(), box.top()));
}

void AttachmentListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row without an attachment is left blank, without even a background; sizeHint() falls back
    // to the base class for such a row.
    const IPDFAttachedFilePtr attachment = attachmentOf(index);
    if (!attachment)
        return;
    const QString name = attachmentFileName(attachment);
    const QString description = attachmentDescription(attachment);
    QString sizeText;
    QString dateText;
    // Without an embedded file both texts stay empty, and the name and description are still
    // drawn.
    if (PdfAutoPtr<IPDFEmbeddedFile> file{attachment->GetEmbeddedFile()}) {
        sizeText = formatFileSize(double(file->GetSize()));
        dateText = pdfDateToDisplayString(toQString(PdfAutoPtr<IPDFWideString>(file->GetCreationDate())));
    }
    const QRect r = option.rect;
    painter->save();
    painter->setFont(m_font);

    // The inner save and restore keep the background's pen and brush away from the texts. The
    // outer pair gives the view its painter back with the old font and pen.
    painter->save();
    const QRect background(r.x(), r.y(), r.width() - 3, r.height());
    // Selection wins over hovering. Both use the same fill, but only the selected row gets an
    // outline of another shade.
    if (option.state & QStyle::State_Selected) {
        QPen pen = painter->pen();
        pen.setColor(kSelectedOutline);
        painter->setPen(pen);
        painter->setBrush(kSelectedFill);
        painter->drawRects(&background, 1);
    } else if (option.state & QStyle::State_MouseOver) {
        QPen pen = painter->pen();
        pen.setColor(kSelectedFill);
        painter->setPen(pen);
        painter->setBrush(kSelectedFill);
        painter->drawRects(&background, 1);
    }
    painter->restore();

    const QPixmap icon = fileTypeIcon(QFileInfo(name).suffix()).pixmap(16, 16, QIcon::Normal, QIcon::Off);
    painter->drawPixmap(QRect(r.x() + 10, r.y() + 10, 16, 16), icon, icon.rect());

    // The date and the size side by side when the row is wide enough, else the size at the
    // end of the name's line; the date is cut only where the row cannot hold it.
    const QFontMetrics metrics = painter->fontMetrics();
    const int dateLeft = 15;
    const int sizeGap = 9;
    const int dateWidth = metrics.horizontalAdvance(dateText) + 2;
    const int sizeWidth = metrics.horizontalAdvance(sizeText) + 2;
    const int room = r.width() - 8;
    // With a row 200 wide, room is 192. A date of 122 and a size of 52 need 15 + 122 + 9 + 52 =
    // 198, so the size moves up to the name's line; from a width of 206 they fit side by side.
    const bool sideBySide = dateLeft + dateWidth + sizeGap + sizeWidth <= room;
    const int dateRoom = std::min(dateWidth, room - dateLeft);
    painter->drawText(QRectF(r.x() + dateLeft, r.y() + 35, dateRoom, 25),
                      metrics.elidedText(dateText, Qt::ElideRight, dateRoom), QTextOption());
    if (sideBySide)
        painter->drawText(QRectF(r.x() + dateLeft + dateWidth + sizeGap, r.y() + 35, sizeWidth, 25), sizeText,
                          QTextOption());
    else
        painter->drawText(QRectF(r.x() + room - sizeWidth, r.y() + 11, sizeWidth, 25), sizeText, QTextOption());

    QFont nameFont = painter->font();
    // The name is two points larger than the other texts. The metrics above were taken before this
    // change, so they measure the date and size in the font those are drawn with.
    nameFont.setPointSize(nameFont.pointSize() + 2);
    painter->setFont(nameFont);
    // When the size shares the name's line, the name stops 9 pixels before it: for room 192 and
    // size 52 it ends at 131. max() below keeps the width from going negative in a narrow row.
    const int nameRight = sideBySide ? r.width() - 4 : room - sizeWidth - sizeGap;
    painter->drawText(QRectF(r.x() + 29, r.y() + 8, std::max(0, nameRight - 29), 25), name, QTextOption());
    painter->setFont(m_font);

    QRect box(r.x() + 12, r.y() + 65, r.width() - 23, r.height() - 65);
    if (!description.isEmpty()) {
        QPen pen = painter->pen();
        pen.setColor(kDescriptionColor);
        painter->setPen(pen);
        drawWrappedText(painter, box, description);
    } else if (m_hintShown) {
        drawWrappedText(painter, box, tr("双击此处添加描述"));
    }
    painter->restore();
}

QSize AttachmentListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const IPDFAttachedFilePtr attachment = attachmentOf(index);
    if (!attachment)
        return QStyledItemDelegate::sizeHint(option, index);
    // 65 pixels lie above the text, where paint() starts its box, and 10 below. With a line height
    // of 20 a one-line description gives 75 + 21 = 96.
    return QSize(-1, 75 + lineStep(lineCount(attachmentDescription(attachment))));
}

QWidget* AttachmentListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new StyledTextEdit(parent);
    editor->setText(attachmentDescription(attachmentOf(index)));
    editor->setFont(m_font);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    // The description is stored as plain text, so pasted formatting is not taken in.
    editor->setAcceptRichText(false);
    return editor;
}

void AttachmentListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QTextEdit*>(editor))
        edit->setPlainText(attachmentDescription(attachmentOf(index)));
}

void AttachmentListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QTextEdit*>(editor);
    const IPDFAttachedFilePtr attachment = attachmentOf(index);
    if (!edit || !attachment)
        return;
    const QString text = edit->toPlainText();
    // The unchanged text is tested first, so closing an editor without a change does not run the
    // commit check.
    if (text == attachmentDescription(attachment) || (m_commitCheck && !m_commitCheck()))
        return;
    attachment->SetDescription(toPdfWideString(text).get());
    // The new tooltip changes the row's data, which repaints it and tells the panel.
    if (auto* items = qobject_cast<QStandardItemModel*>(model)) {
        if (QStandardItem* item = items->itemFromIndex(index))
            item->setToolTip(text);
    }
}

void AttachmentListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    editor->setGeometry(descriptionArea(option.rect));
}

bool AttachmentListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The mouse position and the row's rectangle are both in viewport coordinates, so they compare
    // directly.
    const bool hit = descriptionArea(option.rect).contains(mouse->localPos().toPoint());
    const int row = index.row();
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (hit) {
            // A repaint is asked for unless this same row was already being edited.
            m_needsUpdate = m_editing ? m_editingRow != row : true;
            m_editing = true;
            m_editingRow = row;
            emit doubleClicked(true, index);
            if (m_needsUpdate)
                emit viewItemUpdate(index);
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        }
        m_needsUpdate = m_editing;
        m_editing = false;
        m_editingRow = -1;
        emit doubleClicked(false, index);
        // True tells the view that the event is dealt with, so its own double-click trigger does
        // not open an editor while the attachment is being opened.
        return true;
    case QEvent::MouseButtonPress:
        // A press anywhere but in the description of the row being edited ends the editing state.
        // With nothing being edited m_editingRow is -1, so this also runs for a plain click and
        // changes nothing.
        if (!(hit && m_editingRow == row)) {
            m_needsUpdate = m_editing;
            m_editing = false;
            m_editingRow = -1;
        }
        if (m_needsUpdate)
            emit viewItemUpdate(index);
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    default:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

bool AttachmentListDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
    // Enter confirms the description, as in the other list editors.
    if (ListEditorKeys::takeEnter(this, qobject_cast<QTextEdit*>(object), event))
        return true;
    const bool textEdit = qobject_cast<QTextEdit*>(object) != nullptr;
    if (textEdit && dynamic_cast<QMouseEvent*>(event))
        return true;
    if (textEdit && event->type() == QEvent::FocusOut) {
        // The state is cleared before the base class sees the loss of focus, on which it commits
        // the text and closes the editor.
        m_editing = false;
        m_editingRow = -1;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
