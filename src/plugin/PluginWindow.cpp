#include "plugin/PluginWindow.h"

#include "app/FileUtils.h"
#include "app/JavaScriptWorker.h"
#include "app/NetworkManager.h"
#include "app/PluginConfig.h"
#include "dialogs/SignatureDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "document/SaveTargetChooser.h"
#include "plugin/PluginStartup.h"
#include "plugin/QtNPWindowLife.h"
#include "print/PrintMainDialog.h"
#include "protection/SignatureManager.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/DialogBase.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "window/DocumentArea.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace lexvane {
namespace plugin {

namespace {

// Longer addresses are no address a page needs.
constexpr int kMaxUrlLength = 8192;

// The plug-in's log and start-up run before the window shell is built.
QWidget* startPlugin(QWidget* parent)
{
    installPluginLog();
    initPluginApplication();
    return parent;
}

QUrl parsedUrl(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxUrlLength)
        return {};
    return QUrl(text, QUrl::TolerantMode);
}

// The local path a page names, as a file URL or a plain path; empty for any other address.
QString localPath(const QString& text, const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return {};
    return QDir::cleanPath(url.isLocalFile() ? url.toLocalFile() : text);
}

// The suffix the opener knows the streamed document by.
QString documentSuffix(const QUrl& url, const QString& format)
{
    const QString suffix = QFileInfo(url.fileName()).suffix().toLower();
    if (suffix == QLatin1String("ofd") || suffix == QLatin1String("pdf"))
        return suffix;
    return format == QLatin1String("application/pdf") ? QStringLiteral("pdf") : QStringLiteral("ofd");
}

// Characters that show nothing of their own but change how the text around them reads: the
// direction controls (one could turn the question's own words around), joiners, separators and
// control characters.
bool isInvisibleFormat(uint c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The address as the user reads it: decoded, except for invisible format characters, which
// stay percent-encoded (U+202E shows as "%E2%80%AE").
QString shownAddress(const QUrl& url)
{
    const QString text = url.toString(QUrl::RemovePassword | QUrl::RemoveFragment);
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        uint c = text.at(i).unicode();
        int length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        const QString character = text.mid(i, length);
        if (isInvisibleFormat(c))
            shown += QString::fromLatin1(character.toUtf8().toPercentEncoding());
        else
            shown += character;
        i += length - 1;
    }
    return shown;
}

} // namespace

// Counts a call of the page that waits in a question or dialog, for as long as the window lives.
class MainWindow::AskingScope {
public:
    explicit AskingScope(MainWindow* window) : m_window(window) { ++window->m_asking; }
    ~AskingScope()
    {
        if (m_window)
            --m_window->m_asking;
    }
    AskingScope(const AskingScope&) = delete;
    AskingScope& operator=(const AskingScope&) = delete;

private:
    QPointer<MainWindow> m_window;
};

MainWindow::MainWindow(QWidget* parent)
    : ::MainWindow(startPlugin(parent))
    , m_serving(new QObject(this))
{
}

MainWindow::~MainWindow()
{
    // Saving needs the document worker, which the tear-down stops.
    closeDocumentsOnTearDown();
    shutdownPluginApplication();
}

void MainWindow::instanceEnded()
{
    endPrintRequest();
    delete m_serving;
    m_serving = nullptr;
}

void MainWindow::placeClosingQuestion(QWidget* question)
{
    if (!m_serving)
        qtnp::WindowLife::standAlone(question);
}

bool MainWindow::scriptAllowed() const
{
    return PluginConfig::isAllowedOrigin(pageOrigin());
}

DocumentDetail* MainWindow::scriptDocument() const
{
    return scriptAllowed() ? activeDocument() : nullptr;
}

DisplayController* MainWindow::scriptController() const
{
    DocumentDetail* document = scriptDocument();
    return document ? document->displayController() : nullptr;
}

