#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class DocumentDetail;
class PageAnnotation;
class QLabel;
class StyledTextEdit;
class ToolButton;

// The note window of one annotation: its type, modification time, author and text. An
// edited text is written back, as one undoable change, when the note is destroyed.
class PopupAnnotationWidget : public QWidget {
    Q_OBJECT
public:
    PopupAnnotationWidget(const std::shared_ptr<PageAnnotation>& pageAnnotation, DocumentDetail* document,
                          QWidget* parent);
    ~PopupAnnotationWidget() override;

    void setPageAnnotation(const std::shared_ptr<PageAnnotation>& pageAnnotation);

    // "D:yyyyMMddhhmmss..." as "yyyy-MM-dd hh:mm:ss"; empty for shorter or unreadable dates.
    static QString displayDate(const QString& storedDate);

signals:
    void closeNotify();

private:
    std::shared_ptr<PageAnnotation> m_pageAnnotation;
    DocumentDetail* m_document;
    QLabel* m_typeLabel = nullptr;
    QLabel* m_dateLabel = nullptr;
    QLabel* m_authorLabel = nullptr;
    StyledTextEdit* m_textEdit = nullptr;
    QString m_initialText;
};
