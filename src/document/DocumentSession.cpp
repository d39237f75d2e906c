// The engine side of a document: its state and the one open sequence.
#include "document/DocumentSession.h"

#include "app/Application.h"
#include "app/RunMeasure.h"
#include "document/DocumentNames.h"
#include "document/DocumentPrompts.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "document/ShadowDocManager.h"
#include "document/StagedFile.h"
#include "document/TaskGuard.h"

#include <spdlog/spdlog.h>

#include <QFileInfo>
#include <QPointer>

#include <vector>

using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDEncryptionInfo;
using nsKestrum::IOFDSecurity;
using nsKestrum::IOFDSignatureService;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFFactory;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::IPDFStream;
using nsKestrum::PdfAutoPtr;

// One open to be attempted: the path, the password to try and the claim held while it runs.
struct DocumentSession::Request {
    // Passed by reference through attempt and resolve; a retry runs on this same object, so what
    // resolve changes here is what the next attempt uses.
    QString path;
    QString password;
    // The password was given, so a refusal means it was wrong.
    bool passwordGiven = false;
    // The file itself read-write, without a working copy.
    bool direct = false;
    // attempt copies it into the files it makes, so an opened document goes on holding the claim
    // after the request has dropped its own share.
    std::shared_ptr<FileClaim> claim;
};

// What one attempt made; the session takes the files only when the engine opened them.
struct DocumentSession::Attempt {
    // Starts as a failure, so each early return in attempt reports OpenFailed unless it sets a
    // more exact result first.
    int result = OpenFailed;
    // Set on failed attempts too: resolve reads the type and the engine document from it when a
    // password is missing.
    std::shared_ptr<DocumentFiles> files;
};

namespace {

PdfAutoPtr<IPDFFactory> engineFactory()
{
    // Null when there are no services; attempt then gets no engine document and ends with
    // OpenFailed.
    AppServices* services = AppServices::current();
    return services ? services->pdfFactory() : PdfAutoPtr<IPDFFactory>();
}

int openEngineDocument(const PdfAutoPtr<IPDFDocument>& document, IPDFStream* stream, const QString& password)
{
    // Kept in a local because Open gets a bare pointer into it, which must stay valid for the
    // whole call. The size is in UTF-8 bytes, not characters: "é1" passes 3.
    const QByteArray bytes = password.toUtf8();
    return document->Open(stream, bytes.constData(), bytes.size());
}

int pageCountOf(const PdfAutoPtr<IPDFDocument>& document)
{
    // No page collection counts as 0 pages, which attempt takes as a damaged file when the type is
    // PDF.
    const PdfAutoPtr<IPDFDocPages> pages(document->GetPages());
    return pages ? pages->GetCount() : 0;
}

} // namespace

QByteArray DocumentSession::ofdUserName()
{
    // decryptOfd passes this name with each password it tries.
    return QByteArrayLiteral("LV");
}

// The guard is shared with queued attempts, so its mutex and alive flag still exist when a task
// runs after the session has gone.
DocumentSession::DocumentSession(QObject* parent) : QObject(parent), m_guard(std::make_shared<TaskGuard>()) {}

DocumentSession::~DocumentSession()
{
    // A task holds the guard's mutex while it attempts an open and gives up when alive is false,
    // so the guard has to be closed before the members go.
    m_guard->close();
}

DocumentPrompts* DocumentSession::prompts() const
{
    // Can still be null when the fallback is; the callers that use it directly check for that.
    return m_prompts ? m_prompts : DocumentPrompts::fallback();
}

bool DocumentSession::askPassword(const QString& title, bool wrong, QString* password) const
{
    // With nobody to ask, the answer is false, which callers handle like a cancelled prompt.
    DocumentPrompts* asker = prompts();
    return asker && asker->askPassword(title, wrong, password);
}

void DocumentSession::showFailure(const QString& message) const
{
    if (DocumentPrompts* asker = prompts())
        asker->showFailure(message);
}

