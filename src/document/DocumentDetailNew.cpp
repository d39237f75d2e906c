// New blank documents.
#include "document/DocumentDetail.h"

#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "view/DisplayController.h"

bool DocumentDetail::createNewDocument(int kind, const BlankFileSetting& setting)
{
    // Nothing below runs unless the session made the blank file, so on false this method has
    // touched neither the state word nor the undo stack.
    if (!m_session->createBlank(kind, setting))
        return false;
    initSignatureService();

    m_state = NewDocument;
    updateCleanState();
    createUndoStack();
    createDisplayController();
    m_pageCount = 0;
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages>& pages = m_session->pages();
    // Needs the controller created above; a session without pages counts as 0.
    m_displayController->setPageCount(pages ? pages->GetCount() : 0);
    loadPermission();
    registerDocBodies();
    return true;
}
