#pragma once

#include "app/EngineMetaTypes.h"
#include "widgets/MoveDialogBase.h"

#include <QString>

class DocumentDetail;
class LineEdit;
class QButtonGroup;
class QLabel;
class QToolButton;
class QVBoxLayout;

// Places one blank page or every page of another OFD or PDF file before or after the first,
// the last or a numbered page. Confirm asks the document's view for the undoable insertion.
class PageInsertDialog : public MoveDialogBase {
    Q_OBJECT
public:
    PageInsertDialog(DocumentDetail* document, QWidget* parent);
    ~PageInsertDialog() override;

    bool initForBlankPages(const int& pageIndex, const int& pageCount, const int& beforeAfter);
    // False (after its own message) when the file cannot be inserted.
    bool initForFile(const int& pageIndex, const int& pageCount, const int& beforeAfter, const QString& path);
    bool loadSourceDocument(const QString& path);
    // Asks for the OFD or PDF file whose pages are inserted, both kinds listed at first, starting
    // in folder with no name typed; empty when cancelled.
    static QString chooseSourceFile(QWidget* parent, const QString& folder);
    int sourcePageCount() const { return m_sourcePageCount; }
    void showModal();

    // The 0-based index the first new page gets for the current choices.
    int insertIndex() const;
    LineEdit* pageField() const { return m_pageField; }
    QButtonGroup* positionGroup() const { return m_positionGroup; }
    QButtonGroup* beforeAfterGroup() const { return m_beforeAfterGroup; }
    QLabel* sourceLabel() const { return m_sourceLabel; }
    QToolButton* applyButton() const { return m_applyButton; }

private:
    void prepare(const QString& source, const int& pageIndex, const int& pageCount);
    void onPageTextChanged();
    void onPageEditingFinished();
    void insert();

    QVBoxLayout* m_mainLayout = nullptr;
    QLabel* m_sourceLabel = nullptr;
    LineEdit* m_pageField = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    int m_pageCount = 1;
    int m_sourcePageCount = 1;
    QButtonGroup* m_positionGroup = nullptr;
    QButtonGroup* m_beforeAfterGroup = nullptr;
    DocumentDetail* m_document = nullptr;
    IPDFDocumentPtr m_sourceDocument;
    bool m_fileMode = false;
    bool m_sourceIsOfd = false;
    QString m_sourcePath;
    QToolButton* m_cancelButton = nullptr;
    QToolButton* m_applyButton = nullptr;
};