QString DocumentSession::chooseSaveTarget(const QString& startPath, const QString& filter) const
{
    return SaveTargetChooser::choose(prompts(), startPath, filter);
}

QString DocumentSession::openFailureMessage(int result, const QString& path)
{
    // Both values go into one arg call on purpose: chained calls would also replace a "%2" that is
    // part of the path. Results without a case, OpenSuccess among them, give an empty string,
    // which callers read as nothing to show.
    switch (result) {
    case OpenFailed:
        return tr("文件打开失败：%1\n%2").arg(path, openFailureReason(path));
    case OpenFormatError:
        return tr("文件打开失败：%1\n%2").arg(path, tr("文件已损坏或不是PDF/OFD文件"));
    case OpenPasswordRequired:
        return tr("文件打开失败：%1\n%2").arg(path, tr("缺少密码或密码错误"));
    case OpenUnsupportedSecurity:
        return tr("文件打开失败：%1\n%2").arg(path, tr("文档加密类型不支持"));
    case OpenTooLarge:
        return tr("文件打开失败：%1\n%2").arg(path, tr("文件过大，无法打开"));
    default:
        return QString();
    }
}

QString DocumentSession::damagedSaveMessage()
{
    return tr("文件已损坏，不能覆盖保存，请另存为新文件");
}

QString DocumentSession::openFailureReason(const QString& path)
{
    // Looks at the disk after the failure, so it describes the file as it is now. Existence is
    // tested first because a missing file is also not readable; the last text is left for a file
    // that looks fine here but still could not be read.
    const QFileInfo file(path);
    if (!file.exists())
        return tr("文件不存在");
    if (file.isDir())
        return tr("该路径是文件夹，不是文件");
    if (!file.isReadable())
        return tr("没有读取该文件的权限");
    return tr("无法读取文件");
}

int DocumentSession::fileFormat(const QString& path, IPDFStream* stream)
{
    // The suffix picks the format, in any letter case: "a.Ofd" becomes "OFD". OFD content is
    // checked as well, while a PDF is accepted by suffix alone and left for the engine to refuse.
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("OFD")) {
        unsigned char head[4] = {};
        const uint64_t read = stream->Read(head, sizeof(head));
        // Rewound before the length check, so the stream is back at its start for its next reader
        // whatever the outcome.
        stream->Seek(0, 0);
        // Fewer than 4 bytes cannot hold either signature, so an empty or cut-off file is refused
        // here.
        if (read < sizeof(head))
            return -1;
        // An OFD file is a ZIP package: a local file header or an empty archive's end record.
        const bool zip = head[0] == 0x50 && head[1] == 0x4B
            && ((head[2] == 0x03 && head[3] == 0x04) || (head[2] == 0x05 && head[3] == 0x06));
        return zip ? OfdDocument : -1;
    }
    if (suffix == QLatin1String("PDF"))
        return PdfDocument;
    return -1;
}

bool DocumentSession::checkFileFormat(const QString& path, IPDFStream* stream)
{
    // On failure the session and its files keep the type they had; on success both are set, so
    // they stay equal.
    const int type = fileFormat(path, stream);
    if (type < 0)
        return false;
    m_type = type;
    if (m_files)
        m_files->type = type;
    return true;
}

