#pragma once

#include "widgets/DialogBase.h"

class QLabel;
class QToolButton;

// Asks whether a document with unsaved changes is saved before it closes: "是" gives Yes,
// "否" No, "取消" Cancel; closing the box otherwise gives Close.
class CloseFileMessageBox : public MessageBoxBase {
    Q_OBJECT
public:
    CloseFileMessageBox(const QString& name, QWidget* parent);
    ~CloseFileMessageBox() override;

private:
    QToolButton* m_icon = nullptr;
    QLabel* m_text = nullptr;
};