bool MainWindow::mayChangeDocuments() const
{
    // A native file dialog is no widget: the chooser tells when one asks. What an ended window
    // still asks is about its own documents.
    return m_serving && m_asking == 0 && !SaveTargetChooser::isAsking() && !qtnp::WindowLife::modalStands(this);
}

bool MainWindow::holds(const QPointer<DocumentDetail>& document) const
{
    return document && documents().contains(document.data());
}

bool MainWindow::isReachable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && PluginConfig::isLoopback(url)))
        return false;
    return url.userInfo().isEmpty() && PluginConfig::isAllowedOrigin(PluginConfig::originOf(url));
}

void MainWindow::showDocument(const QString& path, bool readOnly)
{
    openDocument(path, readOnly);
    showMainWidget();
}

QString MainWindow::getPluginVersion() const
{
    return scriptAllowed() ? JavaScriptWorker::pluginVersion() : QString();
}

bool MainWindow::openFile(QString strURL, bool readOnly)
{
    if (!scriptAllowed() || !mayChangeDocuments())
        return false;
    const QUrl url = parsedUrl(strURL);
    if (!url.isValid())
        return false;
    const QString path = localPath(strURL, url);
    if (!path.isEmpty()) {
        // A page names no local file of its own choosing: only a document the user opened in
        // this window is brought to the front.
        DocumentDetail* document = findDocument(path);
        if (!document)
            return false;
        emit changeDocumentItem(document);
        showMainWidget();
        return true;
    }
    if (!isReachable(url))
        return false;
    qDebug() << "openFile" << PluginConfig::redacted(url);
    const QPointer<QObject> serving(m_serving);
    NetworkManager network;
    connect(m_serving, &QObject::destroyed, &network, &NetworkManager::abort);
    const bool downloaded = network.downloadFile(url);
    // The page can end the instance while the download runs.
    if (!serving || !downloaded)
        return false;
    showDocument(network.downloadedFilePath(), readOnly);
    return true;
}

bool MainWindow::saveFile(QString strURL)
{
    DocumentDetail* document = scriptDocument();
    const QUrl url = parsedUrl(strURL);
    // A save under a new name puts other pages in place of those a question is about.
    if (!document || !url.isValid() || !mayChangeDocuments())
        return false;
    // Checked after every question, dialog and transfer below: the page or the user may have
    // closed the document, or the page ended the instance, meanwhile.
    const QPointer<DocumentDetail> guard(document);
    const QPointer<QObject> serving(m_serving);
    const auto stillThere = [&] { return serving && holds(guard); };
    if (url.isLocalFile()) {
        // The user picks the target in the save dialog; the page only proposes a name. A
        // page's copy is not written in place first: it goes with the plug-in.
        const AskingScope asking(this);
        const QString before = document->filePath();
        if (!SaveTargetChooser::isInDownloadFolder(before))
            save();
        if (!stillThere())
            return false;
        document->saveAsWithName(url.fileName());
        return stillThere() && document->filePath() != before;
    }
    // The address the document is posted to is the one checked and the one the user is asked
    // about.
    const QUrl target = NetworkManager::uploadTarget(url);
    if (!target.isValid() || !isReachable(target))
        return false;
    // The user sees the whole address, query included (a fragment is never sent); the log
    // keeps neither query nor user name.
    const QString shown = shownAddress(target);
    {
        const AskingScope asking(this);
        if (WarningMessageBox::question(tr("提示"), tr("网页请求把当前文档上传到 %1，是否允许？").arg(shown), tr("否"),
                                        tr("是"), this)
            != DialogBase::Yes)
            return false;
    }
    if (!stillThere())
        return false;
    // The file is posted once the save is over, and only when it holds the document: a failed
    // save has said why and posts nothing. A page's copy is not saved in place (that asks for
    // a place of the user's): a copy of it is written for the upload, and the document stays
    // modified until the user saves it, so that closing it during or after the upload asks.
    const bool copied = SaveTargetChooser::isInDownloadFolder(document->filePath());
    QTemporaryFile copy(downloadTempDir(QString()) + QStringLiteral("up-XXXXXX.")
                        + (document->isOfd() ? QStringLiteral("ofd") : QStringLiteral("pdf")));
    QString uploaded;
    if (copied) {
        if (!copy.open())
            return false;
        copy.close();
        commitPendingEdits(document);
        int error = 0;
        // The written copy replaces the reserved file.
        if (!document->session()->writeToAndWait(copy.fileName(), &error)) {
            document->session()->showFailure(DocumentSession::writeFailureMessage(error, copy.fileName()));
            return false;
        }
        if (QFileInfo(copy.fileName()).size() <= 0)
            return false;
        uploaded = copy.fileName();
    } else {
        // The save writes the active document.
        if (activeDocument() != document)
            return false;
        const bool saved = saveAndWait();
        if (!stillThere() || !saved)
            return false;
        uploaded = document->filePath();
    }
    qDebug() << "saveFile" << PluginConfig::redacted(target);
    // The upload is no question: the document may be closed while it runs, asked about as any
    // modified document; the copy posted is the instance's own.
    return upload(url, uploaded) && serving;
}

