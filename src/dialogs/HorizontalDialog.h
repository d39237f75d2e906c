#pragma once

#include "widgets/MoveDialogBase.h"

#include <QPoint>
#include <QPointer>
#include <QSize>

class QLabel;
class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;

// Frame of the wide dialogs: a fixed left column of controls, a right column (a preview as a
// rule) and between them a middle column that the toggle button slides open and shut over
// 240 ms. popSize is the middle column's size; writing it lays the dialog out at once.
class SlidingColumnsDialog : public MoveDialogBase {
    Q_OBJECT
    Q_PROPERTY(QSize popSize READ popSize WRITE setPopSize)
public:
    ~SlidingColumnsDialog() override;

    QSize popSize() const { return m_popSize; }
    void setPopSize(const QSize& size);

protected:
    // How the dialog moves while the middle column opens: keeping its centre, or its left edge.
    enum class Growth { FromCentre, ToTheRight };

    SlidingColumnsDialog(Growth growth, int middleWidth, bool toggleVisible, QWidget* parent, const QSize& rightSize,
                         const QSize& baseSize);

    QVBoxLayout* m_leftLayout = nullptr;
    QVBoxLayout* m_middleLayout = nullptr;
    QVBoxLayout* m_rightLayout = nullptr;
    QToolButton* m_toggleButton = nullptr;
    QWidget* m_leftWidget = nullptr;
    QWidget* m_middleWidget = nullptr;
    QWidget* m_rightWidget = nullptr;

private:
    void toggle();
    void rememberStart();
    QRect middleGeometry(int width) const;

    const Growth m_growth;
    const int m_middleWidth;
    QSize m_popSize;
    QLabel* m_lineSplit = nullptr;
    QSize m_rightSize;
    QSize m_baseSize;
    // Where the dialog and the middle column were when the slide began.
    QPoint m_startPos;
    int m_startWidth = 0;
    QPointer<QPropertyAnimation> m_animation;
};

// The sliding frame that keeps its centre: opening spreads it by half the middle column to
// each side. Base of the crop box, signature and watermark dialogs.
class HorizontalDialog : public SlidingColumnsDialog {
    Q_OBJECT
public:
    HorizontalDialog(bool toggleVisible, QWidget* parent, const QSize& rightSize, const QSize& baseSize);
    ~HorizontalDialog() override;
};

// The sliding frame of the print dialog: it keeps its left edge and grows to the right.
class PrintHorizontalDialog : public SlidingColumnsDialog {
    Q_OBJECT
public:
    PrintHorizontalDialog(bool toggleVisible, QWidget* parent, QSize rightSize, QSize baseSize);
    ~PrintHorizontalDialog() override;
};
