#pragma once

#include "widgets/MoveDialogBase.h"

class QLabel;
class TypeToolButton;

// Small dialog asking which kind of watermark template to create: 0 text, 1 image.
class WatermarkTypeDialog : public MoveDialogBase {
    Q_OBJECT
public:
    explicit WatermarkTypeDialog(QWidget* parent);

signals:
    void typeSelectSignal(int id);

private:
    QLabel* m_title = nullptr;
    TypeToolButton* m_textButton = nullptr;
    TypeToolButton* m_imageButton = nullptr;
};
