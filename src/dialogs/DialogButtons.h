#pragma once

class QToolButton;
class QWidget;

// "取消" and "确定" anchored to the dialog's bottom right corner, as the page dialogs have them.
struct DialogButtons {
    QToolButton* cancel = nullptr;
    QToolButton* apply = nullptr;
};

DialogButtons addCancelApplyButtons(QWidget* dialog);
