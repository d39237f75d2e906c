/*
 * Lays out a dialog of three columns and slides the middle one open and shut. A click on the
 * toggle button runs toggle(), which animates popSize; each step of the animation calls
 * setPopSize(), which resizes the dialog and moves the right column. The steps work from the
 * position and width noted by rememberStart(), so these must be noted before a slide begins. The
 * two subclasses differ in the direction of growth and in the width of the middle column.
 */
#include "dialogs/HorizontalDialog.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 5;
constexpr int kLeftWidth = 300;
constexpr int kDuration = 240;
// The middle column counts as shut up to this width.
constexpr int kShutWidth = 10;

} // namespace

SlidingColumnsDialog::SlidingColumnsDialog(Growth growth, int middleWidth, bool toggleVisible, QWidget* parent,
                                           const QSize& rightSize, const QSize& baseSize)
    : MoveDialogBase(parent, 32), m_growth(growth), m_middleWidth(middleWidth), m_popSize(-1, -1),
      m_rightSize(rightSize), m_baseSize(baseSize)
{
    // The margin counts on both sides: a base size of 800 by 600 gives a dialog of 810 by 610.
    resize(baseSize + QSize(2 * kMargin, 2 * kMargin));
    m_leftWidget = new QWidget(this);
    m_middleWidget = new QWidget(this);
    // Zero width counts as shut, so the first toggle() opens the column.
    m_middleWidget->resize(0, rightSize.height());
    m_rightWidget = new QWidget(this);
    m_lineSplit = new QLabel(this);
    m_lineSplit->setObjectName(QStringLiteral("lineSplit"));
    m_lineSplit->setGeometry(305, 50, 1, 510);
    m_lineSplit->hide();

    m_toggleButton = new QToolButton(this);
    m_toggleButton->setObjectName(QStringLiteral("Spread_midBtn"));
    // Centred on the right edge of the left column: 5 + 300 = 305, and 289 + 16 = 305.
    m_toggleButton->setGeometry(289, 450, 32, 32);
    m_toggleButton->setVisible(toggleVisible);
    raiseCloseButton();

    m_leftWidget->setObjectName(QStringLiteral("leftWidget"));
    m_middleWidget->setObjectName(QStringLiteral("hideWidget"));
    m_rightWidget->setObjectName(QStringLiteral("rightWidget"));
    m_leftLayout = new QVBoxLayout(m_leftWidget);
    m_middleLayout = new QVBoxLayout(m_middleWidget);
    m_rightLayout = new QVBoxLayout(m_rightWidget);
    m_leftWidget->setGeometry(kMargin, kMargin, kLeftWidth, rightSize.height());
    m_rightWidget->setGeometry(m_leftWidget->geometry().right() + 1, kMargin, rightSize.width(), rightSize.height());
    m_popSize = QSize(0, rightSize.height());
    connect(m_toggleButton, &QToolButton::clicked, this, &SlidingColumnsDialog::toggle);
}

SlidingColumnsDialog::~SlidingColumnsDialog() = default;

QRect SlidingColumnsDialog::middleGeometry(int width) const
{
    // right() is the last pixel inside the rectangle, here 304, so the next column starts one
    // further on.
    return QRect(m_leftWidget->geometry().right() + 1, kMargin, width, m_rightSize.height());
}

void SlidingColumnsDialog::setPopSize(const QSize& size)
{
    // A write outside a slide keeps the centre of where the dialog is now.
    if (!m_animation || m_animation->state() != QAbstractAnimation::Running)
        rememberStart();
    m_popSize = size;
    const QSize dialogSize(m_baseSize.width() + 2 * kMargin + size.width(), m_baseSize.height() + 2 * kMargin);
    if (m_growth == Growth::FromCentre) {
        // Half of the width gained since the start goes to the left: from x = 400 and width 0, a
        // width of 150 gives 325 and 300 gives 250. Counting from the start and not from the last
        // step keeps rounding from adding up.
        const int x = m_startPos.x() + (m_startWidth - size.width()) / 2;
        setGeometry(QRect(QPoint(x, m_startPos.y()), dialogSize));
    } else {
        resize(dialogSize);
        m_middleWidget->setGeometry(middleGeometry(size.width()));
    }
    m_rightWidget->setGeometry(m_leftWidget->geometry().right() + 1 + size.width(), kMargin, m_rightSize.width(),
                               m_rightSize.height());
}

void SlidingColumnsDialog::rememberStart()
{
    m_startPos = geometry().topLeft();
    m_startWidth = qMax(0, m_popSize.width());
}

void SlidingColumnsDialog::toggle()
{
    // A click during a slide turns it round from where it is.
    if (m_animation)
        m_animation->stop();
    rememberStart();
    const bool opening = m_middleWidget->width() <= kShutWidth;
    const int width = opening ? m_middleWidth : 0;
    auto* animation = new QPropertyAnimation(this, "popSize", this);
    animation->setDuration(kDuration);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(m_popSize);
    animation->setEndValue(QSize(width, m_rightSize.height()));
    // A centred slide gives the middle column its final width at once, while the right column,
    // stacked above it, moves step by step. The width thus tells where the slide is heading, and a
    // click midway reverses it.
    if (m_growth == Growth::FromCentre)
        m_middleWidget->setGeometry(middleGeometry(width));
    m_lineSplit->setVisible(opening);
    m_toggleButton->setObjectName(opening ? QStringLiteral("Collapse_midBtn") : QStringLiteral("Spread_midBtn"));
    // A new object name does not restyle a widget by itself; unpolish and polish make the style
    // sheet match it again.
    m_toggleButton->style()->unpolish(m_toggleButton);
    m_toggleButton->style()->polish(m_toggleButton);
    // Set before start(), which writes the first popSize itself: setPopSize() must already find
    // this slide running and keep the noted start.
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

HorizontalDialog::HorizontalDialog(bool toggleVisible, QWidget* parent, const QSize& rightSize, const QSize& baseSize)
    : SlidingColumnsDialog(Growth::FromCentre, 300, toggleVisible, parent, rightSize, baseSize)
{
}

HorizontalDialog::~HorizontalDialog() = default;

PrintHorizontalDialog::PrintHorizontalDialog(bool toggleVisible, QWidget* parent, QSize rightSize, QSize baseSize)
    : SlidingColumnsDialog(Growth::ToTheRight, 304, toggleVisible, parent, rightSize, baseSize)
{
}

PrintHorizontalDialog::~PrintHorizontalDialog() = default;
