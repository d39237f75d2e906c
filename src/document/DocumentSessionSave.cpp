// The engine side of a document: the one save pipeline and new blank documents.
#include "document/DocumentSession.h"

#include "app/AppPreference.h"
#include "app/Application.h"
#include "app/FileUtils.h"
#include "document/DocumentNames.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "document/StagedFile.h"

#include <spdlog/spdlog.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRectF>

#include <cerrno>

using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDSignatureService;
using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFFactory;
using nsKestrum::IPDFProgress;
using nsKestrum::IPDFSecurity;
using nsKestrum::IPDFStream;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

namespace {

enum WriteFormat {
    OwnFormat,
    OfdFormat,
    OfdUnderNewName, // OFD into another file than the one saved in place to
    PdfFormat,
};

const QString kProducer = QStringLiteral("Quorvel OFD");
const QString kCreatorVersion = QStringLiteral("2.0.40");

// The first "<name>-<n><suffix>" of the new-document folder that is not taken.
QString freeBlankPath(const QString& name, const QString& suffix)
{
    for (int n = 1;; ++n) {
        const QString path = newCreateTempDir(name + QLatin1Char('-') + QString::number(n) + suffix);
        if (!QFileInfo::exists(path))
            return path;
    }
}

DocumentSession::StagedOutputHook& stagedOutputHook()
{
    static DocumentSession::StagedOutputHook hook;
    return hook;
}

// The MD5 digest of all the stream holds (as fileMd5 gives it for a file); empty when it cannot
// be read whole.
QByteArray streamMd5(IPDFStream* stream)
{
    const int64_t size = stream->GetSize();
    if (size < 0 || stream->Seek(0, 0) != 0)
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    int64_t done = 0;
    while (done < size) {
        const uint64_t read = stream->Read(chunk.data(), uint64_t(qMin<int64_t>(chunk.size(), size - done)));
        if (read == 0)
            return QByteArray();
        hash.addData(chunk.constData(), int(read));
        done += int64_t(read);
    }
    return hash.result();
}

} // namespace

void DocumentSession::setStagedOutputHook(StagedOutputHook hook)
{
    stagedOutputHook() = std::move(hook);
}

// Worker thread. Whether the engine opens what stream holds as a document, with the password
// the session's file was opened with, as the open sequence judges it; with signId > 0, *unsealed
// gets why that signature does not verify there (empty when it does).
bool DocumentSession::opensAgain(IPDFStream* stream, int signId, QString* unsealed) const
{
    AppServices* services = AppServices::current();
    const PdfAutoPtr<IPDFFactory> factory = services ? services->pdfFactory() : nullptr;
    const PdfAutoPtr<IPDFDocument> document(factory ? factory->CreateDocument() : nullptr);
    if (!document || stream->Seek(0, 0) != 0)
        return false;
    const QByteArray password = m_password.toUtf8();
    const int result = document->Open(stream, password.constData(), password.size());
    bool opened = result == OpenSuccess;
    if (opened && PdfAutoPtr<IPDFSecurity>(document->GetPdfSecurity())) {
        // A PDF whose page tree cannot be read is damaged.
        const PdfAutoPtr<IPDFDocPages> pages(document->GetPages());
        opened = pages && pages->GetCount() > 0;
    }
    if (opened && signId > 0 && unsealed)
        *unsealed = signatureFailure(document, signId);
    document->Close();
    if (!opened)
        spdlog::warn("The written file does not open again (result {}); the target is left as it was.", result);
    return opened;
}

// Worker thread. Why the signature does not verify in the document opened again (in the body the
// session shows); empty when it does.
QString DocumentSession::signatureFailure(const PdfAutoPtr<IPDFDocument>& document, int signId) const
{
    PdfAutoPtr<IPDFDocument> shown = document;
    if (!m_bodyName.isEmpty()) {
        const PdfAutoPtr<IOFDDocBody> body = DocumentNames::bodyNamed(document.get(), m_bodyName);
        shown.reset(body ? body->GetDocument() : nullptr);
    }
    const PdfAutoPtr<IOFDSignatureService> signatures(shown ? shown->GetSignatureService() : nullptr);
    if (!signatures)
        return tr("验证失败");
    if (signatures->Verify(false, signId))
        return QString();
    const QString why = toQString(PdfAutoPtr<IPDFWideString>(signatures->GetVerifyError(signId)));
    return why.isEmpty() ? tr("验证失败") : why;
}

