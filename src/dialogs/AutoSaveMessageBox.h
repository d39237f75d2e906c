#pragma once

#include "widgets/DialogBase.h"

class QLabel;
class QToolButton;

// Asks at start whether the documents restored from their auto-save journals are opened: "是"
// gives Yes, "否" No; closing the box otherwise gives Close.
class AutoSaveMessageBox : public MessageBoxBase {
    Q_OBJECT
public:
    explicit AutoSaveMessageBox(QWidget* parent);
    ~AutoSaveMessageBox() override;

private:
    QToolButton* m_icon = nullptr;
    QLabel* m_text = nullptr;
};
