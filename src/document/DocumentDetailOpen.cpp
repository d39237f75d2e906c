// Opening, reopening and reloading a document: the session opens, the document finishes.
#include "document/DocumentDetail.h"

#include "app/FileHistoryRecorder.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyState.h"
#include "view/DisplayController.h"

using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDDocBodyManager;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::IPDFStream;
using nsKestrum::PdfAutoPtr;

bool DocumentDetail::openDocument(const QString& path, bool readOnly)
{
    return openDocument(path, readOnly, QString(), true);
}

bool DocumentDetail::openDocument(const QString& path, bool readOnly, const QString& password, bool finish)
{
    if (!m_session->open(path, readOnly, password))
        return false;
    disconnect(m_session.get(), &DocumentSession::openFinished, this, nullptr);
    connect(m_session.get(), &DocumentSession::openFinished, this,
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
    m_pageCount = 0;
    const PdfAutoPtr<nsKestrum::IPDFDocPages>& pages = m_session->pages();
    const int count = pages ? pages->GetCount() : 0;
    runOnOwnThread([this, count] { m_displayController->setPageCount(count); });
    registerDocBodies();
}

int DocumentDetail::openSourceStream()
{
    return m_session->openSourceStream();
}

bool DocumentDetail::checkFileFormat(const QString& path, IPDFStream* stream)
{
    return m_session->checkFileFormat(path, stream);
}

int DocumentDetail::openShadowFileStreamWithinPassword()
{
    return m_session->openWorkingCopy(false);
}

int DocumentDetail::openShadowFileStreamSync()
{
    const int result = m_session->openWorkingCopy(true);
    if (result == OpenSuccess)
        loadPermission();
    return result;
}

void DocumentDetail::initSignatureService()
{
    m_session->initSignatureService(installationFolder());
}

void DocumentDetail::registerDocBodies()
{
    const PdfAutoPtr<IPDFDocument> document = m_session->document();
    if (m_session->storedType() != OfdDocument || !document)
        return;
    runOnOwnThread([this, &document] {
        const PdfAutoPtr<IOFDDocBodyManager> manager(document->GetDocBodyManager());
        const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager ? manager->GetDocBodies() : nullptr);
        const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
        if (!it)
            return;
        OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
        bool first = true;
        while (it->MoveNext()) {
            const PdfAutoPtr<IOFDDocBody> body(it->Current());
            if (!body)
                continue;
            auto state = QSharedPointer<OFDDocBodyState>::create();
            states->insert(docBodyPath(body), state);
            if (first) {
                m_docBody = body;
                state->setState(OFDDocBodyState::kActive);
                first = false;
            } else {
                state->setState(OFDDocBodyState::kClose);
            }
        }
        linkDocBodyState();
    });
}

void DocumentDetail::linkDocBodyState()
{
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    const QString path = currentDocBodyPath();
    if (path.isEmpty() || !states->contains(path))
        return;
    const QSharedPointer<OFDDocBodyState> state = states->docBodyState(path);
    connect(this, &DocumentDetail::cleanChanged, state.data(), [state](bool clean) { state->setModified(!clean); });
}

void DocumentDetail::closeDocBodyState()
{
    if (!m_docBody)
        return;
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    const QString path = currentDocBodyPath();
    if (!states->contains(path))
        return;
    const QSharedPointer<OFDDocBodyState> state = states->docBodyState(path);
    state->setState(OFDDocBodyState::kClose);
    state->setModified(false);
}

bool DocumentDetail::openDocumentSync(const QString& path)
{
    if (!m_session->openSync(path))
        return false;
    loadPermission();
    finishOpen();
    return true;
}

bool DocumentDetail::openDirect(const QString& path, const QString& password)
{
    if (!m_session->openDirect(path, password))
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
    const std::shared_ptr<DocumentFiles> files = m_session->openForReopen(path);
    if (!files)
        return false;

    closeDocBodyState();
    clearToolItems();
    m_focusItem.reset();
    emit beginReopenDocumentNotify();
    m_state |= Reopening;
    updateCleanState();

    // The old files go once no other document of their package uses them.
    reload([this, files]() { m_session->switchTo(files); });
    FileHistoryRecorder::instance()->addRecord(path);
    return true;
}

void DocumentDetail::setPdfDocument(PdfAutoPtr<IPDFDocument> document)
{
    reload([this, document]() { m_session->setDocument(document); });
}

void DocumentDetail::reload(const std::function<void()>& switchEngine)
{
    m_state |= Replacing;
    updateCleanState();
    setCursorHandler(nullptr);
    emit unloadDocumentNotify();
    m_focusItem.reset();

    int count = 0;
    DocumentWorker::instance()->sync<void>([&]() {
        switchEngine();
        m_pageCount = 0;
        const PdfAutoPtr<nsKestrum::IPDFDocPages>& pages = m_session->pages();
        count = pages ? pages->GetCount() : 0;
    });

    // Objects of the GUI thread change here, after the worker step; the view installs its
    // select tool on the reload.
    loadPermission();
    m_displayController->setPageCount(count);
    m_displayController->setPageIndex(0);
    m_state = Clean;

    emit cleanChanged(true);
    emit reloadDocumentNotify();
    emit documentReopened();
}

bool DocumentDetail::isStreamShared() const
{
    return m_session->sharesFiles();
}

// A document of one body of another document's package: shares that document's files, which
// stay open while it lives.
bool DocumentDetail::loadByDocBody()
{
    if (!m_docBody || !m_session->openBody(m_docBody, m_rootDocument ? m_rootDocument->m_session.get() : nullptr))
        return false;
    // The kind is known now, so the permissions are those of an OFD document.
    initSignatureService();
    loadPermission();
    linkDocBodyState();
    createDisplayController();
    m_pageCount = 0;
    const PdfAutoPtr<nsKestrum::IPDFDocPages>& pages = m_session->pages();
    m_displayController->setPageCount(pages ? pages->GetCount() : 0);
    emit openResultNotify(true);
    return true;
}
