#pragma once

#include "widgets/MoveDialogBase.h"

class QVBoxLayout;

// Frame of the tall dialogs: an upper work area over a lower strip, both filled by subclasses
// through their layouts.
class VerticalDialog : public MoveDialogBase {
    Q_OBJECT
public:
    explicit VerticalDialog(QWidget* parent);
    ~VerticalDialog() override;

protected:
    QWidget* m_topWidget = nullptr;
    QWidget* m_bottomWidget = nullptr;
    QVBoxLayout* m_topLayout = nullptr;
    QVBoxLayout* m_bottomLayout = nullptr;
};
