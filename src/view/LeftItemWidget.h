#pragma once

#include "tools/CursorHandler.h"

#include <QMetaObject>
#include <QWidget>

class DocumentDetail;
class QButtonGroup;
class ToolButton;
class VBoxLayout;
class WindowContext;

// The column of view tools in the side bar's tool strip: hand and select tools, zoom out and
// in, and the button that brings the floating tool bar back. Acts on the active document.
class LeftItemWidget : public QWidget {
    Q_OBJECT
public:
    LeftItemWidget(QWidget* parent, WindowContext* context);
    ~LeftItemWidget() override;

    ToolButton* handCursorButton() const { return m_handCursorButton; }
    ToolButton* arrowCursorButton() const { return m_arrowCursorButton; }
    ToolButton* animationButton() const { return m_animationButton; }

signals:
    void sigAnimationStart();

private slots:
    void onZoomIn();
    void onZoomOut();
    void onHandleModeChanged(CursorHandler::Ptr handler);

private:
    void initWidget();
    void initConnections();
    void bindDocument(DocumentDetail* document);
    void switchTool(int id);
    DocumentDetail* activeDocument() const;

    VBoxLayout* m_layout = nullptr;
    QButtonGroup* m_toolGroup = nullptr;
    ToolButton* m_handCursorButton = nullptr;
    ToolButton* m_arrowCursorButton = nullptr;
    ToolButton* m_zoomOutButton = nullptr;
    ToolButton* m_zoomInButton = nullptr;
    ToolButton* m_animationButton = nullptr;
    WindowContext* m_context = nullptr;
    QMetaObject::Connection m_cursorHandlerConnection;
};
