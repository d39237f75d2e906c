#include "dialogs/HorizontalDialog.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMiddleWidth = 300;
constexpr int kMargin = 5;

} // namespace

HorizontalDialog::HorizontalDialog(bool toggleVisible, QWidget* parent, const QSize& rightSize, const QSize& baseSize)
    : MoveDialogBase(parent, 32), m_popSize(-1, -1), m_rightSize(rightSize), m_baseSize(baseSize)
{
    resize(baseSize + QSize(2 * kMargin, 2 * kMargin));
    m_leftWidget = new QWidget(this);
    m_middleWidget = new QWidget(this);
    m_middleWidget->resize(0, rightSize.height());
    m_rightWidget = new QWidget(this);
    m_lineSplit = new QLabel(this);
    m_lineSplit->setObjectName(QStringLiteral("lineSplit"));
    m_lineSplit->setGeometry(305, 50, 1, 510);
    m_lineSplit->hide();

    m_toggleButton = new QToolButton(this);
    m_toggleButton->setObjectName(QStringLiteral("Spread_midBtn"));
    m_toggleButton->setGeometry(289, 450, 32, 32);
    m_toggleButton->setVisible(toggleVisible);
    raiseCloseButton();

    m_leftWidget->setObjectName(QStringLiteral("leftWidget"));
    m_middleWidget->setObjectName(QStringLiteral("hideWidget"));
    m_rightWidget->setObjectName(QStringLiteral("rightWidget"));
    m_leftLayout = new QVBoxLayout(m_leftWidget);
    m_middleLayout = new QVBoxLayout(m_middleWidget);
    m_rightLayout = new QVBoxLayout(m_rightWidget);
    m_leftWidget->setGeometry(kMargin, kMargin, 300, rightSize.height());
    m_rightWidget->setGeometry(m_leftWidget->geometry().right() + 1, kMargin, rightSize.width(), rightSize.height());
    m_popSize = QSize(0, rightSize.height());
    connect(m_toggleButton, &QToolButton::clicked, this, &HorizontalDialog::toggle);
}

HorizontalDialog::~HorizontalDialog() = default;

void HorizontalDialog::setPopSize(const QSize& size)
{
    m_popSize = size;
    const int x = !m_lineSplit->isHidden() ? m_startPos.x() - size.width() / 2
                                           : m_startPos.x() + (kMiddleWidth - size.width()) / 2;
    setGeometry(x, m_startPos.y(), m_baseSize.width() + 2 * kMargin + size.width(), m_baseSize.height() + 2 * kMargin);
    m_rightWidget->setGeometry(m_leftWidget->geometry().right() + 1 + size.width(), kMargin, m_rightSize.width(),
                               m_rightSize.height());
}

void HorizontalDialog::toggle()
{
    m_startPos = geometry().topLeft();
    const bool opening = m_middleWidget->width() <= 10;
    const int width = opening ? kMiddleWidth : 0;
    auto* animation = new QPropertyAnimation(this, "popSize", this);
    animation->setDuration(240);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(m_popSize);
    animation->setEndValue(QSize(width, m_rightSize.height()));
    m_middleWidget->setGeometry(m_leftWidget->geometry().right() + 1, kMargin, width, m_rightSize.height());
    m_lineSplit->setVisible(opening);
    m_toggleButton->setObjectName(opening ? QStringLiteral("Collapse_midBtn") : QStringLiteral("Spread_midBtn"));
    m_toggleButton->style()->unpolish(m_toggleButton);
    m_toggleButton->style()->polish(m_toggleButton);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
