#pragma once

#include <QWidget>

class DocumentWindow;
class HBoxLayout;
class LeftItemWidget;

// The frame of the side bar's view-tool strip, shown while the floating tool bar is away.
class LeftToolBars : public QWidget {
    Q_OBJECT
public:
    LeftToolBars(QWidget* parent, DocumentWindow* context);
    ~LeftToolBars() override;

    LeftItemWidget* itemWidget() const { return m_items; }

signals:
    // The user asks for the floating tool bar back.
    void sigAnimationStart();

private:
    DocumentWindow* m_context = nullptr;
    HBoxLayout* m_layout = nullptr;
    LeftItemWidget* m_items = nullptr;
};
