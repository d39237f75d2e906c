/*
 * Runs a progress window that has two ways out. Values from setValue() or advance() fill the bar,
 * and a full bar starts a timer that ends in finish(). The cancel button and reject() lead to
 * requestCancel(), which signals the owner and leaves the window open. m_finishing tells the two
 * apart, because closing a visible QDialog also passes through reject().
 */
#include "widgets/RecoverProgressDialog.h"

#include "widgets/ButtonStyles.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

RecoverProgressDialog::RecoverProgressDialog(const QString& title, QWidget* parent) : DialogBase(parent, true)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(430, 160);

    m_contentLayout->setDirection(QBoxLayout::TopToBottom);
    m_contentLayout->setSpacing(14);
    m_contentLayout->setContentsMargins(30, 24, 30, 16);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_contentLayout->addWidget(m_title, 0, Qt::AlignHCenter);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("bar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(10);
    m_contentLayout->addWidget(m_progressBar);
    m_contentLayout->addStretch();

    m_cancel = new QPushButton(tr("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setFixedSize(86, 30);
    m_cancel->setStyleSheet(ButtonStyles::roundSecondary());
    m_contentLayout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &RecoverProgressDialog::requestCancel);
}

RecoverProgressDialog::~RecoverProgressDialog() = default;

void RecoverProgressDialog::setRange(int minimum, int maximum)
{
    m_progressBar->setRange(minimum, maximum);
    // Goes to the bar directly, without the test for a full bar, so setting a range never starts
    // the closing timer.
    m_progressBar->setValue(minimum);
}

void RecoverProgressDialog::setValue(int value)
{
    m_progressBar->setValue(value);
    closeWhenFull();
}

void RecoverProgressDialog::advance(int step)
{
    // Steps need to land exactly on the maximum to fill the bar: QProgressBar ignores values
    // outside its range, so at 95 of 100 a step of 10 leaves it at 95.
    m_progressBar->setValue(m_progressBar->value() + step);
    closeWhenFull();
}

int RecoverProgressDialog::maximum() const
{
    return m_progressBar->maximum();
}

void RecoverProgressDialog::startTiming(int minimumMilliseconds)
{
    // Call this before the bar fills; without it a full bar closes after the short default delay.
    m_elapsed.start();
    m_minimumDisplayTime = minimumMilliseconds;
}

void RecoverProgressDialog::finish()
{
    // Set before close(), or reject() would take the closing for a cancel request.
    m_finishing = true;
    close();
}

// Every close that does not come from finish() or a full bar asks to cancel instead.
void RecoverProgressDialog::reject()
{
    if (m_finishing)
        DialogBase::reject();
    else
        requestCancel();
}

void RecoverProgressDialog::requestCancel()
{
    if (m_cancelRequested)
        return;
    // Raised before the signal, so a slot that polls isCancelRequested() or tries to close again
    // finds the request already made.
    m_cancelRequested = true;
    m_cancel->setEnabled(false);
    m_title->setText(tr("正在取消..."));
    emit cancelRequested();
}

void RecoverProgressDialog::closeWhenFull()
{
    if (!m_autoClose || m_progressBar->value() < m_progressBar->maximum())
        return;
    int delay = 10;
    // With a minimum of 1000 ms and 300 ms gone, the timer waits the other 700; once the minimum
    // has passed, it waits 10.
    if (m_minimumDisplayTime > 0 && m_elapsed.isValid() && m_elapsed.elapsed() < m_minimumDisplayTime)
        delay = int(m_minimumDisplayTime - m_elapsed.elapsed());
    QTimer::singleShot(delay, this, &RecoverProgressDialog::finish);
}
