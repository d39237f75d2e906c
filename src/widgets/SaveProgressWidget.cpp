/*
 * Builds a small frameless window with a title and a bar, and hands range and value straight to
 * the bar. It has no cancel button and does not close itself when the bar is full, so its owner
 * shows and removes it.
 */
#include "widgets/SaveProgressWidget.h"

#include "widgets/WidgetUtils.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>

SaveProgressWidget::SaveProgressWidget(const QString& title, QWidget* parent) : QFrame(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::ToolTip);
    setTranslucentWindow(this);
    setFixedSize(420, 100);

    auto* outer = new QVBoxLayout(this);
    auto* card = new QWidget(this);
    // Title and bar sit on this inner card; the object name lets a style sheet address it apart
    // from the window.
    card->setObjectName(QStringLiteral("mainWidget"));
    outer->addWidget(card, 1);

    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(12);
    layout->setContentsMargins(25, 16, 25, 20);

    m_titleLabel = new QLabel(title, card);
    m_titleLabel->setObjectName(QStringLiteral("title"));
    layout->addWidget(m_titleLabel, 0, Qt::AlignLeft);

    m_progressBar = new QProgressBar(card);
    m_progressBar->setObjectName(QStringLiteral("bar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(10);
    layout->addWidget(m_progressBar);
    layout->addStretch();
}

SaveProgressWidget::~SaveProgressWidget() = default;

void SaveProgressWidget::setRange(int minimum, int maximum)
{
    m_progressBar->setRange(minimum, maximum);
}

void SaveProgressWidget::setValue(int value)
{
    // Set the range first: QProgressBar ignores values outside it, so 250 is dropped under the
    // default 0 to 100.
    m_progressBar->setValue(value);
}
