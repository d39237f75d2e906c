#pragma once

#include <QWidget>

class HBoxLayout;
class LeftItemWidget;
class WindowContext;

// The frame of the side bar's view-tool strip, shown while the floating tool bar is away.
class LeftToolBars : public QWidget {
    Q_OBJECT
public:
    LeftToolBars(QWidget* parent, WindowContext* context);
    ~LeftToolBars() override;

    LeftItemWidget* itemWidget() const { return m_items; }

signals:
    // The user asks for the floating tool bar back.
    void sigAnimationStart();

private:
    WindowContext* m_context = nullptr;
    HBoxLayout* m_layout = nullptr;
    LeftItemWidget* m_items = nullptr;
};
