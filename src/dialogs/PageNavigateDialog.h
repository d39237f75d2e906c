#pragma once

#include "widgets/DialogBase.h"

// Asks for a page number and reports it. The field takes whole numbers from 1 to the page
// count; anything else leaves the dialog open and reports nothing.
class PageNavigateDialog : public DialogBase {
    Q_OBJECT
public:
    // currentPage is 1-based.
    PageNavigateDialog(int currentPage, int pageCount, QWidget* parent);
    ~PageNavigateDialog() override;

signals:
    // The typed page number, 1-based.
    void navigateTo(int pageNumber);

private:
    void jump();
};
