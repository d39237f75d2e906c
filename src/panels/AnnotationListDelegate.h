#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QStringList>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <memory>

// Lines of a comment as the annotation list's cards show them: carriage returns become line
// breaks, every line (an empty one too) starts a row, and a row ends before the character that
// would make it wider than width.
QStringList wrapCommentRows(const QString& text, const QFontMetrics& metrics, int width);
// "yyyy/MM/dd hh:mm:ss" in local time of an engine date; empty when it does not parse.
QString annotationListDate(const QString& pdfDate);
// The list date shown in width: without seconds, then without the time where it does not fit.
QString fittedListDate(const QString& pdfDate, const QFontMetrics& metrics, int width);
// Resource path of the 16 x 16 icon of an engine annotation kind; empty for kinds drawn without.
QString annotationKindIcon(int kind);

// Draws the annotation list's entries as cards (kind icon, author, page, date, wrapped comment)
// and edits the comment in place: a double-click in a card's comment area opens a plain-text
// editor whose text becomes the item's comment on Enter or when it loses focus (Shift+Enter
// breaks the line).
class AnnotationListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AnnotationListDelegate(QObject* parent);
    ~AnnotationListDelegate() override;

    // The list view's usable width; comments wrap at width - 20.
    void setWidth(int width);
    bool isEditing() const { return m_editing; }
    int editRow() const { return m_editIndex.isValid() ? m_editIndex.row() : -1; }

    // The rectangles of a card whose item rectangle is rect.
    static QRect commentRect(const QRect& rect);
    static QRect editorRect(const QRect& rect);

    bool eventFilter(QObject* object, QEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // The editing state changed: the list must be drawn again.
    void viewItemUpdate(QModelIndex index = QModelIndex());

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    int rowPitch(int rows) const;

    bool m_editing = false;
    // The card being edited; follows it when rows are added or removed above it.
    QPersistentModelIndex m_editIndex;
    bool m_editChanged = false;
    QFont m_font;
    std::unique_ptr<QFontMetrics> m_metrics;
    int m_textWidth = 0;
    // Wrapped row counts by comment text at m_textWidth.
    mutable QHash<QString, int> m_wrappedRows;
};
