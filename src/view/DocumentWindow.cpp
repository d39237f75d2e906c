/*
 * Holds the base parts of the document window: the lookup from a document, and body handlers that
 * do nothing until a subclass overrides them.
 */
#include "view/DocumentWindow.h"

#include "document/DocumentDetail.h"

DocumentWindow::DocumentWindow(QWidget* parent) : QWidget(parent)
{
    // Queued connections can carry a MenuRole only once it is registered.
    qRegisterMetaType<MenuRole>("MenuRole");
}

DocumentWindow::~DocumentWindow() = default;

DocumentWindow* DocumentWindow::of(const DocumentDetail* document)
{
    return document ? document->window() : nullptr;
}

void DocumentWindow::openDocumentBody(DocumentDetail*, nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>) {}

void DocumentWindow::closeDocumentBody(const QString&) {}
