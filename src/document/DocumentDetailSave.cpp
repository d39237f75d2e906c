// Saving a document in place and under a new name.
#include "document/DocumentDetail.h"

#include "app/ShadowDocManager.h"
#include "document/PDFProgress.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "document/StagedFile.h"
#include "widgets/MessageBoxes.h"
#include "window/WindowContext.h"

#include <spdlog/spdlog.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

using nsKestrum::IPDFProgress;
using nsKestrum::IPDFStream;
using nsKestrum::PdfAutoPtr;

namespace {

QString filterFor(const QString& path)
{
    return QFileInfo(path).suffix() == QLatin1String("ofd") ? DocumentDetail::tr("OFD Files(*.ofd)")
                                                            : DocumentDetail::tr("PDF Files (*.pdf)");
}

} // namespace

void DocumentDetail::save(bool showProgress)
{
    if (m_state & (Saving | Clean))
        return;
    if (m_state & NewDocument) {
        saveNewDocument();
        return;
    }
    if (m_state & AutoSaved) {
        saveAsWithName(m_filePath);
        return;
    }

    const quint32 previousState = m_state;
    m_state |= Saving;
    updateCleanState();

    // Set before the write, so the file carries the date of this save.
    if (m_docInfo)
        m_docInfo->SetModDate(toPdfByteString(currentPdfDateString()).get());

    const PdfAutoPtr<PDFProgress> progress(new PDFProgress(nullptr));
    if (showProgress) {
        connect(progress.get(), &PDFProgress::progressChangedWithRange, this,
                [this](float position, float minimum, float maximum) {
                    if (m_windowContext)
                        m_windowContext->showProgress(tr("正在保存文档..."), position, minimum, maximum);
                });
    }

    auto work = [this, progress]() { return saveInPlace(progress.get()); };
    if (showProgress) {
        async<int>(work, [this, previousState](int result) { handleSaveResult(result, previousState); },
                   DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
        return;
    }
    bool handled = false;
    DocumentWorker::instance()->sync<int>(work, [this, previousState, &handled](int result) {
        handled = true;
        handleSaveResult(result, previousState);
    });
    if (!handled) // the blocking call was refused
        handleSaveResult(SaveFailed, previousState);
}

// Worker thread.
int DocumentDetail::saveInPlace(IPDFProgress* progress)
{
    PdfAutoPtr<PDFFileStream> stream = m_shadowStream;
    const bool direct = !stream;
    if (direct)
        stream = m_sourceStream;
    if (!stream || !m_pdfDocument) {
        qWarning() << "Save Failed";
        return SaveFailed;
    }

    bool written = false;
    if (SaveTargetChooser::isOfdTarget(m_filePath)) {
        written = writeDocumentInto(stream.get(), true, progress);
    } else {
        // The engine writes the whole file from its start and cuts the stream to that length.
        written = m_pdfDocument->Save(stream.get(), progress);
    }
    if (!written)
        return SaveFailed;
    if (direct)
        return Saved;

    if (m_sourceStream)
        m_sourceStream->close();
    switch (ShadowDocManager::instance()->writeBack(m_filePath)) {
    case ShadowDocManager::Success:
        openSourceStream();
        return Saved;
    case ShadowDocManager::OriginNotRemovable:
        return FileInUse;
    default:
        spdlog::warn("文件保存失败");
        return SaveFailed;
    }
}

void DocumentDetail::handleSaveResult(int result, quint32 previousState)
{
    if (m_windowContext)
        m_windowContext->hideProgress();
    if (result != Saved) {
        m_state = previousState;
        updateCleanState();
        TipMessageBox::information(result == FileInUse ? tr("文件被其他应用程序占用，保存失败") : tr("保存失败"));
        return;
    }
    m_state = Clean;
    updateCleanState();
    resetUndoStack();
    emit savedNotify();
}

// Worker thread. The whole document as OFD or PDF, from the stream's start.
bool DocumentDetail::writeDocumentInto(IPDFStream* stream, bool ofd, IPDFProgress* progress)
{
    if (!stream || !m_pdfDocument || !stream->SetSize(0))
        return false;
    const bool written =
        ofd ? m_pdfDocument->SaveAsOfd(stream, 0, progress) : m_pdfDocument->SaveAsPdf(stream, 0, progress);
    return written && stream->Flush();
}

// Worker thread. A file at path is replaced only once the whole document was written.
bool DocumentDetail::writeDocumentTo(const QString& path, IPDFProgress* progress)
{
    StagedFile staged(path);
    if (staged.path().isEmpty())
        return false;
    PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(staged.path());
    if (!stream->open(QIODevice::ReadWrite))
        return false;
    const bool written = writeDocumentInto(stream.get(), SaveTargetChooser::isOfdTarget(path), progress);
    stream->close();
    return written && staged.commit();
}

void DocumentDetail::saveAs()
{
    if (m_state & NewDocument) {
        saveNewDocument();
        return;
    }
    if (m_state & Saving)
        return;
    const QString target = SaveTargetChooser::choose(QFileInfo(m_filePath).absolutePath(),
                                                     tr("OFD Files (*.ofd);;PDF Files (*.pdf)"));
    if (target.isEmpty())
        return;

    const PdfAutoPtr<PDFProgress> progress(new PDFProgress(nullptr));
    connect(progress.get(), &PDFProgress::rangeNotify, this,
            [](float minimum, float maximum) { qDebug() << "save as range" << minimum << maximum; });
    connect(progress.get(), &PDFProgress::progressChanged, this,
            [](float position) { qDebug() << "save as progress" << position; });

    // Commands pushed now would be lost when the document continues on the target.
    m_state |= Saving;
    updateCleanState();

    // The document continues on the target's working copy; when the target is the document's
    // own file that copy is the one in use, and it gets the new content too.
    const bool ownFile = target == m_filePath;
    async<bool>(
        [this, target, progress, ownFile]() {
            if (!writeDocumentTo(target, progress.get()))
                return false;
            if (ownFile && m_shadowStream)
                writeDocumentInto(m_shadowStream.get(), SaveTargetChooser::isOfdTarget(target), nullptr);
            return true;
        },
        [this, target](bool written) {
            if (!written) {
                m_state &= ~quint32(Saving);
                updateCleanState();
                TipMessageBox::information(tr("保存失败"));
                return;
            }
            // A failed reopen has shown why and left the document on its old file, unsaved.
            if (!reopenDocument(target, false)) {
                m_state &= ~quint32(Saving);
                updateCleanState();
                return;
            }
            resetUndoStack();
        },
        DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}

void DocumentDetail::syncSaveAs(const QString& path)
{
    bool written = false;
    DocumentWorker::instance()->sync<bool>([this, path]() { return writeDocumentTo(path, nullptr); },
                                           [&written](bool result) { written = result; });
    if (!written) {
        TipMessageBox::information(tr("保存失败"));
        return;
    }
    m_state = Clean;
    updateCleanState();
    resetUndoStack();
}

// The document was written to its file: the working copy made at its opening no longer
// matches it, and the engine document is closed before the file is copied.
void DocumentDetail::releaseSavedFile()
{
    if (m_pdfDocument)
        m_pdfDocument->Close();
    ShadowDocManager::instance()->removeShadowDocument(m_filePath);
}

// The document's file holds the saved document; it is copied to target and the document
// continues there. On failure the document continues on its own file with previousState.
bool DocumentDetail::moveSavedFileTo(const QString& target, quint32 previousState)
{
    bool copied = target == m_filePath;
    if (!copied) {
        StagedFile staged(target);
        copied = staged.copyFrom(m_filePath) && staged.commit();
    }
    if (copied && reopenDocument(target, false))
        return true;
    if (!copied)
        TipMessageBox::information(tr("保存失败"));
    reopenDocument(m_filePath, false);
    m_state = previousState;
    updateCleanState();
    return false;
}

void DocumentDetail::saveAsWithName(const QString& suggestedPath)
{
    const QString target = SaveTargetChooser::choose(QFileInfo(suggestedPath).fileName(), filterFor(suggestedPath));
    if (target.isEmpty())
        return;

    const quint32 previousState = m_state;
    syncSaveAs(m_filePath);
    if (!(m_state & Clean))
        return;
    releaseSavedFile();

    const QString oldPath = m_filePath;
    if (!moveSavedFileTo(target, previousState))
        return;
    emit savedAsNotify(oldPath, target);
}

bool DocumentDetail::saveNewDocument()
{
    const QString target =
        SaveTargetChooser::choose(QFileInfo(m_blankDocumentPath).fileName(), filterFor(m_blankDocumentPath));
    if (target.isEmpty())
        return true;

    const quint32 previousState = m_state;
    syncSaveAs(m_filePath);
    if (!(m_state & Clean))
        return false;
    if (m_sourceStream)
        m_sourceStream->close();
    if (m_shadowStream)
        m_shadowStream->close();
    releaseSavedFile();

    const QString oldPath = m_filePath;
    if (!moveSavedFileTo(target, previousState))
        return false;
    if (oldPath != target && !QFile::remove(oldPath))
        qWarning() << tr("临时文件清理失败!");
    // The name is free again for the next blank document, whose file must outlive this one.
    m_blankDocumentPath.clear();
    resetUndoStack();
    return true;
}

bool DocumentDetail::saveOriginOFD()
{
    if (!m_shadowStream || !m_pdfDocument)
        return false;
    int result = SaveFailed;
    DocumentWorker::instance()->sync<int>(
        [this]() {
            if (!m_shadowStream->SetSize(0) || !m_pdfDocument->Save(m_shadowStream.get(), nullptr))
                return int(SaveFailed);
            if (m_sourceStream)
                m_sourceStream->close();
            const int copy = ShadowDocManager::instance()->writeBack(m_filePath);
            if (copy == ShadowDocManager::Success)
                openSourceStream();
            return copy;
        },
        [&result](int copy) { result = copy; });
    return result == ShadowDocManager::Success;
}