bool MainWindow::upload(const QUrl& url, const QString& path)
{
    const QPointer<QObject> serving(m_serving);
    NetworkManager network;
    connect(m_serving, &QObject::destroyed, &network, &NetworkManager::abort);
    const QString text = tr("正在上传文档...");
    connect(&network, &NetworkManager::uploadProgressed, this, [&](qint64 taken, qint64 total) {
        if (total > 0)
            showProgress(text, float(100.0 * double(taken) / double(total)), 0, 100);
    });
    showProgress(text, 0, 0, 100);
    // Ended as failed once the server takes nothing for the configured time.
    const NetworkManager::UploadResult result = network.upload(url, path, PluginConfig::uploadTimeout());
    if (!serving)
        return false;
    hideProgress();
    if (result == NetworkManager::TimedOut) {
        qDebug() << "saveFile timed out";
        showNote(tr("上传超时，文档未能上传"));
    }
    return result == NetworkManager::Uploaded;
}

void MainWindow::showNote(const QString& text)
{
    // Not modal: the page has its answer at once, and the note waits for the user on its own.
    auto* note = new TipMessageBox(text, this);
    note->setWindowModality(Qt::NonModal);
    note->setAttribute(Qt::WA_DeleteOnClose);
    connect(note, &QDialog::finished, note, &QObject::deleteLater);
    note->show();
}

bool MainWindow::closeFile()
{
    DocumentDetail* document = scriptDocument();
    if (!document || !mayChangeDocuments())
        return false;
    const QPointer<DocumentDetail> closing(document);
    const QPointer<QObject> serving(m_serving);
    {
        // The question about unsaved changes.
        const AskingScope asking(this);
        closeActiveDocument();
    }
    // Refused when the user kept it open.
    return serving && !holds(closing);
}

void MainWindow::setCompositeVisible(QString CompName, bool bVisible)
{
    if (scriptAllowed())
        JavaScriptWorker::instance()->setCompositeVisible(CompName, bVisible);
}

void MainWindow::setCompositeEnable(QString CompName, bool bEnable)
{
    if (scriptAllowed())
        JavaScriptWorker::instance()->setCompositeEnable(CompName, bEnable);
}

void MainWindow::setViewPreference(QString key, QString val)
{
    if (key == QLatin1String("navigator") && scriptAllowed())
        emit JavaScriptWorker::instance()->viewPreference(val);
}

void MainWindow::setZoomRadio(float zoomValue)
{
    DisplayController* controller = scriptController();
    if (!controller || !std::isfinite(zoomValue))
        return;
    // Beyond the controller's range either way; keeps the conversion defined.
    const float bounded = std::max(-1.0e6f, std::min(zoomValue, 1.0e6f));
    controller->setScale(0, int(std::trunc(bounded)));
}

