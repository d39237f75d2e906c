/*
 * Runs one verification of a document's signatures on the document's worker and turns the engine's
 * answers into a verdict with texts for the user. start() copies what the worker needs on the GUI
 * thread; the worker opens the stored file anew, falls back to the service in memory when that
 * yields none, and fills a Verdict, which finish() hands out by signal. Progress travels back
 * through queued calls and cancelling through a shared atomic flag, so the worker never touches
 * this object's members directly. The dialog belongs to the GUI thread and appears only for long
 * or large runs.
 */
#include "protection/SignatureVerification.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentNames.h"
#include "document/DocumentSession.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "widgets/ProgressDialog.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QTimer>

using namespace nsKestrum;

namespace {

// A verification that ends sooner shows no progress dialog, unless it has this much to check.
constexpr int kProgressDelayMs = 400;
constexpr double kLargeVerification = 32.0 * (1 << 20);

// The engine's progress, passed on to the verification on the GUI thread (at most once per
// megabyte); the user's cancel, read by the engine on the worker.
class VerifyProgressSink final : public CPdfUnknown<IPDFProgress> {
public:
    VerifyProgressSink(QPointer<SignatureVerification> receiver, std::shared_ptr<std::atomic_bool> cancel)
        : m_receiver(std::move(receiver)), m_cancel(std::move(cancel))
    {
    }
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return m_cancel->load(); }
    void SetRange(float, float to) override
    {
        // The total is stored before posting, since post() sends it along with the position.
        m_total = double(to);
        post(0);
    }
    void SetProgress(float position) override { post(double(position)); }
    void SetAction(Action) override {}

private:
    // Passes on a position only when it enters another megabyte: after 1.2 MB, a call with 1.9 MB
    // is still step 1 and is dropped, 2.0 MB goes through. Zero is passed on every time, so a new
    // range is always announced.
    void post(double done)
    {
        const qint64 step = qint64(done / (1 << 20));
        if (step == m_lastStep && done > 0)
            return;
        m_lastStep = step;
        QPointer<SignatureVerification> receiver = m_receiver;
        const double total = m_total;
        // Runs on the worker, so the call is addressed to the application object: the receiver may
        // be destroyed on the GUI thread at any moment. Whether it still exists is tested inside
        // the queued call, on the thread that would delete it. The values are captured as copies
        // because the sink may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done, total] {
                // A call still queued when the verification has ended is dropped here.
                if (receiver && receiver->isRunning())
                    emit receiver->progressed(done, total);
            },
            Qt::QueuedConnection);
    }

    QPointer<SignatureVerification> m_receiver; // only copied here, read on the GUI thread
    std::shared_ptr<std::atomic_bool> m_cancel;
    double m_total = 0;
    qint64 m_lastStep = -1;
};

// The user's file as stored, opened anew read-only by the engine, with the signatures of the body
// the session shows; no service when it does not open. Closed when it goes.
class StoredDocument {
public:
    // Each early return leaves the service null, which tells the caller to judge the document in
    // memory instead.
    explicit StoredDocument(const DocumentSession::StoredFile& file)
    {
        AppServices* services = AppServices::current();
        const PdfAutoPtr<IPDFFactory> factory = services ? services->pdfFactory() : PdfAutoPtr<IPDFFactory>();
        // Another program's bytes are not the document shown: the document in memory is judged.
        m_changed = !file.path.isEmpty() && file.changedOnDisk();
        if (file.path.isEmpty() || !factory || m_changed)
            return;
        m_stream = createPDFFileStream(file.path);
        m_document.reset(factory->CreateDocument());
        // Kept in a named variable so that the bytes stay valid while Open() reads them.
        const QByteArray password = file.password.toUtf8();
        if (!m_document || !m_stream->open(QIODevice::ReadOnly)
            || m_document->Open(m_stream.get(), password.constData(), password.size()) != IPDFDocument::OpenSuccess)
            return;
        m_opened = true;
        PdfAutoPtr<IPDFDocument> shown = m_document;
        // A named body replaces the opened document as the source of signatures. When the file has
        // no body of that name, the service stays null rather than coming from a different body.
        if (!file.bodyName.isEmpty()) {
            const PdfAutoPtr<IOFDDocBody> body = DocumentNames::bodyNamed(m_document.get(), file.bodyName);
            shown.reset(body ? body->GetDocument() : nullptr);
        }
        if (shown)
            m_service.reset(shown->GetSignatureService());
    }
    ~StoredDocument()
    {
        // The service came from the document, so it is let go before the document closes. Close()
        // is called only after a successful Open().
        m_service.reset();
        if (m_opened)
            m_document->Close();
    }
    // A copy would close the same document a second time.
    StoredDocument(const StoredDocument&) = delete;
    StoredDocument& operator=(const StoredDocument&) = delete;

