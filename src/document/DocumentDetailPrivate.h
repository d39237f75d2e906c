// The members of DocumentDetail, shared by its source files.
#pragma once

#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"

class DocumentHistory;
class DocumentSaveSequence;
class DocumentViewContext;

struct DocumentDetail::Private {
    Private(DocumentDetail* owner, WindowContext* context);
    ~Private();

    // The page count forgotten, the engine's count of pages (0 without pages).
    int freshPageCount()
    {
        pageCount = 0;
        return session->pages() ? int(session->pages()->GetCount()) : 0;
    }

    std::unique_ptr<DocumentSession> session;
    DocumentState state;
    WindowContext* windowContext = nullptr;
    DocumentDetail* rootDocument = nullptr;
    int pageCount = 0;
    // The current tool, focus item and view.
    std::unique_ptr<DocumentViewContext> viewContext;
    // The undo stack; forwards cleanChanged.
    std::unique_ptr<DocumentHistory> history;
    QGraphicsScene* scene = nullptr;
    DisplayController* displayController = nullptr;
    // The stored state is being applied: writing it back meanwhile would only repeat it.
    bool restoringDisplayState = false;
    DocumentThumbnailModel* thumbnailModel = nullptr;
    bool clone = false;
    std::shared_ptr<AutoSaveHandler> autoSaveHandler;
    DocumentPermission* permission = nullptr;
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> docBody;
    // The loaded body's state as registered when it was loaded, and the connection by which it
    // follows the undo stack's clean state.
    QSharedPointer<OFDDocBodyState> docBodyState;
    QMetaObject::Connection docBodyLink;
    DocumentTasks tasks;
    QString sourceFolder;
    OverlapPrintAreas overlapPrintAreas;
    // A child of the document.
    DocumentSaveSequence* saving = nullptr;
    // The user was told that the document is too large to be shown wholly, and that a page of it
    // could not be shown at all.
    bool toldIncomplete = false;
    bool toldUnshown = false;
};
