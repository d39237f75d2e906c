#pragma once

#include "widgets/MoveDialogBase.h"

#include <QList>
#include <QString>

class DocumentDetail;
class DocumentWindow;
class ExtractPageLineEdit;
class QButtonGroup;
class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// Asks which pages of the document go into a new document: all or a typed range, narrowed to
// all, even or odd pages; confirm hands the 0-based indexes to the window's page extraction.
class PageExtractDialog : public MoveDialogBase {
    Q_OBJECT
public:
    PageExtractDialog(DocumentDetail* document, DocumentWindow* context, QWidget* parent);
    ~PageExtractDialog() override;

    void showModal();

    // The 0-based indexes of the range text (its part before the last "/") narrowed by the
    // subset (0 all, 1 even page numbers, 2 odd ones), in the text's order; pages the document
    // does not have are left out.
    static QList<int> rangeIndexes(const QString& text, int subset, int pageCount);
    static QList<int> allIndexes(int subset, int pageCount);

    QButtonGroup* modeGroup() const { return m_modeGroup; }
    ExtractPageLineEdit* rangeField() const { return m_rangeField; }
    QComboBox* subsetBox() const { return m_subsetBox; }
    QLabel* subsetLabel() const { return m_subsetLabel; }
    QToolButton* applyButton() const { return m_applyButton; }

private:
    void onModeChanged(int id);
    void extract();

    QVBoxLayout* m_mainLayout = nullptr;
    DocumentDetail* m_document = nullptr;
    DocumentWindow* m_context = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    ExtractPageLineEdit* m_rangeField = nullptr;
    QToolButton* m_tipButton = nullptr;
    QLabel* m_subsetLabel = nullptr;
    QComboBox* m_subsetBox = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QToolButton* m_applyButton = nullptr;
};