    const PdfAutoPtr<IOFDSignatureService>& service() const { return m_service; }
    // The file on disk no longer holds what the document shows.
    bool fileChanged() const { return m_changed; }

private:
    // Declared first and therefore destroyed last: the document reads from this stream.
    PdfAutoPtr<PDFFileStream> m_stream;
    PdfAutoPtr<IPDFDocument> m_document;
    PdfAutoPtr<IOFDSignatureService> m_service;
    bool m_opened = false;
    bool m_changed = false;
};

QString text(IPDFByteString* s)
{
    return toQString(PdfAutoPtr<IPDFByteString>(s));
}

QString text(IPDFWideString* s)
{
    return toQString(PdfAutoPtr<IPDFWideString>(s));
}

} // namespace

// The cancel flag is held by shared pointer because the worker may still read it after this object
// is gone.
SignatureVerification::SignatureVerification(DocumentDetail* document, PdfAutoPtr<IOFDSignatureService> service,
                                             QObject* parent)
    : QObject(parent), m_document(document), m_service(std::move(service)),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{
    // Lets a Verdict travel as an argument of queued signals.
    qRegisterMetaType<SignatureVerification::Verdict>();
    connect(this, &SignatureVerification::progressed, this, &SignatureVerification::showProgress);
    // A document closed meanwhile takes the verdict with it: the verification ends unreported.
    if (document)
        connect(document, &QObject::destroyed, this, [this] {
            if (!m_running)
                return;
            Verdict gone;
            gone.cancelled = true;
            finish(gone);
        });
}

SignatureVerification::~SignatureVerification()
{
    // Tells a running worker to stop early; its result then finds a null pointer and is discarded.
    m_cancel->store(true);
    delete m_dialog.data();
}

// Builds the report of one signature; info must not be null. Without a seal only the signer and
// the method are given.
QString SignatureVerification::sealReport(IOFDSealInfo* info)
{
    const QString signedBy = text(info->GetSignedBy());
    if (!info->HasSeal())
        return tr("数字签名信息如下：\n   签名者：%1\n   签名方法：%2\n   此签名不带印章\n"
                  "   签名者取自签名所带的证书，离线验证未将其与可信证书列表核对\n")
            .arg(signedBy, text(info->GetSignMethod()));
    const QString header = tr("印章信息如下：\n   头信息：\n      印章标识：%1\n      版本：%2\n      厂商标识：%3\n\n")
                               .arg(text(info->GetSealId()), text(info->GetVersion()), text(info->GetVendorId()));
    // All values go into one arg() call, which fills the places in a single pass: a seal name
    // containing "%3" is shown as it is, where chained calls would replace it.
    const QString sealPart =
        tr("   印章信息：\n      印章类型： %1\n      印章名称： %2\n      证书列表信息：%3\n      印章有效期：%4~%5\n"
           "      制章日期：%6\n\n")
            .arg(text(info->GetSealType()), text(info->GetSealName()), text(info->GetCertificates()),
                 text(info->GetValidFrom()), text(info->GetValidTo()), text(info->GetMakeDate()));
    QString signPart = tr("   签名信息：\n      制章人：%1\n      制章签名方法：%2\n")
                           .arg(text(info->GetSigner()), text(info->GetSignMethod()));
    if (!signedBy.isEmpty())
        signPart += tr("      签章人：%1\n").arg(signedBy);
    signPart += tr("      制章人取自印章本身，离线验证未将其与可信制章人列表核对\n");
    return header + sealPart + signPart;
}

