/*
 * Keeps a tool strip in step with the window's active document. followActiveDocument() binds the
 * present document and then each one announced later; binding moves the tool-change connection to
 * that document. The buttons start out null and are used unchecked, so they must be assigned
 * before the first binding.
 */
#include "view/ViewToolStrip.h"

#include "document/DocumentDetail.h"
#include "view/DisplayController.h"
#include "view/DocumentWindow.h"
#include "widgets/StyledControls.h"

ViewToolStrip::ViewToolStrip(QWidget* parent, DocumentWindow* context) : QWidget(parent), m_context(context) {}

ViewToolStrip::~ViewToolStrip() = default;

DocumentDetail* ViewToolStrip::activeDocument() const
{
    return m_context ? m_context->activeDocument() : nullptr;
}

void ViewToolStrip::followActiveDocument()
{
    if (DocumentDetail* document = activeDocument())
        bindDocument(document);
    else
        setEnabled(false);
    if (!m_context)
        return;
    // Each call adds another connection, so call this once per strip.
    connect(m_context, &DocumentWindow::activeDocumentChanged, this, [this](DocumentDetail* detail) {
        if (detail)
            bindDocument(detail);
        else
            setEnabled(false);
    });
}

void ViewToolStrip::bindDocument(DocumentDetail* document)
{
    setEnabled(true);
    // Otherwise tool changes in the previously bound document would still switch the buttons.
    disconnect(m_cursorHandlerConnection);
    // The signal reports only later changes, so the present tool is read directly.
    onHandleModeChanged(document->cursorHandler());
    m_cursorHandlerConnection =
        connect(document, &DocumentDetail::cursorHandlerChanged, this, &ViewToolStrip::onHandleModeChanged);
}

void ViewToolStrip::zoomIn()
{
    if (DocumentDetail* document = activeDocument())
        document->displayController()->zoomIn();
}

void ViewToolStrip::zoomOut()
{
    if (DocumentDetail* document = activeDocument())
        document->displayController()->zoomOut();
}

void ViewToolStrip::useHandTool(bool hand)
{
    DocumentDetail* document = activeDocument();
    if (!document)
        return;
    document->setCursorHandler(CursorHandler::createHandOrSelectTool(hand, document->view()));
}

void ViewToolStrip::onHandleModeChanged(CursorHandler::Ptr handler)
{
    if (!handler)
        return;
    // Tools of any other kind leave both buttons as they were.
    if (handler->kind() == CursorHandler::HandKind)
        m_handCursorButton->setChecked(true);
    else if (handler->kind() == CursorHandler::SelectKind)
        m_arrowCursorButton->setChecked(true);
}
