#include "document/DocumentSaveSequence.h"

#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"
#include "document/DocumentState.h"
#include "document/PDFProgress.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <memory>

using nsKestrum::PdfAutoPtr;

namespace {

QString filterFor(const QString& path)
{
    return QFileInfo(path).suffix() == QLatin1String("ofd") ? DocumentDetail::tr("OFD文件(*.ofd)")
                                                            : DocumentDetail::tr("PDF文件(*.pdf)");
}

// error: the errno value of a failed write's cause, 0 when not known.
QString saveFailureMessage(int result, int error, const QString& path)
{
    switch (result) {
    case DocumentCodes::FileInUse: return DocumentDetail::tr("文件被其他应用程序占用，保存失败");
    case DocumentCodes::SaveUnreadable: return DocumentSession::unreadableMessage();
    case DocumentCodes::SaveDamaged: return DocumentSession::damagedSaveMessage();
    default: return DocumentSession::writeFailureMessage(error, path);
    }
}

} // namespace

DocumentSaveSequence::DocumentSaveSequence(DocumentDetail* document, DocumentSession* session, DocumentState* state)
    : QObject(document), m_document(document), m_session(session), m_state(state)
{
}

void DocumentSaveSequence::save(bool showProgress)
{
    // A web page's copy goes with the plug-in: saving it asks where, as a save-as does.
    if (!m_state->has(DocumentState::Saving) && SaveTargetChooser::isInDownloadFolder(m_document->filePath())) {
        saveAsWithName(m_document->filePath());
        return;
    }
    // A document that holds nothing its file lacks is not written again: its file keeps its
    // bytes and date. The working copy of an unchanged document is still the file's copy.
    if (m_state->has(DocumentState::Saving | DocumentState::Clean) || !m_document->needsSave())
        return;
    if (m_state->has(DocumentState::NewDocument)) {
        saveNewDocument();
        return;
    }
    // A damaged file, or one its package left for another, is never written over: the user is
    // told and may save to another file.
    if (m_session->isDamaged() || m_session->isMovedAway()) {
        const QPointer<DocumentSaveSequence> alive(this);
        m_session->showFailure(m_session->isDamaged() ? DocumentSession::damagedSaveMessage()
                                                      : DocumentSession::writeFailureMessage(
                                                            DocumentCodes::MovedAway, m_document->filePath()));
        if (alive)
            saveAsWithName(m_document->filePath());
        return;
    }
    if (m_state->has(DocumentState::AutoSaved)) {
        saveAsWithName(m_document->filePath());
        return;
    }

    const quint32 previousState = m_state->word();
    m_state->setSaving(true);
    m_document->updateCleanState();
    emit savingStarted();

    const PdfAutoPtr<PDFProgress> progress(new PDFProgress(nullptr));
    if (showProgress) {
        connect(progress.get(), &PDFProgress::progressChangedWithRange, this,
                [this](float position, float minimum, float maximum) {
                    emit progressChanged(DocumentDetail::tr("正在保存文档..."), position, minimum, maximum);
                });
    }

    // The file carries the date of this save, unless a signature covers the date.
    const QString date = currentPdfDateString();
    // Set on the worker, read once the answer is back on this thread.
    const auto error = std::make_shared<int>(0);
    auto work = [this, progress, date, error]() {
        m_session->stampModDate(date);
        return m_session->saveInPlace(progress.get(), error.get());
    };
    if (showProgress) {
        m_document->async<int>(
            work, [this, previousState, error](int result) { handleSaveResult(result, previousState, *error); },
            DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
        return;
    }
    bool handled = false;
    DocumentWorker::instance()->sync<int>(work, [this, previousState, error, &handled](int result) {
        handled = true;
        handleSaveResult(result, previousState, *error);
    });
    if (!handled) // the blocking call was refused
        handleSaveResult(DocumentCodes::SaveFailed, previousState, 0);
}

void DocumentSaveSequence::handleSaveResult(int result, quint32 previousState, int error)
{
    emit progressFinished();
    if (result != DocumentCodes::Saved) {
        m_state->assign(previousState);
        m_document->updateCleanState();
        const QPointer<DocumentSaveSequence> alive(this);
        m_session->showFailure(saveFailureMessage(result, error, m_document->filePath()));
        if (alive)
            emit savingFinished();
        return;
    }
    m_state->assign(DocumentState::Clean);
    m_document->updateCleanState();
    m_document->resetUndoStack();
    emit savedNotify();
    emit savingFinished();
}

void DocumentSaveSequence::saveAs()
{
    if (m_state->has(DocumentState::NewDocument)) {
        saveNewDocument();
        return;
    }
    if (m_state->has(DocumentState::Saving))
        return;
    // The dialog's loop runs script calls and timers: the document may go meanwhile.
    const QPointer<DocumentSaveSequence> alive(this);
    const QString target = m_session->chooseSaveTarget(m_document->dialogFolder(),
                                                       DocumentDetail::tr("OFD文件(*.ofd);;PDF文件(*.pdf)"));
    if (!alive || target.isEmpty())
        return;
    if (!m_session->mayWriteTo(target)) {
        m_session->showFailure(DocumentDetail::tr("文档已经打开了"));
        return;
    }

    const PdfAutoPtr<PDFProgress> progress(new PDFProgress(nullptr));
    connect(progress.get(), &PDFProgress::rangeNotify, this,
            [](float minimum, float maximum) { qDebug() << "save as range" << minimum << maximum; });
    connect(progress.get(), &PDFProgress::progressChanged, this,
            [](float position) { qDebug() << "save as progress" << position; });

    // Commands pushed now would be lost when the document continues on the target.
    m_state->setSaving(true);
    m_document->updateCleanState();
    emit savingStarted();
    const QString oldPath = m_document->filePath();
    // Set on the worker, read once the answer is back on this thread.
    const auto error = std::make_shared<int>(0);
    m_document->async<bool>(
        [this, target, progress, error]() { return m_session->writeTo(target, progress.get(), error.get(), true); },
        [this, target, oldPath, error](bool written) {
            // A failed reopen has shown why and left the document on its old file, unsaved.
            const QPointer<DocumentSaveSequence> alive(this);
            if (!written || !m_document->reopenDocument(target, false)) {
                if (!alive)
                    return;
                m_state->setSaving(false);
                m_document->updateCleanState();
                if (!written)
                    m_session->showFailure(DocumentSession::writeFailureMessage(*error, target));
                if (alive)
                    emit savingFinished();
                return;
            }
            m_document->resetUndoStack();
            emit savedAsNotify(oldPath, target);
            emit savingFinished();
        },
        DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}

void DocumentSaveSequence::syncSaveAs(const QString& path)
{
    int error = 0;
    if (!m_session->writeToAndWait(path, &error)) {
        m_session->showFailure(DocumentSession::writeFailureMessage(error, path));
        return;
    }
    m_state->assign(DocumentState::Clean);
    m_document->updateCleanState();
    m_document->resetUndoStack();
}

// The document is written to the chosen target in the target's format and continues there;
// on failure it stays as it was, on its own file.
bool DocumentSaveSequence::saveToChosenTarget(const QString& target, quint32 previousState)
{
    if (!m_session->mayWriteTo(target)) {
        m_session->showFailure(DocumentDetail::tr("文档已经打开了"));
        return false;
    }
    int error = 0;
    if (!m_session->writeToAndWait(target, &error, true)) {
        // A new seal that does not verify in what was written is told by the signing.
        if (m_session->sealFailure().isEmpty())
            m_session->showFailure(DocumentSession::writeFailureMessage(error, target));
        return false;
    }
    const QString oldPath = m_document->filePath();
    const QPointer<DocumentSaveSequence> alive(this);
    if (!m_document->reopenDocument(target, false)) {
        if (!alive)
            return false;
        m_state->assign(previousState);
        m_document->updateCleanState();
        return false;
    }
    m_document->resetUndoStack();
    emit savedAsNotify(oldPath, target);
    return true;
}

void DocumentSaveSequence::saveAsWithName(const QString& suggestedPath)
{
    // The dialog's loop runs script calls and timers: the document may go meanwhile.
    const QPointer<DocumentSaveSequence> alive(this);
    const QString target = m_session->chooseSaveTarget(
        QDir(m_document->dialogFolder()).filePath(QFileInfo(suggestedPath).fileName()), filterFor(suggestedPath));
    if (!alive || target.isEmpty())
        return;
    saveToChosenTarget(target, m_state->word());
}

// The blank file in the new-document folder goes with the files the document leaves.
bool DocumentSaveSequence::saveNewDocument()
{
    const QPointer<DocumentSaveSequence> alive(this);
    const QString target = m_session->chooseSaveTarget(QDir(m_document->dialogFolder()).filePath(m_document->fileName()),
                                                       filterFor(m_document->filePath()));
    if (!alive)
        return false;
    if (target.isEmpty())
        return true;
    return saveToChosenTarget(target, m_state->word());
}

bool DocumentSaveSequence::saveOriginOFD(QString* failure)
{
    int result = DocumentCodes::SaveFailed;
    int error = 0;
    DocumentWorker::instance()->sync<int>([this, &error]() { return m_session->saveInPlace(nullptr, &error); },
                                          [&result](int saved) { result = saved; });
    // A cause the program can name is told; the caller's words stand for the others.
    if (failure) {
        const QString path = m_document->filePath();
        const QString told = saveFailureMessage(result, error, path);
        const bool named = result == DocumentCodes::SaveUnreadable || result == DocumentCodes::SaveDamaged
            || (result == DocumentCodes::SaveFailed && told != DocumentSession::writeFailureMessage(0, path));
        *failure = named ? told : QString();
    }
    return result == DocumentCodes::Saved;
}
