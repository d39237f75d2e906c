#pragma once

#include "document/ProgressState.h"

#include <kestrum/stream.h>

#include <QDialog>

class QLabel;

// Small frameless window that blocks the user interface while a long engine operation runs,
// with a blue bar under its text. The first progress report (or the begin action) runs it
// modally; it closes half a second after the progress reaches the maximum, or at once on the
// done action. Run modally it takes the keys, and gives them back to its window as it closes.
class ProgressWidget : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWidget(QWidget* parent);
    ~ProgressWidget() override;

    static ProgressWidget* instance();

    void setText(const QString& text);
    QString text() const;
    float minimum() const { return m_minimum; }
    float maximum() const { return m_maximum; }

public slots:
    float progress();
    void setProgress(float value);
    void setRange(float minimum, float maximum);
    void setAction(nsKestrum::IPDFProgress::Action action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_label = nullptr;
    float m_maximum = 0;
    float m_minimum = 0;
    float m_value = 0;
};
