#pragma once

#include "widgets/MoveDialogBase.h"

#include <QPoint>
#include <QSize>

class QLabel;
class QToolButton;
class QVBoxLayout;

// Frame of the wide dialogs: a fixed left column of controls, a right column (a preview as a
// rule) and between them a middle column that the toggle button slides open and shut while
// the dialog keeps its centre.
class HorizontalDialog : public MoveDialogBase {
    Q_OBJECT
    Q_PROPERTY(QSize popSize READ popSize WRITE setPopSize)
public:
    HorizontalDialog(bool toggleVisible, QWidget* parent, const QSize& rightSize, const QSize& baseSize);
    ~HorizontalDialog() override;

    QSize popSize() const { return m_popSize; }
    void setPopSize(const QSize& size);

protected:
    QVBoxLayout* m_leftLayout = nullptr;
    QVBoxLayout* m_middleLayout = nullptr;
    QVBoxLayout* m_rightLayout = nullptr;
    QToolButton* m_toggleButton = nullptr;
    QWidget* m_leftWidget = nullptr;
    QWidget* m_middleWidget = nullptr;
    QWidget* m_rightWidget = nullptr;

private:
    void toggle();

    QSize m_popSize;
    QLabel* m_lineSplit = nullptr;
    QSize m_rightSize;
    QSize m_baseSize;
    QPoint m_startPos;
};
