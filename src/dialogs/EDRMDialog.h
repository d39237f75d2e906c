#pragma once

#include "widgets/MoveDialogBase.h"

// The notice that the product is certified by the electronic records management alliance,
// with the link to the certified-products page and the certification mark.
class EDRMDialog : public MoveDialogBase {
    Q_OBJECT
public:
    explicit EDRMDialog(QWidget* parent);
};
