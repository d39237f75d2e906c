#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

// Small stay-on-top window with a title and a bar, shown while a document saves.
class SaveProgressWidget : public QFrame {
    Q_OBJECT
public:
    SaveProgressWidget(const QString& title, QWidget* parent);
    ~SaveProgressWidget() override;

    void setRange(int minimum, int maximum);
    void setValue(int value);

private:
    QLabel* m_titleLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
};