// Any thread. Source stream and format check, working copy and its stream (unless direct),
// and the engine document opened on them.
DocumentSession::Attempt DocumentSession::attempt(const Request& request)
{
    Attempt out;
    // Everything is collected in a new object and no session member is changed, so the document
    // now open stays usable until install takes these files. Letting go of the object drops a
    // failed attempt's streams and engine document.
    auto files = std::make_shared<DocumentFiles>();
    out.files = files;
    files->claim = request.claim;
    files->path = request.path;
    files->password = request.password;

    // Taken before the copy: a change from here on counts as a change on disk.
    files->stamp = DiskStamp::of(request.path);
    // In direct mode there is no working copy, so the file's own stream must allow writing;
    // otherwise it is only read.
    files->source = createPDFFileStream(request.path);
    if (!files->source->open(request.direct ? QIODevice::ReadWrite : QIODevice::ReadOnly))
        return out;
    const int type = fileFormat(request.path, files->source.get());
    if (type < 0) {
        out.result = OpenFormatError;
        return out;
    }
    // Stored before the engine opens anything, because resolve needs it to choose between the PDF
    // and OFD password routes after a refusal.
    files->type = type;
    if (!files->source->IsReadable())
        return out;

    if (!request.direct) {
        ShadowDocManager* shadows = ShadowDocManager::instance();
        // Asked before copyToShadow, since the question is whether an earlier open had already
        // made a copy for this path.
        const bool madeBefore = shadows->isTracked(request.path);
        files->workingCopyPath = shadows->copyToShadow(request.path);
        if (files->workingCopyPath.isEmpty())
            return out;
        // A copy made for an earlier open of the path gets the file's present content; an
        // engine document still reading the old copy keeps reading what it opened.
        if (madeBefore) {
            // commit runs only once the whole file has been copied; if either step fails the
            // attempt ends instead of opening old content.
            StagedFile fresh(files->workingCopyPath);
            if (!fresh.copyFrom(request.path) || !fresh.commit())
                return out;
        }
        files->workingStream = createPDFFileStream(files->workingCopyPath);
        if (!files->workingStream->open(QIODevice::ReadWrite)) {
            spdlog::info("open shadow doc stream failed.");
            return out;
        }
        spdlog::info("open shadow doc stream successfully.");
    }

    const PdfAutoPtr<IPDFFactory> factory = engineFactory();
    files->document = factory ? PdfAutoPtr<IPDFDocument>(factory->CreateDocument()) : nullptr;
    if (!files->document)
        return out;
    if (request.direct) {
        out.result = openEngineDocument(files->document, files->openedStream(), request.password);
    } else {
        RunMeasure measure(QStringLiteral("openShadowFileStreamWithinPassword"), __LINE__,
                           QStringLiteral("Open Document"));
        out.result = openEngineDocument(files->document, files->openedStream(), request.password);
        spdlog::info(out.result == OpenSuccess ? "open shadow doc successfully." : "open shadow doc failed.");
    }
    // A PDF whose page tree could not be read, even repaired, is damaged.
    if (out.result == OpenSuccess && type == PdfDocument && pageCountOf(files->document) <= 0)
        out.result = OpenFormatError;
    return out;
}

// The thread that may prompt. What to do after an attempt: take the files, ask for a password
// and try again, or end (a failure shown when it has a message).
DocumentSession::Outcome DocumentSession::resolve(Attempt& attempt, Request& request)
{
    // Each Retry leaves a changed password in request, so the caller only has to run attempt again
    // with it.
    switch (attempt.result) {
    case OpenSuccess:
        // Must come before the damage check, because install sets m_damaged from the new engine
        // document.
        install(attempt.files);
        // Opened repaired, but what the file lost shows (blank pages) and a save would keep.
        if (!request.direct && m_damaged)
            showFailure(tr("文件已损坏：%1\n%2")
                            .arg(request.path, tr("文件的加密信息或页面内容已无法读取，页面可能显示为空白；"
                                                  "该文件不会被覆盖保存，只能另存为新文件")));
        return Outcome::Opened;
    case OpenPasswordRequired:
        // Direct opens neither ask nor show a failure; the caller gets only the outcome.
        if (request.direct)
            return Outcome::Failed;
        // passwordGiven tells the prompt whether to say the password was wrong. Opened without
        // one, the first prompt gets false; if the typed password is refused, the next attempt
        // ends here again and the prompt gets true.
        if (attempt.files->type == PdfDocument) {
            QString password;
            if (!askPassword(tr("QuorvelOFD"), request.passwordGiven, &password))
                return Outcome::Failed;
            request.password = password;
            request.passwordGiven = true;
            return Outcome::Retry;
        }
        // Works on the engine document of the refused attempt, so attempt.files must still be held
        // at this point.
        if (!decryptOfd(prompts(), attempt.files->document.get()))
            return Outcome::Failed;
        // The engine keeps the key: the package now opens without a password.
        request.password.clear();
        request.passwordGiven = false;
        return Outcome::Retry;
    default:
        if (!request.direct) {
            const QString message = openFailureMessage(attempt.result, request.path);
            if (!message.isEmpty()) {
                // Released first so that the failed open holds no files while the message waits
                // for the user. attempt.files is null from here on, so callers must not read
                // through it after a failure.
                attempt.files.reset();
                showFailure(message);
            }
        }
        return Outcome::Failed;
    }
}

