#pragma once

#include "dialogs/HorizontalDialog.h"
#include "widgets/SignatureInfo.h"

#include <QList>
#include <QPointer>

class DocumentDetail;
class QCheckBox;
class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The seal picker: the seals of the user's store grouped by their group, a preview of the
// chosen one, and "应用", which hands the seal to the placing tool or, with "设置骑缝章", seals
// every page at once. Only a saved document is signed.
class SignatureDialog : public HorizontalDialog {
    Q_OBJECT
public:
    explicit SignatureDialog(QWidget* parent);
    ~SignatureDialog() override;

    // Binds the document, loads the seals and runs the dialog; without seals it tells the user
    // and shows nothing. Nothing for a null document.
    void initDataAndExec(DocumentDetail* document);
    // Refills the seal tree from the signature manager; false when there is no seal.
    bool loadSeals();

    QTreeWidget* sealTree() const { return m_sealTree; }
    QLabel* preview() const { return m_preview; }
    QCheckBox* crossPageCheck() const { return m_crossPage; }
    QToolButton* applyButton() const { return m_applyButton; }

private:
    void onCurrentItemChanged(QTreeWidgetItem* current);
    void apply();

    QLabel* m_title = nullptr;
    QLabel* m_listLabel = nullptr;
    QTreeWidget* m_sealTree = nullptr;
    QLabel* m_settingsLabel = nullptr;
    QLabel* m_preview = nullptr;
    QCheckBox* m_crossPage = nullptr;
    QToolButton* m_applyButton = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QList<SignatureInfo::Ptr> m_seals;
    SignatureInfo::Ptr m_currentSeal;
    bool m_hasSeal = false;
    QPointer<DocumentDetail> m_document;
};