// Turns one tab-separated line of the engine into a phrase: number, signer, comma-separated pages,
// and "1" when a seal binds the signer. "5, A, 1,3, 1" (tabs between the four fields) gives 签名
// 5（签章人：“A”，第 1、3 页）. value() yields an empty string for a missing field, so a short line reads as
// a signature without a seal.
QString SignatureVerification::laterSignatureText(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char('\t'));
    const QStringList pages = fields.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A long list of pages is cut short.
    const int shownPages = 10;
    // With 12 pages the first ten are listed, followed by 等共 12.
    QString shownOn = pages.mid(0, shownPages).join(tr("、"));
    if (pages.size() > shownPages)
        shownOn += tr("等共 %1").arg(pages.size());
    // The name is quoted as the certificate gives it: the engine shows by their codes the quotes
    // and whatever else could read as more of the sentence.
    const QString signer = fields.value(1).isEmpty() ? tr("未知") : tr("“%1”").arg(fields.value(1));
    if (fields.value(3) != QLatin1String("1")) {
        // No seal binds the name: it is unchecked.
        if (pages.isEmpty())
            return tr("签名 %1（不带印章，签名者未核对：%2，不显示在页面上）").arg(fields.value(0), signer);
        return tr("签名 %1（不带印章，签名者未核对：%2，第 %3 页）").arg(fields.value(0), signer, shownOn);
    }
    if (pages.isEmpty())
        return tr("签名 %1（签章人：%2，不显示在页面上）").arg(fields.value(0), signer);
    return tr("签名 %1（签章人：%2，第 %3 页）").arg(fields.value(0), signer, shownOn);
}

// Parts outside the signature take precedence: when there are any, they are listed and later
// revisions go unmentioned. Only with full coverage does the revision count decide between the two
// other texts.
QString SignatureVerification::successText(const QString& mode, const QStringList& uncovered,
                                           const LaterRevisions& later)
{
    if (uncovered.isEmpty() && later.count > 0) {
        // What the later revisions did. Signatures added may draw on the signed pages: they are
        // named with their signers, the first few of a long list.
        QStringList done;
        const int shownLater = 5;
        if (!later.signatures.isEmpty()) {
            QString added = later.signatures.mid(0, shownLater).join(tr("、"));
            if (later.signatures.size() > shownLater)
                added += tr("……等共 %1 个签名").arg(later.signatures.size());
            done << tr("添加了%1").arg(added);
        }
        // The changes are bit flags, so several of these phrases can appear together.
        if (later.changes & kLaterSignaturesRemoved)
            done << tr("删除了其后添加的签名");
        const bool info = later.changes & kLaterInfoChanged, metadata = later.changes & kLaterMetadataChanged;
        if (info || metadata)
            done << (!metadata ? tr("更改了文档信息") : !info ? tr("更改了文档元数据") : tr("更改了文档信息和元数据"));
        // Left out once signatures were added, since those may have drawn on the signed pages.
        if (later.signatures.isEmpty())
            done << tr("签章时的文档内容未被修改");
        // The count is filled in first, being digits only; the signers' names come last, so
        // nothing in them is taken for a place to fill.
        return mode + tr("验证成功，签章后另有 %1 次修订，%2\n").arg(later.count).arg(done.join(tr("，")));
    }
    if (uncovered.isEmpty())
        return mode + tr("验证成功，文档在签章后未进行修改\n");
    // A long list is cut short: the message box stays on the screen.
    const int shown = 20;
    QString text = mode + tr("验证成功，已签名的部分在签章后未进行修改\n") +
                   tr("以下部分不在签名范围内，其修改未经验证：\n");
    // With 23 parts, 20 are listed and the closing line gives the total of 23.
    for (int i = 0; i < uncovered.size() && i < shown; ++i)
        text += QStringLiteral("   ") + uncovered[i] + QLatin1Char('\n');
    if (uncovered.size() > shown)
        text += tr("   ……等共 %1 个部分\n").arg(uncovered.size());
    return text;
}

