#pragma once

#include "widgets/DialogBase.h"

class QLabel;
class QLineEdit;

// Asks for one line of text with "取消" (Cancel) and "确定" (Apply). The confirming button and
// Enter in the line confirm: Escape and the title bar's close button leave Close.
class TextInputDialog : public DialogBase {
    Q_OBJECT
public:
    TextInputDialog(const QString& title, QWidget* parent);
    ~TextInputDialog() override;

    QString text() const;
    QLineEdit* lineEdit() const;
    void showError(const QString& message);

    // True only when the last run ended with the confirming button.
    bool isConfirmed() const;

private:
    QString m_text;
    QLineEdit* m_lineEdit = nullptr;
    QLabel* m_errorLabel = nullptr;
};
