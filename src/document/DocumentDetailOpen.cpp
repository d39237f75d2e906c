// Opening, reopening and reloading a document, and new blank documents: the session opens,
// the document finishes.
#include "document/DocumentDetailPrivate.h"

#include "app/FileHistoryRecorder.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "history/DocumentHistory.h"
#include "ofd/OFDDocBodyRegistration.h"
#include "view/DisplayController.h"
#include "view/DocumentViewContext.h"

using nsKestrum::IOFDDocBody;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFStream;
using nsKestrum::PdfAutoPtr;

bool DocumentDetail::openDocument(const QString& path, bool readOnly) { return openDocument(path, readOnly, {}, true); }

bool DocumentDetail::openDocument(const QString& path, bool readOnly, const QString& password, bool finish)
{
    if (!d->session->open(path, readOnly, password))
        return false;
    disconnect(d->session.get(), &DocumentSession::openFinished, this, nullptr);
    connect(d->session.get(), &DocumentSession::openFinished, this,
            [this, finish](bool success) { onOpenFinished(success, finish); });
    return true;
}

void DocumentDetail::onOpenFinished(bool success, bool finish)
{
    if (success) {
        loadPermission();
        if (finish)
            finishOpen();
    }
    emit openResultNotify(success);
}

void DocumentDetail::finishOpen()
{
    initSignatureService();
    const int count = d->freshPageCount();
    runOnOwnThread([this, count] { d->displayController->setPageCount(count); });
    registerDocBodies();
}

int DocumentDetail::openSourceStream() { return d->session->openSourceStream(); }
bool DocumentDetail::checkFileFormat(const QString& path, IPDFStream* stream)
{
    return d->session->checkFileFormat(path, stream);
}
int DocumentDetail::openShadowFileStreamWithinPassword() { return d->session->openWorkingCopy(false); }
void DocumentDetail::initSignatureService() { d->session->initSignatureService(sealStoreFolder()); }
bool DocumentDetail::isStreamShared() const { return d->session->sharesFiles(); }
void DocumentDetail::linkDocBodyState()
{
    disconnect(d->docBodyLink);
    const OFDDocBodyRegistration::Link link = OFDDocBodyRegistration::follow(currentDocBodyPath(), this);
    d->docBodyState = link.state;
    d->docBodyLink = link.connection;
}

int DocumentDetail::openShadowFileStreamSync()
{
    const int result = d->session->openWorkingCopy(true);
    if (result == OpenSuccess)
        loadPermission();
    return result;
}

void DocumentDetail::registerDocBodies(bool background)
{
    const PdfAutoPtr<IPDFDocument> document = d->session->document();
    if (d->session->storedType() != OfdDocument || !document)
        return;
    const QString shown = d->session->bodyName();
    runOnOwnThread([this, &document, &shown, background] {
        const auto idOf = [this](const PdfAutoPtr<IOFDDocBody>& body) { return docBodyPath(body); };
        if (OFDDocBodyRegistration::registerBodies(document.get(), idOf, &d->docBody, background, shown))
            linkDocBodyState();
    });
}

void DocumentDetail::closeDocBodyState()
{
    disconnect(d->docBodyLink);
    OFDDocBodyRegistration::close(d->docBodyState);
    d->docBodyState.reset();
}

bool DocumentDetail::openDocumentSync(const QString& path)
{
    if (!d->session->openSync(path))
        return false;
    loadPermission();
    finishOpen();
    return true;
}

bool DocumentDetail::openDirect(const QString& path, const QString& password)
{
    if (!d->session->openDirect(path, password))
        return false;
    // A PDF gets its permission object from the blank-document code.
    if (isOfd()) {
        registerDocBodies();
        loadPermission();
    }
    return true;
}

bool DocumentDetail::reopenDocument(const QString& path, bool flag)
{
    Q_UNUSED(flag)
    const std::shared_ptr<DocumentFiles> files = d->session->openForReopen(path);
    if (!files)
        return false;

    const bool background = OFDDocBodyRegistration::inBackground(d->docBodyState);
    // A tab of one body goes on showing that body of the new package, when it has one.
    const QString shownBody = d->session->bodyName();
    closeDocBodyState();
    d->viewContext->clearToolItems();
    d->viewContext->clearFocusItem();
    emit beginReopenDocumentNotify();
    d->state.set(Reopening, true);
    updateCleanState();

    // The old files go once no other document of their package uses them. The reopened file
    // is a package of its own: its bodies get fresh states, and the body shown is its first or
    // the one of the name shown before.
    reload(
        [this, files, shownBody]() {
            d->session->switchTo(files);
            if (!shownBody.isEmpty())
                d->session->showBodyNamed(shownBody);
        },
        [this, background] {
            d->docBody.reset();
            d->rootDocument = nullptr;
            registerDocBodies(background);
        });
    FileHistoryRecorder::instance()->addRecord(path);
    return true;
}

void DocumentDetail::setPdfDocument(PdfAutoPtr<IPDFDocument> document)
{
    // The commands on the stack work on the document that is replaced.
    resetUndoStack();
    reload([this, document]() { d->session->setDocument(document); }, {});
}

void DocumentDetail::reload(const std::function<void()>& switchEngine, const std::function<void()>& switched)
{
    d->state.set(Replacing, true);
    updateCleanState();
    setCursorHandler(nullptr);
    emit unloadDocumentNotify();
    d->viewContext->clearFocusItem();

    int count = 0;
    DocumentWorker::instance()->sync<void>([&]() {
        switchEngine();
        count = d->freshPageCount();
    });

    // Objects of the GUI thread change here, after the worker step; the view installs its
    // select tool on the reload. The engine document is another one: it learns the seal store
    // as an opened one does.
    if (switched)
        switched();
    initSignatureService();
    loadPermission();
    d->displayController->setPageCount(count);
    d->displayController->setPageIndex(0);
    d->state.assign(Clean);

    emit cleanChanged(true);
    emit reloadDocumentNotify();
    emit documentReopened();
}

// A document of one body of another document's package: shares that document's files, which
// stay open while it lives.
bool DocumentDetail::loadByDocBody()
{
    if (!d->docBody || !d->session->openBody(d->docBody, d->rootDocument ? d->rootDocument->d->session.get() : nullptr))
        return false;
    // The kind is known now, so the permissions are those of an OFD document.
    initSignatureService();
    loadPermission();
    linkDocBodyState();
    createDisplayController();
    d->displayController->setPageCount(d->freshPageCount());
    emit openResultNotify(true);
    return true;
}

bool DocumentDetail::createNewDocument(int kind, const BlankFileSetting& setting)
{
    if (!d->session->createBlank(kind, setting))
        return false;
    initSignatureService();

    d->state.assign(NewDocument);
    updateCleanState();
    d->history->renew();
    createDisplayController();
    d->displayController->setPageCount(d->freshPageCount());
    loadPermission();
    registerDocBodies();
    return true;
}
