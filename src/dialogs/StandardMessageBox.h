#pragma once

#include "widgets/DialogBase.h"

class QLabel;

// A yes/no question: "否" answers No, "是" (the default button) Yes; closing the box
// otherwise gives Close.
class StandardMessageBox : public MessageBoxBase {
    Q_OBJECT
public:
    StandardMessageBox(const QString& text, QWidget* parent);
    ~StandardMessageBox() override;

private:
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
};
