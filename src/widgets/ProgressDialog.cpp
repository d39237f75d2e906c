/*
 * Shows the progress of work that the caller drives: it sets the range, reports values and polls
 * isCanceled() between steps. The cancel button emits canceled(), raises the flag and closes the
 * window. Showing the dialog again clears the flag, so one dialog can serve several runs. The
 * range has to be set before the first value, because the counter text takes its maximum from the
 * bar.
 */
#include "widgets/ProgressDialog.h"

#include "widgets/WidgetAnchors.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

ProgressDialog::ProgressDialog(const QString& title, const QString& hint, QWidget* parent)
    : MoveDialogBase(parent, 32)
{
    setFixedSize(480, 196);
    setTitle(title);

    auto* hintLabel = new QLabel(this);
    hintLabel->setObjectName(QStringLiteral("hint"));
    hintLabel->setFixedSize(415, 30);
    // The text is cut to the label's fixed width of 415 and ends in an ellipsis when it is longer.
    hintLabel->setText(QFontMetrics(hintLabel->font()).elidedText(hint, Qt::ElideRight, 415));

    m_counterLabel = new QLabel(this);
    m_counterLabel->setFixedSize(415, 30);
    m_counterLabel->setText(QStringLiteral("0%"));

    m_progressBar = new QProgressBar(this);
    m_progressBar->setLayoutDirection(Qt::LeftToRight);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedSize(415, 10);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(hintLabel, 0, Qt::AlignCenter);
    layout->addWidget(m_progressBar, 0, Qt::AlignCenter);
    layout->addWidget(m_counterLabel, 0, Qt::AlignCenter);
    layout->addStretch();

    auto* cancel = new QToolButton(this);
    cancel->setText(tr("取消"));
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(cancel, true, 30, 20));
    connect(cancel, &QToolButton::clicked, this, [this] {
        // Slots connected directly run before the flag is raised, so they should rely on the
        // signal and not on isCanceled().
        emit canceled();
        m_canceled = true;
        close();
    });
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::setRange(int minimum, int maximum)
{
    m_progressBar->setRange(minimum, maximum);
}

void ProgressDialog::setValue(int value)
{
    // With a range of 0 to 20, the value 5 reads "5 / 20"; the initial "0%" lasts until the first
    // call.
    m_counterLabel->setText(QStringLiteral("%1 / %2").arg(value).arg(m_progressBar->maximum()));
    m_progressBar->setValue(value);
}

bool ProgressDialog::isCanceled() const
{
    return m_canceled;
}

void ProgressDialog::setCanceled(bool canceled)
{
    m_canceled = canceled;
}

void ProgressDialog::showEvent(QShowEvent*)
{
    // A cancel set before the dialog is shown does not carry over into the new run.
    m_canceled = false;
}
