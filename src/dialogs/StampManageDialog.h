#pragma once

#include "widgets/MoveDialogBase.h"

class QHBoxLayout;
class QLabel;
class QListWidget;
class QToolButton;

// Lists the user's custom stamps with a preview of the current one, and creates, edits and
// deletes them. Every change is stored at once.
class StampManageDialog : public MoveDialogBase {
    Q_OBJECT
public:
    explicit StampManageDialog(QWidget* parent);
    ~StampManageDialog() override;

    QListWidget* list() const { return m_list; }
    QLabel* preview() const { return m_preview; }

private:
    void fillList();
    void showRow(int row);
    void createStamp();
    void editStamp();
    void deleteStamp();

    QHBoxLayout* m_mainLayout = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_preview = nullptr;
    QToolButton* m_editButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
};
