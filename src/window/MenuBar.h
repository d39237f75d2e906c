#pragma once

#include <QPointer>
#include <QWidget>

class LeftMenuBar;
class MiddleMenuBar;
class WidgetAnchors;
class WindowContext;

// The strip under the title bar of the document page: the file menu at the left and the
// ribbon tab strip centred in it. A tab chosen in the strip becomes the window's
// menuBarChanged.
class MenuBar : public QWidget {
    Q_OBJECT

public:
    // The parent is the main window, the bar's window context.
    explicit MenuBar(QWidget* parent);
    ~MenuBar() override;

    MiddleMenuBar* middleMenuBar() const { return m_middleMenuBar; }
    // The file menu, placed at the left end; its homeButtonClicked() becomes the bar's.
    void setLeftMenuBar(LeftMenuBar* leftMenuBar);
    LeftMenuBar* leftMenuBar() const;

signals:
    void homeButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowContext* m_context;
    QPointer<LeftMenuBar> m_leftMenuBar;
    MiddleMenuBar* m_middleMenuBar = nullptr;
    int m_middleWidth = 0;
    WidgetAnchors* m_anchors = nullptr;
};