bool DocumentSession::decryptOfd(DocumentPrompts* prompts, IPDFDocument* document, bool* wrong)
{
    // Set to true after the first refused password and never back, so a caller getting false can
    // tell giving up after a wrong password from cancelling at once.
    if (wrong)
        *wrong = false;
    const PdfAutoPtr<IOFDSecurity> security(document ? document->GetOfdSecurity() : nullptr);
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDEncryptionInfo*>> encryptions(
        security ? security->GetEncryptions() : nullptr);
    const PdfAutoPtr<IPDFIterator<IOFDEncryptionInfo*>> it(encryptions ? encryptions->Begin() : nullptr);
    // Only entries still locked are kept. If there are none, the function returns false without
    // asking, as no password could change the refusal.
    std::vector<PdfAutoPtr<IOFDEncryptionInfo>> locked;
    while (it && it->MoveNext()) {
        PdfAutoPtr<IOFDEncryptionInfo> info(it->Current());
        if (info && !info->IsDecrypted())
            locked.push_back(std::move(info));
    }
    if (locked.empty() || !prompts)
        return false;
    const auto userName = toPdfByteString(QString::fromLatin1(ofdUserName()));
    for (bool tried = false;; tried = true) {
        QString password;
        // An empty password counts as cancelling; without that the loop would go on asking.
        if (!prompts->askPassword(tr("请输入文档密码"), tried, &password) || password.isEmpty())
            return false;
        const auto typed = toPdfByteString(password);
        // The same password is tried on each locked entry and the first one it opens is enough;
        // entries after it are not tried.
        for (const PdfAutoPtr<IOFDEncryptionInfo>& info : locked) {
            if (info->Decrypt(userName.get(), typed.get(), 0))
                return true;
        }
        if (wrong)
            *wrong = true;
    }
}

void DocumentSession::install(const std::shared_ptr<DocumentFiles>& files)
{
    // Path, password and type are taken from the files, not from the request's caller, so they
    // match what was really opened, including a password typed at a prompt. The body name is
    // cleared because it belonged to the previous document.
    m_files = files;
    m_path = files->path;
    m_password = files->password;
    m_type = files->type;
    m_bodyName.clear();
    setDocument(files->document);
}

void DocumentSession::setDocument(const PdfAutoPtr<IPDFDocument>& document)
{
    // Document, damage flag, pages and info change together here; a null document clears them all.
    m_document = document;
    m_damaged = document && document->IsDamaged();
    m_pages.reset(document ? document->GetPages() : nullptr);
    m_info.reset(document ? document->GetDocInfo() : nullptr);
}

bool DocumentSession::open(const QString& path, bool readOnly, const QString& password)
{
    // A true return means only that the open was queued. Whether it worked is told later by
    // openFinished.
    if (path.isEmpty())
        return false;
    m_readOnly = readOnly;
    m_path = path;
    m_password = password;
    auto request = std::make_shared<Request>();
    request->path = path;
    request->password = password;
    request->passwordGiven = !password.isEmpty();
    // Claimed before queueing, so the claim also covers the time the request waits behind other
    // work.
    request->claim = std::make_shared<FileClaim>(path);
    queueAttempt(request);
    return true;
}