float MainWindow::getZoomRadio() const
{
    DisplayController* controller = scriptController();
    return controller ? float(controller->scaleFactor()) : 100.0f;
}

bool MainWindow::setUserName(QString userName)
{
    return scriptAllowed() && JavaScriptWorker::instance()->setUserName(userName);
}

QString MainWindow::getUserName() const
{
    return scriptAllowed() ? JavaScriptWorker::instance()->getUserName() : QString();
}

void MainWindow::setSealId(QString sealId)
{
    if (scriptAllowed())
        JavaScriptWorker::instance()->setSealId(sealId);
}

void MainWindow::setMetaData(QString id, QString val)
{
    DocumentDetail* document = scriptDocument();
    if (!document || !document->acceptsChanges() || !document->permits(DocumentPermission::kEdit))
        return;
    const QString before = document->documentInfo(id);
    document->setDocumentInfo(id, val);
    // No undo step holds the change: the document stays modified until it is saved.
    if (document->documentInfo(id) != before)
        document->markModifiedOutside();
}

QString MainWindow::getMetaData(QString id) const
{
    DocumentDetail* document = scriptDocument();
    return document ? document->documentInfo(id) : QString();
}

void MainWindow::setLogSvrURL(QString url)
{
    if (scriptAllowed() && parsedUrl(url).isValid())
        JavaScriptWorker::instance()->setLogSvrURL(url);
}

void MainWindow::addTrackInfo(QString xmlParam)
{
    if (DocumentDetail* document = scriptDocument())
        document->importWatermarks(xmlParam);
}

void MainWindow::clearTrackInfo()
{
    if (DocumentDetail* document = scriptDocument())
        document->removeWatermarks();
}

QString MainWindow::getTaggedText(QString tagId) const
{
    DocumentDetail* document = scriptDocument();
    return document ? documentArea()->taggedText(tagId, document) : QString();
}

QString MainWindow::getLogFilePath() const
{
    return scriptAllowed() ? JavaScriptWorker::instance()->logFilePath() : QString();
}

void MainWindow::searchByKeyWord(QString keyWord)
{
    DisplayController* controller = scriptController();
    if (!controller)
        return;
    emit controller->roleSelected(9);
    emit JavaScriptWorker::instance()->search(keyWord);
}

void MainWindow::setDisPlayMode(int pageMode)
{
    DisplayController* controller = scriptController();
    if (controller && pageMode >= 0 && pageMode <= 3)
        controller->setPageMode(pageMode + 2);
}

void MainWindow::setZoomMode(int scaleMode)
{
    DocumentDetail* document = scriptDocument();
    auto* view = document ? qobject_cast<DocumentGraphicsView*>(document->view()) : nullptr;
    if (!view)
        return;
    switch (scaleMode) {
    case 2:
        view->fitWidth();
        break;
    case 3:
        view->fitHeight();
        break;
    case 4:
        view->fitPage();
        break;
    case 5:
        view->enterFullScreen();
        break;
    default:
        view->actualSize();
        break;
    }
}

int MainWindow::getCurPageIndex()
{
    DocumentDetail* document = scriptDocument();
    return document ? document->currentPageIndex() : 0;
}

int MainWindow::getPageCount()
{
    DocumentDetail* document = scriptDocument();
    return document ? document->pageCount() : 1;
}

void MainWindow::gotoPage(int index)
{
    if (DisplayController* controller = scriptController())
        controller->setPageIndex(index);
}

void MainWindow::showPrintDialog(DocumentDetail* document, bool gray, QWidget* parent)
{
    if (!PrintMainDialog::mayPrint(document)) {
        TipMessageBox::information(tr("该文档不允许打印"));
        return;
    }
    QList<int> pages;
    for (int page = 1; page <= document->pageCount(); ++page)
        pages << page;
    // Ends with the document, which the window's end takes along, whatever its parent.
    Modal<PrintMainDialog> dialog(document, parent);
    dialog.endWith(document);
    dialog->setGrayPrint(gray);
    dialog->setPrintPages(pages);
    dialog->exec();
}

