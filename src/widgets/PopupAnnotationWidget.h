#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class DocumentDetail;
class PageAnnotation;
class QGraphicsScene;
class QLabel;
class StyledTextEdit;
class ToolButton;

// The note window of one annotation: its type, modification time, author and text. An
// edited text is written back, as one undoable change, when it is committed or the note is
// destroyed; the same text is never written twice.
class PopupAnnotationWidget : public QWidget {
    Q_OBJECT
public:
    PopupAnnotationWidget(const std::shared_ptr<PageAnnotation>& pageAnnotation, DocumentDetail* document,
                          QWidget* parent);
    ~PopupAnnotationWidget() override;

    void setPageAnnotation(const std::shared_ptr<PageAnnotation>& pageAnnotation);
    // Writes the text typed since the last write; the note stays open and goes on from there.
    void commitText();
    // Commits every note window the scene shows.
    static void commitAllIn(QGraphicsScene* scene);

    // A stored date as "yyyy-MM-dd hh:mm:ss" in local time; empty for unreadable dates.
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
