#include "widgets/RecoverProgressDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

RecoverProgressDialog::RecoverProgressDialog(const QString& title, QWidget* parent) : DialogBase(parent, true)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(430, 160);

    m_contentLayout->setDirection(QBoxLayout::TopToBottom);
    m_contentLayout->setSpacing(26);
    m_contentLayout->setContentsMargins(30, 30, 30, 30);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_contentLayout->addWidget(m_title, 0, Qt::AlignHCenter);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("bar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(10);
    m_contentLayout->addWidget(m_progressBar);
    m_contentLayout->addStretch();
}

RecoverProgressDialog::~RecoverProgressDialog() = default;

void RecoverProgressDialog::setRange(int minimum, int maximum)
{
    m_progressBar->setRange(minimum, maximum);
    m_progressBar->setValue(minimum);
}

void RecoverProgressDialog::setValue(int value)
{
    m_progressBar->setValue(value);
    closeWhenFull();
}

void RecoverProgressDialog::advance(int step)
{
    m_progressBar->setValue(m_progressBar->value() + step);
    closeWhenFull();
}

void RecoverProgressDialog::startTiming(int minimumMilliseconds)
{
    m_elapsed.start();
    m_minimumDisplayTime = minimumMilliseconds;
}

void RecoverProgressDialog::closeWhenFull()
{
    if (!m_autoClose || m_progressBar->value() < m_progressBar->maximum())
        return;
    int delay = 10;
    if (m_minimumDisplayTime > 0 && m_elapsed.isValid() && m_elapsed.elapsed() < m_minimumDisplayTime)
        delay = int(m_minimumDisplayTime - m_elapsed.elapsed());
    QTimer::singleShot(delay, this, &QWidget::close);
}
