#pragma once

#include "tools/CursorHandler.h"

#include <QMetaObject>
#include <QWidget>

class DocumentDetail;
class DocumentWindow;
class ToolButton;

// Base of the view tool strips: hand and select tool buttons and zoom actions that act on the
// window's active document, following whichever document becomes active.
class ViewToolStrip : public QWidget {
    Q_OBJECT
public:
    ViewToolStrip(QWidget* parent, DocumentWindow* context);
    ~ViewToolStrip() override;

    ToolButton* handCursorButton() const { return m_handCursorButton; }
    ToolButton* arrowCursorButton() const { return m_arrowCursorButton; }

protected:
    DocumentDetail* activeDocument() const;
    // Binds the active document and each one that becomes active; disabled while there is none.
    void followActiveDocument();
    // Enables the strip and keeps the button of the document's tool checked.
    virtual void bindDocument(DocumentDetail* document);
    void zoomIn();
    void zoomOut();
    // Gives the active document the hand tool, or the select tool when hand is false.
    void useHandTool(bool hand);

    DocumentWindow* m_context = nullptr;
    ToolButton* m_handCursorButton = nullptr;
    ToolButton* m_arrowCursorButton = nullptr;

private:
    void onHandleModeChanged(CursorHandler::Ptr handler);

    QMetaObject::Connection m_cursorHandlerConnection;
};