void MainWindow::printFile(QString docName, bool bGray)
{
    if (!scriptAllowed())
        return;
    const QUrl url = parsedUrl(docName);
    DocumentDetail* document = url.isValid() ? findDocument(localPath(docName, url)) : nullptr;
    if (document) {
        const AskingScope asking(this);
        emit changeDocumentItem(document);
        showPrintDialog(document, bGray, nullptr);
        return;
    }
    // The dialog waits for the document the open makes active; an open refused, or one that
    // fails on the way, asks nothing.
    const QPointer<QObject> serving(m_serving);
    bool failed = false;
    const auto failure = connect(this, &WindowContext::documentOpenFailed, this, [&failed] { failed = true; });
    const bool opened = openFile(docName, false);
    disconnect(failure);
    if (!serving || !opened || failed)
        return;
    m_grayPrint = bGray;
    m_printWaiting = true;
    connect(this, &DocumentWindow::activeDocumentChanged, this, &MainWindow::onPrintFile, Qt::UniqueConnection);
    connect(this, &WindowContext::documentOpenFailed, this, &MainWindow::endPrintRequest, Qt::UniqueConnection);
}

void MainWindow::endPrintRequest()
{
    m_printWaiting = false;
    disconnect(this, &DocumentWindow::activeDocumentChanged, this, &MainWindow::onPrintFile);
    disconnect(this, &WindowContext::documentOpenFailed, this, &MainWindow::endPrintRequest);
}

void MainWindow::onPrintFile(DocumentDetail* detail)
{
    endPrintRequest();
    // The last document closed: the request ends without a dialog.
    if (!detail || !m_serving)
        return;
    QPointer<DocumentDetail> document(detail);
    QTimer::singleShot(100, Qt::PreciseTimer, m_serving, [this, document] {
        // A closed document can outlive its tab for a while.
        if (document && documents().contains(document))
            showPrintDialog(document, m_grayPrint, this);
    });
}

void MainWindow::sign()
{
    // Signing saves, a page's document under a new name.
    DocumentDetail* document = scriptDocument();
    if (!document || !mayChangeDocuments())
        return;
    const AskingScope asking(this);
    QPointer<SignatureDialog> dialog(new SignatureDialog(this));
    dialog->initDataAndExec(document);
    delete dialog.data();
}

void MainWindow::verifyAll(int onLine)
{
    DocumentDetail* document = scriptDocument();
    if (!document)
        return;
    SignatureManager::instance()->setDocument(document);
    SignatureManager::instance()->verify(onLine != 0, -1);
}

int MainWindow::countSignatures()
{
    DocumentDetail* document = scriptDocument();
    if (!document)
        return 0;
    SignatureManager::instance()->setDocument(document);
    return SignatureManager::instance()->sealList().size();
}

bool MainWindow::acceptsStream(const QString& url, const QString&) const
{
    const QUrl parsed = parsedUrl(url);
    return scriptAllowed() && parsed.isValid() && isReachable(parsed);
}

bool MainWindow::readData(QIODevice* source, const QString& format)
{
    if (!source || !acceptsStream(source->property("url").toString(), format))
        return false;
    const QUrl url = parsedUrl(source->property("url").toString());
    const QString folder = downloadTempDir(QString());
    if (folder.isEmpty())
        return false;
    QTemporaryFile file(folder + QStringLiteral("st-XXXXXX.") + documentSuffix(url, format));
    if (!file.open())
        return false;
    while (!source->atEnd()) {
        const QByteArray chunk = source->read(1 << 20);
        if (chunk.isEmpty() || file.write(chunk) != chunk.size())
            return false;
    }
    if (!file.flush())
        return false;
    file.setAutoRemove(false);
    qDebug() << "readData" << PluginConfig::redacted(url);
    showDocument(file.fileName(), false);
    return true;
}

} // namespace plugin
} // namespace lexvane
