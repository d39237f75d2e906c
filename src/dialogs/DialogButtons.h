#pragma once

class QToolButton;
class QWidget;

// "取消" and "确定" anchored to the dialog's bottom right corner, as the page dialogs have them.
struct DialogButtons {
    QToolButton* cancel = nullptr;
    QToolButton* apply = nullptr;
};

DialogButtons addCancelApplyButtons(QWidget* dialog);

class QString;

// An 88 x 32 button of the wide dialogs' left column ("DialogApplyBtn", "DialogCancleBtn").
QToolButton* columnButton(const QString& name, const QString& text, QWidget* parent);