// Worker thread. The engine only ever writes into a fresh staged file; the target changes
// only once the whole document is written and on disk, and opens again.
bool DocumentSession::writeStaged(StagedFile& staged, int format, IPDFProgress* progress, int* error, int signId,
                                  QString* unsealed, QByteArray* digest) const
{
    if (error)
        *error = staged.error();
    if (!m_document)
        return false;
    const PdfAutoPtr<PDFFileStream> stream = staged.stream();
    if (!stream)
        return false;
    bool written = false;
    switch (format) {
    case OfdFormat:
        written = m_document->SaveAsOfd(stream.get(), 0, progress);
        break;
    case OfdUnderNewName:
        written = m_document->SaveAsOfd(stream.get(), IPDFDocument::SaveUnderNewName, progress);
        break;
    case PdfFormat:
        written = m_document->SaveAsPdf(stream.get(), 0, progress);
        break;
    default:
        written = m_document->Save(stream.get(), progress);
        break;
    }
    // A conversion that would have left part of a page out fails by that cause: a part the
    // package holds more than one entry of, or size. A write that would have lost a part of the
    // package by its name, by that.
    const bool tooLarge = !written && format != OwnFormat && m_document->IsTooLargeToConvert();
    const bool ambiguous = tooLarge && !toQString(m_document->GetAmbiguousPart()).isEmpty();
    const bool nameLost = !written && m_document->IsNameLostOnSave();
    // A write that stored less than it was given fails the save by its own cause (a full disk),
    // whatever the engine answered.
    written = written && stream->Flush() && stream->writeError() == 0;
    if (written && stagedOutputHook())
        stagedOutputHook()(stream.get());
    QString failure;
    if (written && !opensAgain(stream.get(), signId, &failure)) {
        stream->close();
        if (error)
            *error = UnreadableOutput;
        return false;
    }
    if (!failure.isEmpty()) {
        spdlog::warn("The signature just made does not verify in the written file; the target is left as it was.");
        stream->close();
        if (unsealed)
            *unsealed = failure;
        return false;
    }
    // The bytes that take the target's place, as they are before another program can reach them.
    if (written && digest)
        *digest = streamMd5(stream.get());
    stream->close();
    written = written && staged.commit();
    if (!written && error)
        *error = nameLost    ? int(PartNameLost)
               : ambiguous ? int(AmbiguousToConvert)
               : tooLarge  ? int(TooLargeToConvert)
               : stream->writeError() ? stream->writeError()
                                      : staged.error();
    return written;
}

// A save may only go over a file that still holds the bytes the session last read or wrote
// there: an update follows those bytes, and a whole rewrite would drop what another writer put
// there, older bytes written back among them.
bool DocumentSession::fileChangedOnDisk() const
{
    return storedFile().changedOnDisk();
}

DocumentSession::StoredFile DocumentSession::storedFile() const
{
    if (!m_files)
        return {};
    return {m_path, m_password, m_bodyName, m_files->path, m_files->stamp, m_files->savedDigest,
            m_files->workingStream ? m_files->workingCopyPath : QString()};
}

bool DocumentSession::StoredFile::changedOnDisk() const
{
    if (DiskStamp::of(filePath) == stamp)
        return false;
    // After a save, the bytes it wrote; before, those the working copy kept from the open.
    QByteArray last = savedDigest;
    if (last.isEmpty() && !openedCopy.isEmpty())
        last = fileMd5(openedCopy);
    return last.isEmpty() || fileMd5(filePath) != last;
}

void DocumentSession::checkSignatureOnSave(int signId)
{
    if (signId > 0)
        m_signedSinceWritten = true;
    m_signatureToCheck = signId;
    m_sealFailure.clear();
}

// The document is written once, into a file staged beside the user's file that takes its place
// when complete. The working copy keeps the bytes the engine document was opened on.
int DocumentSession::saveInPlace(IPDFProgress* progress, int* error)
{
    if (error)
        *error = 0;
    // Asked for this save only.
    const int signId = m_signatureToCheck;
    m_signatureToCheck = 0;
    m_sealFailure.clear();
    if (!m_files || !m_document || !m_files->openedStream()) {
        qWarning() << "Save Failed";
        return SaveFailed;
    }
    // A damaged file keeps its bytes: the document goes to another file only.
    if (m_document->IsDamaged())
        return SaveDamaged;
    // What the package held went on in another file: the old one does not get it too.
    if (!m_files->movedTo.isEmpty()) {
        if (error)
            *error = MovedAway;
        return SaveFailed;
    }
    const bool direct = !m_files->workingStream;
    if (!direct && !QFileInfo(m_files->path).isFile())
        return FileInUse;
    // Whole rewrites too (OFD): another writer's bytes are not silently written over.
    if (fileChangedOnDisk()) {
        spdlog::warn("The file was changed on disk since it was opened; it is not written over.");
        return FileInUse;
    }
    const int format = SaveTargetChooser::isOfdTarget(m_files->path) ? OfdFormat : OwnFormat;
    StagedFile staged(m_files->path);
    int cause = staged.error();
    QByteArray digest;
    if (!staged.isValid() || !writeStaged(staged, format, progress, &cause, signId, &m_sealFailure, &digest)) {
        spdlog::warn("文件保存失败");
        if (cause == UnreadableOutput)
            return SaveUnreadable;
        if (error)
            *error = cause;
        return SaveFailed;
    }
    m_signedSinceWritten = false;
    m_files->stamp = DiskStamp::of(m_files->path);
    // Bytes that could not be read back match no file: any later change of the stamp counts.
    m_files->savedDigest = digest.isEmpty() ? QByteArrayLiteral("unread") : digest;
    if (direct)
        return Saved;
    if (m_files->source)
        m_files->source->close();
    openSourceStream();
    return Saved;
}

