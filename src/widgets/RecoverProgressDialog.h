#pragma once

#include "widgets/DialogBase.h"

#include <QElapsedTimer>

class QLabel;
class QProgressBar;

// Small frameless progress window that closes itself when its bar is full, but not before a
// minimum display time has passed since startTiming().
class RecoverProgressDialog : public DialogBase {
    Q_OBJECT
public:
    RecoverProgressDialog(const QString& title, QWidget* parent);
    ~RecoverProgressDialog() override;

    void setRange(int minimum, int maximum);
    void setValue(int value);
    void advance(int step);
    void startTiming(int minimumMilliseconds);

private:
    void closeWhenFull();

    bool m_autoClose = true;
    QElapsedTimer m_elapsed;
    int m_minimumDisplayTime = 0;
    QLabel* m_title = nullptr;
    QProgressBar* m_progressBar = nullptr;
};
