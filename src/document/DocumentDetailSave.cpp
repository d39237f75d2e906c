// Saving a document in place and under a new name: the session writes, the document keeps its
// state word, undo stack and signals.
#include "document/DocumentDetail.h"

#include "document/DocumentSession.h"
#include "document/PDFProgress.h"
#include "document/PdfConversions.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

using nsKestrum::PdfAutoPtr;

namespace {

QString filterFor(const QString& path)
{
    // Every suffix other than "ofd", an empty one included, gets the PDF filter.
    return QFileInfo(path).suffix() == QLatin1String("ofd") ? DocumentDetail::tr("OFD Files(*.ofd)")
                                                            : DocumentDetail::tr("PDF Files (*.pdf)");
}

} // namespace

// Chooses the way to save from the bits of the state word. A new or autosaved document goes
// through the file dialog and continues on the chosen file; the others are written in place, in
// the background with progress or blocking without it. Both in-place ways end in handleSaveResult.
void DocumentDetail::save(bool showProgress)
{
    // Either bit alone is enough to return: a second save must not start during the first, and a
    // clean document has nothing to write.
    if (m_state & (Saving | Clean))
        return;
    if (m_state & NewDocument) {
        saveNewDocument();
        return;
    }
    if (m_state & AutoSaved) {
        saveAsWithName(filePath());
        return;
    }

    // Taken before setSaving, so that a failed save puts back a word without the mark of the
    // running save.
    const quint32 previousState = m_state;
    setSaving(true);
    updateCleanState();
    emit savingStarted();

    // Set before the write, so the file carries the date of this save.
    if (const PdfAutoPtr<nsKestrum::IPDFDocInfo>& info = m_session->docInfo())
        info->SetModDate(toPdfByteString(currentPdfDateString()).get());

    // The work lambda holds its own copy of this pointer, which keeps the progress object alive
    // after save() has returned in the background case.
    const PdfAutoPtr<PDFProgress> progress(new PDFProgress(nullptr));
    if (showProgress) {
        connect(progress.get(), &PDFProgress::progressChangedWithRange, this,
                [this](float position, float minimum, float maximum) {
                    emit progressChanged(tr("正在保存文档..."), position, minimum, maximum);
                });
    }

    auto work = [this, progress]() { return m_session->saveInPlace(progress.get()); };
    if (showProgress) {
        async<int>(work, [this, previousState](int result) { handleSaveResult(result, previousState); },
                   DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
        return;
    }
    // Tells a refused call from a failed write: the result lambda sets it only when the worker has
    // run the job. Without the check after the call, a refused save would leave the document
    // marked as saving, and each later save() would return at once.
    bool handled = false;
    DocumentWorker::instance()->sync<int>(work, [this, previousState, &handled](int result) {
        handled = true;
        handleSaveResult(result, previousState);
    });
    if (!handled) // the blocking call was refused
        handleSaveResult(SaveFailed, previousState);
}

// The end of an in-place save. On failure the earlier state word comes back and the undo stack is
// kept, so the user can try again; on success the document is clean and the stack starts anew.
// savingFinished is emitted either way, savedNotify only on success.
void DocumentDetail::handleSaveResult(int result, quint32 previousState)
{
    emit progressFinished();
    if (result != Saved) {
        m_state = previousState;
        updateCleanState();
        m_session->showFailure(result == FileInUse ? tr("文件被其他应用程序占用，保存失败") : tr("保存失败"));
        emit savingFinished();
        return;
    }
    // Assigns the whole word, so the saving mark and all other flags go with it.
    m_state = Clean;
    updateCleanState();
    resetUndoStack();
    emit savedNotify();
    emit savingFinished();
}

void DocumentDetail::saveAs()
{
    if (m_state & NewDocument) {
        saveNewDocument();
        return;
    }
    if (m_state & Saving)
        return;
    const QString target =
        m_session->chooseSaveTarget(dialogFolder(), tr("OFD Files (*.ofd);;PDF Files (*.pdf)"));
    if (target.isEmpty())
        return;
    // Checked before the state changes, so a refused target needs nothing undone.
    if (!m_session->mayWriteTo(target)) {
        m_session->showFailure(tr("文档已经打开了"));
        return;
    }

    const PdfAutoPtr<PDFProgress> progress(new PDFProgress(nullptr));
    connect(progress.get(), &PDFProgress::rangeNotify, this,
            [](float minimum, float maximum) { qDebug() << "save as range" << minimum << maximum; });
    connect(progress.get(), &PDFProgress::progressChanged, this,
            [](float position) { qDebug() << "save as progress" << position; });

    // Commands pushed now would be lost when the document continues on the target.
    setSaving(true);
    updateCleanState();
    emit savingStarted();
    // Read now because filePath() names the target once the document has been reopened there, and
    // savedAsNotify needs both paths.
    const QString oldPath = filePath();
    async<bool>([this, target, progress]() { return m_session->writeTo(target, progress.get()); },
                [this, target, oldPath](bool written) {
                    // A failed reopen has shown why and left the document on its old file, unsaved.
                    if (!written || !reopenDocument(target, false)) {
                        setSaving(false);
                        updateCleanState();
                        if (!written)
                            m_session->showFailure(tr("保存失败"));
                        emit savingFinished();
                        return;
                    }
                    // The state needs no change here: a successful reopen has already assigned
                    // Clean, which also ends the saving mark.
                    resetUndoStack();
                    emit savedAsNotify(oldPath, target);
                    emit savingFinished();
                },
                DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}

// Writes to a given path and waits, with no dialog and no saving signals. Unlike
// saveToChosenTarget it does not reopen the document on that path. On failure the state word and
// undo stack are left alone.
void DocumentDetail::syncSaveAs(const QString& path)
{
    if (!m_session->writeToAndWait(path)) {
        m_session->showFailure(tr("保存失败"));
        return;
    }
    m_state = Clean;
    updateCleanState();
    resetUndoStack();
}

// The document is written to the chosen target in the target's format and continues there;
// on failure it stays as it was, on its own file.
bool DocumentDetail::saveToChosenTarget(const QString& target, quint32 previousState)
{
    if (!m_session->mayWriteTo(target)) {
        m_session->showFailure(tr("文档已经打开了"));
        return false;
    }
    if (!m_session->writeToAndWait(target)) {
        m_session->showFailure(tr("保存失败"));
        return false;
    }
    const QString oldPath = filePath();
    if (!reopenDocument(target, false)) {
        m_state = previousState;
        updateCleanState();
        return false;
    }
    resetUndoStack();
    emit savedAsNotify(oldPath, target);
    return true;
}

// Only the file name of the suggestion is used: "/tmp/x/a.ofd" proposes "a.ofd" in the dialog
// folder, with the OFD filter chosen by its suffix.
void DocumentDetail::saveAsWithName(const QString& suggestedPath)
{
    const QString target = m_session->chooseSaveTarget(
        QDir(dialogFolder()).filePath(QFileInfo(suggestedPath).fileName()), filterFor(suggestedPath));
    if (target.isEmpty())
        return;
    saveToChosenTarget(target, m_state);
}

// The blank file in the new-document folder goes with the files the document leaves.
bool DocumentDetail::saveNewDocument()
{
    const QString target =
        m_session->chooseSaveTarget(QDir(dialogFolder()).filePath(fileName()), filterFor(filePath()));
    // A cancelled dialog counts as true. False is kept for a target that was chosen but could not
    // be written or reopened, so true does not prove that the document was saved.
    if (target.isEmpty())
        return true;
    return saveToChosenTarget(target, m_state);
}

// Writes in place and only reports the outcome: the state word, the undo stack and the saving
// signals are untouched, so the document stays as dirty as it was.
bool DocumentDetail::saveOriginOFD()
{
    // Starts as a failure, so a call the worker refuses also returns false.
    int result = SaveFailed;
    DocumentWorker::instance()->sync<int>([this]() { return m_session->saveInPlace(nullptr); },
                                          [&result](int saved) { result = saved; });
    return result == Saved;
}
