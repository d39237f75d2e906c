#pragma once

#include "view/ViewToolStrip.h"

class QButtonGroup;
class VBoxLayout;

// The column of view tools in the side bar's tool strip: hand and select tools, zoom out and
// in, and the button that brings the floating tool bar back. Acts on the active document.
class LeftItemWidget : public ViewToolStrip {
    Q_OBJECT
public:
    LeftItemWidget(QWidget* parent, DocumentWindow* context);
    ~LeftItemWidget() override;

    ToolButton* animationButton() const { return m_animationButton; }

signals:
    void sigAnimationStart();

private:
    void initWidget();
    void switchTool(int id);

    VBoxLayout* m_layout = nullptr;
    QButtonGroup* m_toolGroup = nullptr;
    ToolButton* m_zoomOutButton = nullptr;
    ToolButton* m_zoomInButton = nullptr;
    ToolButton* m_animationButton = nullptr;
};
