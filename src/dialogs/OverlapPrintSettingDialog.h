// Asks for the colour of an overlap-print area.
#pragma once

#include "widgets/MoveDialogBase.h"

#include <QColor>

class ColorComboBox;

class OverlapPrintSettingDialog : public MoveDialogBase {
    Q_OBJECT
public:
    OverlapPrintSettingDialog(const QColor& color, QWidget* parent);
    ~OverlapPrintSettingDialog() override;

    QColor color() const;
    void setColor(const QColor& color);

private:
    ColorComboBox* m_picker = nullptr;
};
