#pragma once

#include "widgets/DialogBase.h"

#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

// Small frameless progress window that closes itself when its bar is full, but not before a
// minimum display time has passed since startTiming(). Its cancel button, Escape and its close
// button only ask (cancelRequested, once): the owner stops the work and calls finish().
class RecoverProgressDialog : public DialogBase {
    Q_OBJECT
public:
    RecoverProgressDialog(const QString& title, QWidget* parent);
    ~RecoverProgressDialog() override;

    void setRange(int minimum, int maximum);
    void setValue(int value);
    void advance(int step);
    void startTiming(int minimumMilliseconds);
    int maximum() const;
    // Closes the dialog now, whatever its bar shows.
    void finish();
    bool isCancelRequested() const { return m_cancelRequested; }

signals:
    void cancelRequested();

public slots:
    void reject() override;

private:
    void closeWhenFull();
    void requestCancel();

    bool m_autoClose = true;
    bool m_finishing = false;
    bool m_cancelRequested = false;
    QElapsedTimer m_elapsed;
    int m_minimumDisplayTime = 0;
    QLabel* m_title = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancel = nullptr;
};
