#pragma once

#include "widgets/MoveDialogBase.h"

class QLineEdit;
class QVBoxLayout;

// Edits the seal identity (name, company, department) that identity stamps show; confirm stores
// it.
class StampIdentityEditDialog : public MoveDialogBase {
    Q_OBJECT
public:
    explicit StampIdentityEditDialog(QWidget* parent);
    ~StampIdentityEditDialog() override;

private:
    QVBoxLayout* m_mainLayout = nullptr;
};
