// Opening, reopening and reloading a document.
#include "document/DocumentDetail.h"

#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "app/RunMeasure.h"
#include "app/ShadowDocManager.h"
#include "document/DocumentPermission.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyState.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DisplayController.h"
#include "widgets/MessageBoxes.h"
#include "widgets/TextInputDialog.h"
#include "window/MainWindow.h"

#include <spdlog/spdlog.h>

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>

using nsKestrum::IOFDDocBody;
using nsKestrum::IOFDDocBodyManager;
using nsKestrum::IOFDEncryptionInfo;
using nsKestrum::IOFDSecurity;
using nsKestrum::IOFDSignatureService;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFFactory;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFReadOnlyCollection;
using nsKestrum::IPDFStream;
using nsKestrum::PdfAutoPtr;

namespace {

// Runs fn on the GUI thread; a caller on another thread waits for it.
void runOnGuiThread(const std::function<void()>& fn)
{
    if (!qApp || QThread::currentThread() == qApp->thread())
        fn();
    else
        QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

void showMessage(const QString& text)
{
    runOnGuiThread([&text] { TipMessageBox::information(text); });
}

// Asks for a password in a prompt that hides what is typed; false when the user cancelled.
bool askPassword(const QString& title, QString* password)
{
    bool confirmed = false;
    runOnGuiThread([&] {
        TextInputDialog dialog(title, nullptr);
        dialog.lineEdit()->setEchoMode(QLineEdit::Password);
        dialog.exec();
        confirmed = dialog.isConfirmed();
        if (confirmed)
            *password = dialog.text();
    });
    return confirmed;
}

// The message shown for a failed open; empty for results that show none.
QString openFailureMessage(int result, const QString& path)
{
    switch (result) {
    case DocumentDetail::OpenFailed:
        return QStringLiteral("打开文件失败:%1").arg(path);
    case DocumentDetail::OpenFormatError:
        return DocumentDetail::tr("打开文件失败, 文件格式错误");
    case DocumentDetail::OpenUnsupportedSecurity:
        return DocumentDetail::tr("文档安全错误, 文档加密类型不支持");
    default:
        return QString();
    }
}

int openEngineDocument(const PdfAutoPtr<IPDFDocument>& document, IPDFStream* stream, const QString& password)
{
    const QByteArray bytes = password.toUtf8();
    return document->Open(stream, bytes.constData(), bytes.size());
}

} // namespace

bool DocumentDetail::openDocument(const QString& path, bool readOnly)
{
    return openDocument(path, readOnly, QString(), true);
}

bool DocumentDetail::openDocument(const QString& path, bool readOnly, const QString& password, bool finish)
{
    if (path.isEmpty())
        return false;
    m_readOnly = readOnly;
    m_filePath = path;
    m_password = password;

    const OpenRequest request{path, readOnly, finish};
    async<int>(
        [this]() {
            const int result = openSourceStream();
            return result == OpenSuccess ? openShadowFileStreamWithinPassword() : result;
        },
        [this, request](int result) { handleOpenResult(request, result); }, DocumentWorker::Normal, false,
        DocumentWorker::GeneralRequest);
    return true;
}

int DocumentDetail::fileFormat(const QString& path, IPDFStream* stream)
{
    const QString suffix = QFileInfo(path).suffix().toUpper();
    if (suffix == QLatin1String("OFD")) {
        unsigned char head[4] = {};
        const uint64_t read = stream->Read(head, sizeof(head));
        stream->Seek(0, 0);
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

bool DocumentDetail::checkFileFormat(const QString& path, IPDFStream* stream)
{
    const int type = fileFormat(path, stream);
    if (type < 0)
        return false;
    m_documentType = type;
    return true;
}

int DocumentDetail::openSourceStream()
{
    m_sourceStream = createPDFFileStream(m_filePath);
    if (!m_sourceStream || !m_sourceStream->open(QIODevice::ReadOnly))
        return OpenFailed;
    if (!checkFileFormat(m_filePath, m_sourceStream.get()))
        return OpenFormatError;
    return m_sourceStream->IsReadable() ? OpenSuccess : OpenFailed;
}

int DocumentDetail::openShadowFileStreamWithinPassword()
{
    m_shadowFilePath = ShadowDocManager::instance()->copyToShadow(m_filePath);
    if (m_shadowFilePath.isEmpty())
        return OpenFailed;

    m_shadowStream = createPDFFileStream(m_shadowFilePath);
    if (!m_shadowStream || !m_shadowStream->open(QIODevice::ReadWrite)) {
        spdlog::info("open shadow doc stream failed.");
        return OpenFailed;
    }
    spdlog::info("open shadow doc stream successfully.");

    const PdfAutoPtr<IPDFFactory> factory = pdfFactory();
    m_pdfDocument = factory ? PdfAutoPtr<IPDFDocument>(factory->CreateDocument()) : nullptr;
    m_pageCount = 0;
    if (!m_pdfDocument)
        return OpenFailed;

    int result = OpenFailed;
    {
        RunMeasure measure(QStringLiteral("openShadowFileStreamWithinPassword"), __LINE__,
                           QStringLiteral("Open Document"));
        result = openEngineDocument(m_pdfDocument, m_shadowStream.get(), m_password);
    }
    if (result == OpenSuccess) {
        spdlog::info("open shadow doc successfully.");
        m_pdfPages.reset(m_pdfDocument->GetPages());
        m_docInfo.reset(m_pdfDocument->GetDocInfo());
    } else {
        spdlog::info("open shadow doc failed.");
    }
    return result;
}

void DocumentDetail::handleOpenResult(const OpenRequest& request, int result)
{
    switch (result) {
    case OpenFailed:
    case OpenFormatError:
    case OpenUnsupportedSecurity:
        TipMessageBox::information(openFailureMessage(result, request.path));
        emit openResultNotify(false);
        return;
    case OpenSuccess:
        loadPermission();
        if (request.finish)
            finishOpen();
        emit openResultNotify(true);
        return;
    case OpenPasswordRequired:
        if (documentType() == PdfDocument) {
            QString password;
            if (!askPassword(tr("QuorvelOFD"), &password)) {
                emit openResultNotify(false);
                return;
            }
            // The new open reports the outcome.
            openDocument(request.path, request.readOnly, password, true);
            return;
        }
        handleOfdSecurity(request);
        return;
    default:
        emit openResultNotify(false);
        return;
    }
}

void DocumentDetail::finishOpen()
{
    initSignatureService();
    m_displayController->setPageCount(m_pdfPages ? m_pdfPages->GetCount() : 0);
    registerDocBodies();
}

void DocumentDetail::handleOfdSecurity(const OpenRequest& request)
{
    bool decrypted = false;
    bool cancelled = false;
    {
        const PdfAutoPtr<IOFDSecurity> security(m_pdfDocument ? m_pdfDocument->GetOfdSecurity() : nullptr);
        const PdfAutoPtr<IPDFReadOnlyCollection<IOFDEncryptionInfo*>> encryptions(
            security ? security->GetEncryptions() : nullptr);
        const PdfAutoPtr<IPDFIterator<IOFDEncryptionInfo*>> it(encryptions ? encryptions->Begin() : nullptr);
        while (it && it->MoveNext()) {
            const PdfAutoPtr<IOFDEncryptionInfo> info(it->Current());
            if (!info || info->IsDecrypted())
                continue;
            QString password;
            if (!askPassword(tr("请输入文档密码"), &password) || password.isEmpty()) {
                cancelled = true;
                break;
            }
            const QString user = QString::fromLatin1(ofdDecryptionUserName());
            if (info->Decrypt(toPdfByteString(user).get(), toPdfByteString(password).get(), 0)) {
                decrypted = true;
                break;
            }
        }
    }
    if (decrypted) {
        // The engine keeps the key: the package now opens without a password.
        openDocument(request.path, request.readOnly, QString(), true);
        return;
    }
    if (cancelled)
        m_pdfDocument = nullptr;
    emit openResultNotify(false);
}

void DocumentDetail::initSignatureService()
{
    if (!m_pdfDocument)
        return;
    const PdfAutoPtr<IOFDSignatureService> service(m_pdfDocument->GetSignatureService());
    if (service)
        service->Initialize(toPdfWideString(installationFolder()).get());
}

void DocumentDetail::registerDocBodies()
{
    if (m_documentType != OfdDocument || !m_pdfDocument)
        return;
    runOnGuiThread([this] {
        const PdfAutoPtr<IOFDDocBodyManager> manager(m_pdfDocument->GetDocBodyManager());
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
    connect(m_undoStack.data(), &QUndoStack::cleanChanged, state.data(),
            [state](bool clean) { state->setModified(!clean); });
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
    if (path.isEmpty())
        return false;
    m_filePath = path;
    if (openSourceStream() != OpenSuccess || openShadowFileStreamSync() != OpenSuccess)
        return false;

    initSignatureService();
    m_pdfPages.reset(m_pdfDocument->GetPages());
    const int count = m_pdfPages ? m_pdfPages->GetCount() : 0;
    runOnOwnThread([this, count] { m_displayController->setPageCount(count); });
    m_docInfo.reset(m_pdfDocument->GetDocInfo());
    registerDocBodies();
    return true;
}

int DocumentDetail::openShadowFileStreamSync()
{
    m_shadowFilePath = ShadowDocManager::instance()->copyToShadow(m_filePath);
    if (m_shadowFilePath.isEmpty())
        return OpenFailed;

    m_shadowStream = createPDFFileStream(m_shadowFilePath);
    if (!m_shadowStream || !m_shadowStream->open(QIODevice::ReadWrite)) {
        showMessage(tr("打开文件失败"));
        return OpenFailed;
    }

    const PdfAutoPtr<IPDFFactory> factory = pdfFactory();
    m_pageCount = 0;
    for (;;) {
        m_pdfDocument = factory ? PdfAutoPtr<IPDFDocument>(factory->CreateDocument()) : nullptr;
        const int result =
            m_pdfDocument ? openEngineDocument(m_pdfDocument, m_shadowStream.get(), m_password) : int(OpenFailed);
        if (result == OpenSuccess) {
            loadPermission();
            return OpenSuccess;
        }
        if (result != OpenPasswordRequired) {
            showMessage(tr("打开文件失败"));
            return OpenFailed;
        }
        QString password;
        if (!askPassword(tr("QuorvelOFD"), &password))
            return OpenFailed;
        if (password.isEmpty()) {
            showMessage(tr("打开文件失败"));
            return OpenFailed;
        }
        m_password = password;
    }
}

bool DocumentDetail::openDirect(const QString& path, const QString& password)
{
    m_sourceStream = createPDFFileStream(path);
    if (!m_sourceStream || !m_sourceStream->open(QIODevice::ReadWrite))
        return false;
    if (!checkFileFormat(path, m_sourceStream.get()))
        return false;

    const PdfAutoPtr<IPDFFactory> factory = pdfFactory();
    m_pdfDocument = factory ? PdfAutoPtr<IPDFDocument>(factory->CreateDocument()) : nullptr;
    m_pageCount = 0;
    if (!m_pdfDocument || !m_sourceStream->IsReadable())
        return false;

    const int result = openEngineDocument(m_pdfDocument, m_sourceStream.get(), password);
    if (result == OpenSuccess && m_documentType == OfdDocument) {
        registerDocBodies();
        loadPermission();
    }
    return result == OpenSuccess;
}

bool DocumentDetail::reopenDocument(const QString& path, bool flag)
{
    Q_UNUSED(flag)
    if (path.isEmpty())
        return false;

    const bool shared = isStreamShared();
    ShadowDocManager* shadows = ShadowDocManager::instance();
    const bool trackedBefore = shadows->isTracked(path);
    const QString password = m_password;

    // Everything is opened into locals; the document switches only when the open succeeded.
    struct Reopened {
        int result = OpenFailed;
        int type = UnknownDocument;
        PdfAutoPtr<PDFFileStream> source;
        PdfAutoPtr<PDFFileStream> shadow;
        QString shadowPath;
        PdfAutoPtr<IPDFDocument> document;
    } reopened;

    DocumentWorker::instance()->sync<void>([&]() {
        reopened.source = createPDFFileStream(path);
        if (!reopened.source || !reopened.source->open(QIODevice::ReadOnly))
            return;
        reopened.type = fileFormat(path, reopened.source.get());
        if (reopened.type < 0) {
            reopened.result = OpenFormatError;
            return;
        }
        if (!reopened.source->IsReadable())
            return;
        reopened.shadowPath = shadows->copyToShadow(path);
        if (reopened.shadowPath.isEmpty())
            return;
        reopened.shadow = createPDFFileStream(reopened.shadowPath);
        if (!reopened.shadow || !reopened.shadow->open(QIODevice::ReadWrite))
            return;
        const PdfAutoPtr<IPDFFactory> factory = pdfFactory();
        reopened.document = factory ? PdfAutoPtr<IPDFDocument>(factory->CreateDocument()) : nullptr;
        if (reopened.document)
            reopened.result = openEngineDocument(reopened.document, reopened.shadow.get(), password);
    });

    if (reopened.result != OpenSuccess) {
        if (reopened.source)
            reopened.source->close();
        reopened.shadow = nullptr;
        reopened.document = nullptr;
        if (!trackedBefore)
            shadows->removeShadowDocument(path);
        QString message = openFailureMessage(reopened.result, path);
        if (message.isEmpty())
            message = openFailureMessage(OpenFailed, path);
        TipMessageBox::information(message);
        return false;
    }

    closeDocBodyState();
    if (m_cursorHandler)
        m_cursorHandler->clearTemporaryItem();
    m_focusItem = nullptr;
    emit beginReopenDocumentNotify();

    const QString oldPath = m_filePath;
    if (!shared && m_sourceStream)
        m_sourceStream->close();
    if (!shared && oldPath != path)
        shadows->removeShadowDocument(oldPath);
    m_sourceStream = reopened.source;
    m_shadowStream = reopened.shadow;
    m_shadowFilePath = reopened.shadowPath;
    m_filePath = path;
    m_documentType = reopened.type;
    m_state |= Reopening;
    updateCleanState();

    setPdfDocument(reopened.document);
    FileHistoryRecorder::instance()->addRecord(path);
    return true;
}

void DocumentDetail::setPdfDocument(PdfAutoPtr<IPDFDocument> document)
{
    m_state |= Replacing;
    updateCleanState();
    setCursorHandler(nullptr);
    emit unloadDocumentNotify();
    m_focusItem = nullptr;

    int count = 0;
    DocumentWorker::instance()->sync<void>([&]() {
        m_pdfDocument = document;
        m_pageCount = 0;
        m_pdfPages.reset(m_pdfDocument ? m_pdfDocument->GetPages() : nullptr);
        m_docInfo.reset(m_pdfDocument ? m_pdfDocument->GetDocInfo() : nullptr);
        count = m_pdfPages ? m_pdfPages->GetCount() : 0;
    });

    // Objects of the GUI thread change here, after the worker step.
    loadPermission();
    m_displayController->setPageCount(count);
    m_displayController->setPageIndex(0);
    m_state = Clean;
    setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(m_view)));

    emit cleanChanged(true);
    emit reloadDocumentNotify();
    emit documentReopened();
}

bool DocumentDetail::isStreamShared() const
{
    Application* app = Application::instance();
    if (!m_sourceStream || !app)
        return false;
    const auto sharesStream = [this](DocumentDetail* other) {
        return other != this && other->m_sourceStream == m_sourceStream;
    };
    for (MainWindow* window : app->mainWindows()) {
        if (window && window->visitDocuments(sharesStream))
            return true;
    }
    return false;
}

bool DocumentDetail::loadByDocBody()
{
    if (!m_docBody)
        return false;
    bool loaded = false;
    DocumentWorker::instance()->sync<void>([this, &loaded]() {
        m_pdfDocument = PdfAutoPtr<IPDFDocument>(m_docBody->GetDocument());
        m_pageCount = 0;
        if (!m_pdfDocument)
            return;
        if (m_rootDocument)
            m_filePath = m_rootDocument->m_filePath;
        m_pdfPages.reset(m_pdfDocument->GetPages());
        m_docInfo.reset(m_pdfDocument->GetDocInfo());
        initSignatureService();
        loaded = true;
    });
    if (!loaded)
        return false;

    // Objects of the GUI thread are made here, after the worker step.
    loadPermission();
    linkDocBodyState();
    createDisplayController();
    m_displayController->setPageCount(m_pdfPages ? m_pdfPages->GetCount() : 0);
    if (m_rootDocument) {
        m_sourceStream = m_rootDocument->m_sourceStream;
        m_shadowStream = m_rootDocument->m_shadowStream;
        m_shadowFilePath = m_rootDocument->m_shadowFilePath;
        m_password = m_rootDocument->m_password;
    }
    m_documentType = OfdDocument;
    emit openResultNotify(true);
    return true;
}