// Does nothing, and emits no finished signal, without a document or service or while a run is
// under way. signId -1 stands for all signatures.
void SignatureVerification::start(bool online, int signId)
{
    if (!m_document || !m_service || m_running)
        return;
    m_running = true;
    m_delayPassed = false;
    m_done = m_total = 0;
    // Cleared before the worker gets the flag; a cancel left from an earlier run would stop this
    // one at once.
    m_cancel->store(false);
    const PdfAutoPtr<IOFDSignatureService> inMemory = m_service;
    const DocumentSession::StoredFile file =
        m_document->session() ? m_document->session()->storedFile() : DocumentSession::StoredFile();
    PdfAutoPtr<IPDFProgress> sink(new VerifyProgressSink(this, m_cancel));
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    QPointer<SignatureVerification> self(this);
    m_document->async<Verdict>(
        [inMemory, file, sink, cancel, online, signId]() {
            Verdict verdict;
            // Declared before the service reference below, so that reference is released first and
            // the file is closed last, when the task returns.
            const StoredDocument stored(file);
            verdict.ofStoredFile = bool(stored.service());
            verdict.fileChanged = stored.fileChanged();
            // ofStoredFile records which of the two was judged, the file or the document in
            // memory.
            const PdfAutoPtr<IOFDSignatureService> service = verdict.ofStoredFile ? stored.service() : inMemory;
            if (!service->HasSignatures()) {
                verdict.noSignatures = true;
                return verdict;
            }
            service->SetVerifyProgress(sink.get());
            verdict.ok = service->Verify(online, signId);
            // A cancel that comes too late to stop a successful check does not turn it into a
            // cancelled one.
            verdict.cancelled = !verdict.ok && cancel->load();
            verdict.error = toQString(PdfAutoPtr<IPDFWideString>(service->GetVerifyError(signId)));
            if (verdict.ok) {
                verdict.uncovered = toQString(PdfAutoPtr<IPDFWideString>(service->GetUncoveredParts(signId)))
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                verdict.laterRevisions.count = service->GetLaterRevisions(signId);
                verdict.laterRevisions.changes = service->GetLaterChanges(signId);
                const QStringList lines = toQString(PdfAutoPtr<IPDFWideString>(service->GetLaterSignatures(signId)))
                                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (const QString& line : lines)
                    verdict.laterRevisions.signatures << laterSignatureText(line);
            }
            // Checking all signatures has no single seal to describe, so the report stays empty.
            if (verdict.ok && signId != -1) {
                const PdfAutoPtr<IOFDSealInfo> info(service->GetSealInfo(signId));
                if (info)
                    verdict.report = sealReport(info.get());
            }
            return verdict;
        },
        [self](const Verdict& verdict) {
            if (self)
                self->finish(verdict);
        },
        DocumentWorker::High);
    // Shows the latest known progress, even if the engine has reported none yet. If the run has
    // already ended, showProgress() returns without a dialog.
    QTimer::singleShot(kProgressDelayMs, this, [this] {
        m_delayPassed = true;
        showProgress(m_done, m_total);
    });
}

ProgressDialog* SignatureVerification::progressDialog() const
{
    return m_dialog.data();
}

// Only raises the flag: the run counts as running until the engine returns and finish() is called.
void SignatureVerification::cancel()
{
    m_cancel->store(true);
}

void SignatureVerification::showProgress(double done, double total)
{
    // Kept even when no dialog is shown, because the delay timer passes these values in later.
    m_done = done;
    m_total = total;
    // A total of 40 MB opens the dialog at the first report; 5 MB waits for the delay. Once open,
    // the dialog is updated by every call.
    if (!m_running || (!m_dialog && !m_delayPassed && total < kLargeVerification))
        return;
    if (!m_dialog) {
        QWidget* view = m_document ? m_document->view() : nullptr;
        m_dialog = new ProgressDialog(tr("验证签章"), m_document ? m_document->fileName() : QString(),
                                      view ? view->window() : nullptr);
        m_dialog->setObjectName(QStringLiteral("signatureVerifyProgress"));
        m_dialog->setWindowModality(Qt::WindowModal);
        connect(m_dialog.data(), &ProgressDialog::canceled, this, &SignatureVerification::cancel);
        // An empty range stands until a total is known.
        m_dialog->setRange(0, 0);
        m_dialog->show();
    }
    // In megabytes: the bar's range is an int.
    const int megabyte = 1 << 20;
    if (total > 0) {
        // A total under one megabyte divides to 0, so the range is raised to 1 to remain a real
        // range. The value is held at the total: 41 MB done of 40 MB shows 40.
        m_dialog->setRange(0, qMax(1, int(total / megabyte)));
        m_dialog->setValue(qMin(int(total / megabyte), int(done / megabyte)));
    }
}

void SignatureVerification::finish(const Verdict& verdict)
{
    // Reset first, so that progress still queued cannot bring the dialog back.
    m_running = false;
    if (m_dialog) {
        m_dialog->setCanceled(false);
        m_dialog->hide();
        m_dialog->deleteLater();
    }
    // Emitted last, when the dialog is hidden and the run no longer counts as running.
    emit finished(verdict);
}
