#pragma once

#include "widgets/MoveDialogBase.h"

class QLabel;
class QProgressBar;

// Movable progress dialog with a hint, a bar, a "value / maximum" counter and a cancel
// button; shown without blocking and polled for cancellation.
class ProgressDialog : public MoveDialogBase {
    Q_OBJECT
public:
    ProgressDialog(const QString& title, const QString& hint, QWidget* parent);
    ~ProgressDialog() override;

    void setRange(int minimum, int maximum);
    void setValue(int value);
    bool isCanceled() const;
    void setCanceled(bool canceled);

signals:
    void canceled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_counterLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    bool m_canceled = false;
};
