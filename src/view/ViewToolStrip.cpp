#include "view/ViewToolStrip.h"

#include "document/DocumentDetail.h"
#include "tools/HandModeCursorHandler.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DisplayController.h"
#include "widgets/StyledControls.h"
#include "window/WindowContext.h"

ViewToolStrip::ViewToolStrip(QWidget* parent, WindowContext* context) : QWidget(parent), m_context(context) {}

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
    connect(m_context, &WindowContext::activeDocumentChanged, this, [this](DocumentDetail* detail) {
        if (detail)
            bindDocument(detail);
        else
            setEnabled(false);
    });
}

void ViewToolStrip::bindDocument(DocumentDetail* document)
{
    setEnabled(true);
    disconnect(m_cursorHandlerConnection);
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
    if (hand)
        document->setCursorHandler(CursorHandler::Ptr(new HandModeCursorHandler(document->view())));
    else
        document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(document->view())));
}

void ViewToolStrip::onHandleModeChanged(CursorHandler::Ptr handler)
{
    if (!handler)
        return;
    if (handler->kind() == CursorHandler::HandKind)
        m_handCursorButton->setChecked(true);
    else if (handler->kind() == CursorHandler::SelectKind)
        m_arrowCursorButton->setChecked(true);
}
