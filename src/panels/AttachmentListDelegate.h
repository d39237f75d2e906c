#pragma once

#include "app/EngineMetaTypes.h"

#include <QFont>
#include <QModelIndex>
#include <QStyledItemDelegate>

#include <functional>

class QFontMetrics;

// Item data role of an attachment row: its attached file.
constexpr int kAttachmentRole = Qt::UserRole + 1;

// The attachment a row holds; null when it holds none.
IPDFAttachedFilePtr attachmentOf(const QModelIndex& index);
QString attachmentFileName(const IPDFAttachedFilePtr& attachment);
QString attachmentDescription(const IPDFAttachedFilePtr& attachment);

// Draws an attachment row (icon, name, creation date, size and the wrapped description, or an
// invitation to add one) and edits the description in place. A double-click on the description
// area starts editing; elsewhere it asks for the attachment to be opened.
class AttachmentListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AttachmentListDelegate(QObject* parent);
    ~AttachmentListDelegate() override;

    bool eventFilter(QObject* object, QEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Whether a row without a description invites one; not while descriptions cannot change.
    void setHintShown(bool shown) { m_hintShown = shown; }
    bool hintShown() const { return m_hintShown; }
    // Asked before a committed description reaches the attachment; false keeps the old one.
    void setCommitCheck(std::function<bool()> check) { m_commitCheck = std::move(check); }

    // Wrap width of the description: width less 20 pixels.
    void setTextWidth(int width);
    int textWidth() const { return m_textWidth; }
    // Draws the text line by line into box, breaking at any character past the wrap width.
    void drawWrappedText(QPainter* painter, QRect& box, const QString& text) const;
    // Lines the text takes at the wrap width ("\r" counted as a break).
    int lineCount(const QString& text) const;

    // The description area of a row: the editor's place and the double-click target.
    static QRect descriptionArea(const QRect& row);

signals:
    void viewItemUpdate(QModelIndex index = QModelIndex());
    void doubleClicked(bool editing, QModelIndex index = QModelIndex());

private:
    // Splits one paragraph into lines at the wrap width.
    QStringList wrap(const QString& paragraph) const;
    int lineStep(int lines) const;

    bool m_editing = false;
    int m_editingRow = -1;
    bool m_needsUpdate = false;
    QFont m_font;
    QFontMetrics* m_fontMetrics = nullptr;
    int m_textWidth = 0;
    int m_lineHeight = 0;
    bool m_hintShown = true;
    float m_lineSpacing = 1.05f;
    std::function<bool()> m_commitCheck;
};