// The attempt waits in the worker's global queue; its outcome is handled on this object's
// thread, where a retry queues the next attempt.
void DocumentSession::queueAttempt(const std::shared_ptr<Request>& request)
{
    // The guard is captured as a shared pointer of its own; this may be used only after alive has
    // been checked under the lock.
    auto task = [this, guard = m_guard, request]() {
        // Held for the whole attempt and not just for the check, so the session cannot be closed
        // off halfway through.
        QMutexLocker locker(&guard->mutex);
        if (!guard->alive)
            return;
        auto made = std::make_shared<Attempt>(attempt(*request));
        // The session is the context object, so Qt drops the queued call if the session is
        // destroyed before it runs.
        QMetaObject::invokeMethod(
            this,
            [this, request, made]() {
                // Its questions wait in loops of their own: the document can end meanwhile.
                const QPointer<DocumentSession> self(this);
                const Outcome outcome = resolve(*made, *request);
                // After a success the session holds its own share. After a refusal this drops the
                // failed attempt's files before the next attempt makes new ones.
                made->files.reset();
                if (!self) {
                    request->claim.reset();
                    return;
                }
                if (outcome == Outcome::Retry) {
                    queueAttempt(request);
                    return;
                }
                // Given up before the signal, so slots do not run with the request's claim still
                // held; an opened document keeps the share in its files.
                request->claim.reset();
                emit openFinished(outcome == Outcome::Opened);
            },
            Qt::QueuedConnection);
    };
    DocumentWorker::instance()->enqueue(-1, DocumentWorker::GeneralRequest, std::move(task), QVariant(),
                                        DocumentWorker::Normal, false);
}

bool DocumentSession::openSync(const QString& path)
{
    if (path.isEmpty())
        return false;
    // The password from an earlier open is tried first. Prompts and retries run on the calling
    // thread before this returns.
    m_path = path;
    return openWorkingCopy(true) == OpenSuccess;
}

int DocumentSession::openWorkingCopy(bool prompt)
{
    Request request;
    request.path = m_path;
    request.password = m_password;
    request.passwordGiven = !m_password.isEmpty();
    request.claim = std::make_shared<FileClaim>(m_path);
    for (;;) {
        Attempt made = attempt(request);
        // Without prompting, the exact result is returned, so a caller can see
        // OpenPasswordRequired and act on it. With prompting, resolve has already dealt with the
        // user and all failures become OpenFailed.
        if (!prompt) {
            if (made.result == OpenSuccess)
                install(made.files);
            return made.result;
        }
        const Outcome outcome = resolve(made, request);
        if (outcome != Outcome::Retry)
            return outcome == Outcome::Opened ? OpenSuccess : OpenFailed;
    }
}

bool DocumentSession::openDirect(const QString& path, const QString& password)
{
    if (path.isEmpty())
        return false;
    // Set before the attempt, so the session names this path even when the open fails.
    m_path = path;
    Request request;
    request.path = path;
    request.password = password;
    request.direct = true;
    request.claim = std::make_shared<FileClaim>(path);
    Attempt made = attempt(request);
    // Taken over even when the open fails: after a refused password the caller can still see
    // whether the file is a PDF or an OFD.
    if (made.files->type != UnknownDocument)
        m_type = made.files->type;
    return resolve(made, request) == Outcome::Opened;
}

int DocumentSession::openSourceStream()
{
    if (!m_files)
        return OpenFailed;
    // Replaces only the source stream of the files already held; the working copy and the engine
    // document stay as they are.
    m_files->source = createPDFFileStream(m_path);
    if (!m_files->source->open(QIODevice::ReadOnly))
        return OpenFailed;
    if (!checkFileFormat(m_path, m_files->source.get()))
        return OpenFormatError;
    return m_files->source->IsReadable() ? OpenSuccess : OpenFailed;
}