bool DocumentSession::mayWriteTo(const QString& target) const
{
    return FileClaim::sameFile(target, m_path) || !FileClaim::isClaimed(target);
}

bool DocumentSession::writeTo(const QString& target, IPDFProgress* progress, int* error, bool underNewName)
{
    if (error)
        *error = 0;
    // A signing that saves to another file checks its seal there too.
    const int signId = m_signatureToCheck;
    m_signatureToCheck = 0;
    m_sealFailure.clear();
    if (target.isEmpty() || !mayWriteTo(target))
        return false;
    if (m_document && m_document->IsDamaged() && FileClaim::sameFile(target, m_path)) {
        if (error)
            *error = DamagedTarget;
        return false;
    }
    if (isMovedAway() && FileClaim::sameFile(target, m_path)) {
        if (error)
            *error = MovedAway;
        return false;
    }
    // A PDF signed since its file was written is written as in place, its earlier bytes kept
    // (what earlier signatures cover) and the update after them.
    int format = !SaveTargetChooser::isOfdTarget(target) ? PdfFormat : underNewName ? OfdUnderNewName : OfdFormat;
    if ((signId > 0 || m_signedSinceWritten) && format == PdfFormat && m_type == PdfDocument)
        format = OwnFormat;
    StagedFile staged(target);
    return writeStaged(staged, format, progress, error, signId, &m_sealFailure);
}

bool DocumentSession::writeToAndWait(const QString& target, int* error, bool underNewName)
{
    bool written = false;
    int cause = 0;
    DocumentWorker::instance()->sync<bool>(
        [this, &target, &cause, underNewName]() { return writeTo(target, nullptr, &cause, underNewName); },
        [&written](bool result) { written = result; });
    if (error)
        *error = cause;
    return written;
}

QString DocumentSession::writeFailureMessage(int error, const QString& target)
{
    switch (error) {
    case EACCES:
    case EPERM:
    {
        const QFileInfo file(target);
        return file.isFile() && !file.isWritable() ? tr("文件没有写入权限，保存失败")
                                                   : tr("文件夹没有写入权限，保存失败");
    }
    case EROFS: // the whole mount, whatever the file's own mode
        return tr("文件夹没有写入权限，保存失败");
    case ENOSPC:
    case EDQUOT:
        return tr("磁盘空间不足，保存失败");
    case ENOENT:
    case ENOTDIR:
        return tr("文件夹不存在，保存失败");
    case UnreadableOutput:
        return unreadableMessage();
    case DamagedTarget:
        return damagedSaveMessage();
    case MovedAway:
        return tr("文档包已另存为其他文件，不能再保存到原文件，请另存为新文件");
    case TooLargeToConvert:
        return tr("文档过大，无法完整转换，保存失败");
    case AmbiguousToConvert:
        return tr("文档包中有多个条目可读作同一名称，无法确定应使用哪一个，无法完整转换，保存失败");
    case PartNameLost:
        return tr("保存失败：文档包中有文件保存后将无法再按文档所用的名称找到，原文件未被改动");
    default:
        return tr("保存失败");
    }
}

QString DocumentSession::unreadableMessage()
{
    return tr("保存失败：写出的文件无法再次打开，原文件未被改动");
}

bool DocumentSession::createBlank(int kind, const BlankFileSetting& setting)
{
    AppServices* services = AppServices::current();
    const PdfAutoPtr<IPDFFactory> factory = services ? services->pdfFactory() : nullptr;
    const PdfAutoPtr<IPDFDocument> document(factory ? factory->CreateDocument() : nullptr);
    if (!document)
        return false;

    const QString path = freeBlankPath(setting.fileName, kind == 0 ? QStringLiteral(".ofd") : QStringLiteral(".pdf"));
    m_path = path;
    m_type = kind == 0 ? OfdDocument : PdfDocument;
    if (!document->InitNew())
        return false;
    setDocument(document);

    QSize size = setting.pageSize.sizePixels(72);
    if (setting.orientation == 1)
        size.transpose();
    const nsKestrum::PdfRectF box = toPdfRect(QRectF(0, 0, size.width(), size.height()));
    for (int i = 0; m_pages && i < setting.pageCount; ++i) {
        const PdfAutoPtr<IPDFDocPage> page(m_pages->AppendPage());
        if (!page)
            continue;
        page->SetCropBox(box);
        page->SetMediaBox(box);
    }
    if (m_info) {
        m_info->SetAuthor(toPdfWideString(qEnvironmentVariable("USER")).get());
        m_info->SetCreationDate(toPdfByteString(currentPdfDateString()).get());
        m_info->SetProducer(toPdfWideString(kProducer).get());
        m_info->SetCreator(toPdfWideString(kProducer).get());
        m_info->SetCreatorVersion(toPdfWideString(kCreatorVersion).get());
    }

    // Written at once and opened again from the file, like any document opened from a file.
    int error = 0;
    if (!writeToAndWait(path, &error))
        showFailure(writeFailureMessage(error, path));
    const bool closed = document->Close();
    setDocument(nullptr);
    if (!closed || !openDirect(path, QString())) {
        QFile::remove(path);
        return false;
    }
    m_files->removeOnClose = path;
    return true;
}