std::shared_ptr<DocumentFiles> DocumentSession::openForReopen(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    Request request;
    request.path = path;
    request.password = m_password;
    request.claim = std::make_shared<FileClaim>(path);
    // If the worker refuses the blocking call, this keeps its defaults, OpenFailed and no files,
    // and the failure path below still works.
    Attempt made;
    DocumentWorker::instance()->sync<void>([&]() { made = attempt(request); });
    // Nothing is installed here: the present document stays in use until switchTo gets these
    // files, so a failed reopen loses nothing.
    if (made.result == OpenSuccess)
        return made.files;
    QString message = openFailureMessage(made.result, path);
    if (message.isEmpty())
        message = openFailureMessage(OpenFailed, path);
    // What the attempt made (a working copy too) goes before the message shows.
    made.files.reset();
    request.claim.reset();
    showFailure(message);
    return nullptr;
}

void DocumentSession::switchTo(std::shared_ptr<DocumentFiles> files)
{
    if (!files)
        return;
    // Marked before install drops this session's share, because body sessions opened from this
    // root hold the same files object. The comparison keeps files from being marked as moved to
    // themselves.
    if (m_files && m_files != files)
        m_files->movedTo = files->path;
    // The file the document goes on in holds its signatures.
    m_signedSinceWritten = false;
    install(files);
}

bool DocumentSession::openBody(const PdfAutoPtr<IOFDDocBody>& body, const DocumentSession* root)
{
    if (!body)
        return false;
    PdfAutoPtr<IPDFDocument> document;
    // The engine calls run on the worker while this thread waits, which is why capturing locals by
    // reference works. If the body has no document, the session keeps the one it had.
    DocumentWorker::instance()->sync<void>([&]() {
        document.reset(body->GetDocument());
        if (document)
            setDocument(document);
    });
    if (!document)
        return false;
    m_bodyName = DocumentNames::bodyName(body);
    // The body lives in the root's package: its files stay open while this session lives.
    if (root) {
        // A share and not a copy, so a movedTo mark set by the root's switchTo is seen here too.
        m_files = root->m_files;
        m_path = root->m_path;
        m_password = root->m_password;
        // Its saves write the package's file, which a read-only package never does.
        m_readOnly = root->m_readOnly;
    }
    m_type = OfdDocument;
    return true;
}

bool DocumentSession::showBodyNamed(const QString& name)
{
    // Looked up through the document now shown. Files, path and password stay, as the body is in
    // the same package; if the name is not found, nothing changes.
    const PdfAutoPtr<IOFDDocBody> body = DocumentNames::bodyNamed(m_document.get(), name);
    const PdfAutoPtr<IPDFDocument> document(body ? body->GetDocument() : nullptr);
    if (!document)
        return false;
    setDocument(document);
    m_bodyName = name;
    return true;
}

void DocumentSession::shareDocumentOf(const DocumentSession& other)
{
    // Only the document and its pages are shared; files, info, path and damage flag stay this
    // session's own.
    m_document = other.m_document;
    m_pages = other.m_pages;
}

void DocumentSession::stampModDate(const QString& date)
{
    if (!m_info)
        return;
    if (m_document && m_type == OfdDocument) {
        // Changing a date that a signature covers would break that signature, so the old date
        // stays. Only OFD documents are asked.
        const PdfAutoPtr<IOFDSignatureService> service(m_document->GetSignatureService());
        if (service && service->CoversDocInfo())
            return;
    }
    m_info->SetModDate(toPdfByteString(date).get());
}

void DocumentSession::initSignatureService(const QString& storeFolder)
{
    if (!m_document)
        return;
    // Does nothing when the document offers no signature service.
    const PdfAutoPtr<IOFDSignatureService> service(m_document->GetSignatureService());
    if (service)
        service->Initialize(toPdfWideString(storeFolder).get());
}
