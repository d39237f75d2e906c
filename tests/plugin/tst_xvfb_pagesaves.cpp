// Where a document a web page opened is saved: locally only where the user picks (never the
// plug-in's download folder, which goes with it), and to the page's server with what the page
// changed, failing once the server takes nothing more. The page never takes a document from
// under a question or dialog about it; when it ends the instance, whatever the window has open
// ends first, and the window goes once that has returned.
#include "AsAUser.h"
#include "EntryWalk.h"
#include "HttpServer.h"
#include "PdfBytes.h"
#include "PluginHost.h"
#include "TestSeals.h"
#include "ZipOracles.h"

#include "app/FileUtils.h"
#include "dialogs/SignatureDialog.h"
#include "document/DocumentDetail.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "history/AutoSaveHandler.h"
#include "history/AutoSavePageItems.h"
#include "history/BackupRegistry.h"
#include "protection/ColorBox.h"
#include "protection/SignatureManager.h"
#include "widgets/MessageBoxes.h"
#include "window/CommentToolBar.h"
#include "window/EditToolBar.h"
#include "window/LeftMenuBar.h"
#include "window/ToolBars.h"
#include "window/WindowContext.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <kestrum/kestrum.h>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

using namespace nsKestrum;
using asauser::OnBox;

namespace {

const QByteArray kPage = "https://docs.example";

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

WindowContext* pluginContext()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("lexvane::plugin::MainWindow"))
            return qobject_cast<WindowContext*>(widget);
    }
    return nullptr;
}

bool inDownloads(const QString& path)
{
    const QString folder = QDir::cleanPath(downloadTempDir(QString())) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(folder);
}

// The title another reader finds in the bytes: OFD.xml's Title read with a ZIP reader of the
// tests' own, or the PDF's information read by the engine. "<none>" when there is none.
QString titleIn(const QByteArray& bytes, bool ofd)
{
    if (ofd) {
        const std::string zip(bytes.constData(), size_t(bytes.size()));
        const ziporacle::Reading reading = ziporacle::lastEndReading(zip);
        const auto entry = reading.find("OFD.xml");
        std::string xml;
        if (entry == reading.end() || !ziporacle::contentOf(zip, entry->second, true, &xml))
            return QStringLiteral("<none>");
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("<(?:\\w+:)?Title>([^<]*)</"))
                                                  .match(QString::fromStdString(xml));
        return match.hasMatch() ? match.captured(1) : QStringLiteral("<none>");
    }
    QFile file(QDir::current().absoluteFilePath(QStringLiteral("oracle.pdf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QStringLiteral("<none>");
    file.close();
    const PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
    auto* stream = new PDFFileStream(file.fileName());
    const PdfAutoPtr<IPDFStream> holder(stream);
    if (!stream->open(QIODevice::ReadOnly) || document->Open(holder.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return QStringLiteral("<none>");
    const PdfAutoPtr<IPDFDocInfo> info(document->GetDocInfo());
    return info ? toQString(PdfAutoPtr<IPDFWideString>(info->GetTitle())) : QStringLiteral("<none>");
}

// The file of a multipart upload's single part.
QByteArray uploadedFile(const QByteArray& body)
{
    const int start = body.indexOf("\r\n\r\n");
    const int end = body.lastIndexOf("\r\n--");
    return start < 0 || end < start ? QByteArray() : body.mid(start + 4, end - start - 4);
}

// Takes connections and reads what comes, answering nothing.
class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost); }
    QByteArray received;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received += socket->readAll(); });
    }
};

// A PDF of one page showing an image of random bytes, about size bytes: a large document that
// no compression makes smaller.
QByteArray largePdf(int size)
{
    const int side = int(std::sqrt(size / 3.0));
    QByteArray pixels(side * side * 3, '\0');
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(pixels.data()), pixels.size() / 4);
    const QByteArray content = "q 500 0 0 500 50 150 cm /Im1 Do Q";
    const QByteArray n = QByteArray::number(side);
    // With an information dictionary, which a title goes into.
    return pdfFromObjects(
               {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> "
         ">> >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /XObject /Subtype /Image /Width " + n + " /Height " + n
             + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + QByteArray::number(pixels.size())
             + " >>\nstream\n" + pixels + "\nendstream",
         "<< /Title (large) >>"})
        .replace("/Root 1 0 R >>", "/Root 1 0 R /Info 6 0 R >>");
}

// Whether the document's tab marks it modified.
bool tabMarked(DocumentDetail* document)
{
    for (QPushButton* button : pluginContext()->findChildren<QPushButton*>()) {
        if (button->toolTip() == document->displayPath())
            return button->text().endsWith(QStringLiteral(" *"));
    }
    return false;
}

// Picks the entry of the menu that waits for the user.
void pickWaiting(const char* text, bool byKeyboard)
{
    auto* menu = qobject_cast<QMenu*>(asauser::waitingWindow());
    QVERIFY(menu);
    QVERIFY(asauser::pick(menu, QString::fromUtf8(text), byKeyboard));
}

// Clicks the button of that object name in the window that waits for the user.
void clickWaiting(const char* name)
{
    QWidget* window = asauser::waitingWindow();
    QAbstractButton* button = window ? window->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
    QVERIFY(button);
    asauser::click(button);
}

} // namespace

class PageSavesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void scriptChangesMarkModified_data();
    void scriptChangesMarkModified();
    void localSavesGoWhereTheUserPicks_data();
    void localSavesGoWhereTheUserPicks();
    void uploadsCarryThePageChanges_data();
    void uploadsCarryThePageChanges();
    void quietServerFailsTheUpload();
    void uploadFollowsARedirectOnItsOrigin();
    void steadilyReadUploadFinishes_data();
    void steadilyReadUploadFinishes();
    void closeDuringASlowUploadAsks();
    void verificationAfterAnUploadKeepsItsNote();
    void callsDuringAQuestion_data();
    void callsDuringAQuestion();
    void nextInstanceWhileTheLastEnds();
    void windowTakenAwayDuringADialog();

private:
    void endInEveryWindowOfTheEntries();
    DocumentDetail* openServed(const QString& fixture);
    DocumentDetail* openServed(const QString& path, const QByteArray& bytes);
    void newInstance();
    void closeAll();

    PluginHost m_host;
    NPP_t m_instance{};
    // Made once the plug-in has made the application.
    HttpServer* m_server = nullptr;
    QMap<QString, QByteArray> m_bodies;
    // Start paths the save dialog was opened with.
    QStringList m_proposed;
    // The answers the dialog gives in turn; the last one stays.
    QStringList m_answers;
    // Runs once while the dialog is open, before it answers.
    std::function<void()> m_whileAsked;
    testseals::TestSeal m_seal;
};

void PageSavesTest::initTestCase()
{
    QVERIFY(m_host.load());
    QCOMPARE(int(m_host.initialize()), 0);
    newInstance();
    m_server = new HttpServer;
    m_server->reply = [this](const HttpRequest& request) {
        const QString target = QString::fromLatin1(request.target);
        return m_bodies.contains(target) ? response(200, m_bodies.value(target)) : response(200, "OK");
    };
    // The user's own folder the program proposes.
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    // A seal in the user's store, read as documents open.
    m_seal = testseals::makeSeal(DocumentDetail::sealStoreFolder(), QDir::current().absoluteFilePath("keys"),
                                 QStringLiteral("seal1"), QStringLiteral("pass-one-1"));
}

void PageSavesTest::cleanupTestCase()
{
    closeAll();
    m_host.destroy(&m_instance);
    delete m_server;
    m_host.shutdown();
}

void PageSavesTest::init()
{
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port())});
    PluginHost::setPageOrigin(kPage);
    // The instance a test ended comes back.
    if (!pluginContext())
        newInstance();
    m_proposed.clear();
    m_answers.clear();
    m_whileAsked = {};
    SaveTargetChooser::setAsker([this](const QString&, const QString& start, const QString&, QString*) {
        m_proposed << start;
        // Inside a loop of its own, as the save dialog it stands for.
        if (const std::function<void()> action = std::exchange(m_whileAsked, {})) {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                action();
                loop.quit();
            });
            loop.exec();
        }
        return m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.value(0);
    });
}

void PageSavesTest::cleanup()
{
    // An instance the test ended goes first, whatever its window still asks.
    if (!m_instance.pdata)
        asauser::answerUntilGone(QStringLiteral("否"));
    closeAll();
    SaveTargetChooser::setAsker({});
}

void PageSavesTest::newInstance()
{
    m_instance = NPP_t{};
    QCOMPARE(int(m_host.newInstance(&m_instance, {{"id", "viewer"}})), 0);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    QVERIFY(pluginContext());
    QTRY_VERIFY_WITH_TIMEOUT(pluginContext()->isVisible(), testwait::kStateTimeout);
}

void PageSavesTest::closeAll()
{
    if (!pluginContext())
        return;
    ModalAnswerer answerer(QStringLiteral("否"));
    while (!pluginContext()->documents().isEmpty()) {
        const int count = pluginContext()->documents().size();
        pluginContext()->closeActiveDocument();
        QTRY_VERIFY_WITH_TIMEOUT(pluginContext()->documents().size() < count, testwait::kStateTimeout);
    }
}

DocumentDetail* PageSavesTest::openServed(const QString& fixture)
{
    return openServed(QStringLiteral("/") + QFileInfo(fixture).fileName(),
                      fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + fixture));
}

DocumentDetail* PageSavesTest::openServed(const QString& path, const QByteArray& bytes)
{
    m_bodies.insert(path, bytes);
    const int count = pluginContext()->documents().size();
    if (m_host.call(&m_instance, "openFile", {m_server->url(path)}) != QVariant(true))
        return nullptr;
    const auto ready = [count] {
        DocumentDetail* document = pluginContext()->activeDocument();
        return pluginContext()->documents().size() > count && document && document->view();
    };
    QTest::qWaitFor(ready, testwait::kStateTimeout);
    return ready() ? pluginContext()->activeDocument() : nullptr;
}

void PageSavesTest::scriptChangesMarkModified_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<bool>("modified");
    QTest::newRow("setMetaData title") << QByteArray("setMetaData") << QVariantList{"Title", "新标题"} << true;
    QTest::newRow("setMetaData author") << QByteArray("setMetaData") << QVariantList{"Author", "张三"} << true;
    QTest::newRow("setMetaData unknown field") << QByteArray("setMetaData") << QVariantList{"Nothing", "x"} << false;
    QTest::newRow("addTrackInfo") << QByteArray("addTrackInfo") << QVariantList{trackInfo(QStringLiteral("跟踪"))}
                                  << true;
}

void PageSavesTest::scriptChangesMarkModified()
{
    QFETCH(QByteArray, method);
    QFETCH(QVariantList, args);
    QFETCH(bool, modified);
    DocumentDetail* document = openServed(QStringLiteral("ofd/1.ofd"));
    QVERIFY(document);
    QVERIFY(!document->needsSave());
    QVERIFY(m_host.call(&m_instance, method.constData(), args).isValid());
    QTRY_COMPARE_WITH_TIMEOUT(document->needsSave(), modified, testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!document->isInputBlocked(), testwait::kStateTimeout);
    if (modified)
        QCOMPARE(pluginContext()->isClean(), false);
}

void PageSavesTest::localSavesGoWhereTheUserPicks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("pickDownloads"); // the user first picks the download folder
    QTest::newRow("close question, yes") << "close" << false;
    QTest::newRow("save (Ctrl+S)") << "save" << false;
    QTest::newRow("save as") << "saveAs" << false;
    QTest::newRow("save as, download folder picked") << "saveAs" << true;
    QTest::newRow("page asks for a file") << "saveFile" << false;
}

void PageSavesTest::localSavesGoWhereTheUserPicks()
{
    QFETCH(QString, path);
    QFETCH(bool, pickDownloads);
    DocumentDetail* document = openServed(QStringLiteral("ofd/1.ofd"));
    QVERIFY(document);
    QVERIFY(inDownloads(document->filePath()));
    const QString title = QStringLiteral("本地标题 ") + path;
    m_host.call(&m_instance, "setMetaData", {"Title", title});
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString answer = QDir(documents).filePath(path + QStringLiteral(".ofd"));
    QFile::remove(answer);
    if (pickDownloads)
        m_answers << downloadTempDir(QStringLiteral("picked.ofd"));
    m_answers << answer;

    if (path == QLatin1String("close")) {
        // The page goes: the instance ends, then the question is answered yes.
        {
            ModalAnswerer answerer(QStringLiteral("是"));
            QCOMPARE(int(m_host.destroy(&m_instance)), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!pluginContext(), testwait::kStateTimeout);
            QVERIFY(answerer.texts().join(QLatin1Char('/')).contains(QStringLiteral("你要在关闭前保存")));
        }
    } else if (path == QLatin1String("save")) {
        pluginContext()->save();
    } else if (path == QLatin1String("saveAs")) {
        pluginContext()->saveAs();
    } else {
        const QString proposed = QUrl::fromLocalFile(QDir::current().absoluteFilePath("page.ofd")).toString();
        QCOMPARE(m_host.call(&m_instance, "saveFile", {proposed}), QVariant(true));
    }
    // Asked once (again after the download folder), from the user's own folder.
    QTRY_COMPARE_WITH_TIMEOUT(m_proposed.size(), pickDownloads ? 2 : 1, testwait::kStateTimeout);
    for (const QString& proposed : qAsConst(m_proposed)) {
        QVERIFY2((proposed + QLatin1Char('/')).startsWith(documents + QLatin1Char('/')), qPrintable(proposed));
        QVERIFY2(!inDownloads(proposed), qPrintable(proposed));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(answer).size() > 0, testwait::kStateTimeout);
    QVERIFY(!QFileInfo::exists(downloadTempDir(QStringLiteral("picked.ofd"))));
    QCOMPARE(titleIn(fileBytes(answer), true), title);
    if (pluginContext()) {
        QTRY_COMPARE_WITH_TIMEOUT(pluginContext()->activeDocument()->filePath(), answer, testwait::kStateTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!pluginContext()->activeDocument()->needsSave(), testwait::kStateTimeout);
    }
}

void PageSavesTest::uploadsCarryThePageChanges_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("OFD") << "ofd/1.ofd";
    QTest::newRow("PDF") << "pdf/minimal-document.pdf";
}

void PageSavesTest::uploadsCarryThePageChanges()
{
    QFETCH(QString, fixture);
    const bool ofd = fixture.endsWith(QLatin1String(".ofd"));
    DocumentDetail* document = openServed(fixture);
    QVERIFY(document);
    const QString title = QStringLiteral("页面标题 %1").arg(ofd ? "OFD" : "PDF");
    QVERIFY(titleIn(fileBytes(document->filePath()), ofd) != title);
    m_host.call(&m_instance, "setMetaData", {"Title", title});
    const int before = m_server->requests.size();
    ModalAnswerer answerer(QStringLiteral("是"));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {m_server->url(QStringLiteral("/up/") + QFileInfo(fixture).fileName())}),
             QVariant(true));
    QCOMPARE(m_server->requests.size(), before + 1);
    QCOMPARE(titleIn(uploadedFile(m_server->requests.last().body), ofd), title);
    // Nothing asked for a local place. The upload is no local save: the edit is still the
    // document's alone, and closing it asks.
    QCOMPARE(m_proposed, QStringList());
    QVERIFY(document->needsSave());
    QVERIFY(tabMarked(document));
}

void PageSavesTest::quietServerFailsTheUpload()
{
    SilentServer quiet;
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(quiet.serverPort());
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()), origin},
                      {}, 0.5);
    DocumentDetail* document = openServed(QStringLiteral("ofd/1.ofd"));
    QVERIFY(document);
    m_host.call(&m_instance, "setMetaData", {"Title", "未上传"});
    ModalAnswerer answerer(QStringLiteral("是"));
    // Returns once the server has taken nothing for the configured time.
    QCOMPARE(m_host.call(&m_instance, "saveFile", {origin + QStringLiteral("/up/1.ofd")}), QVariant(false));
    QVERIFY(quiet.received.startsWith("POST /up "));
    // The page has its answer while the note still waits for the user, holding nothing up.
    QCOMPARE(answerer.texts().size(), 1);
    QPointer<TipMessageBox> note;
    for (TipMessageBox* box : pluginContext()->findChildren<TipMessageBox*>()) {
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (box->isVisible() && label->text() == QStringLiteral("上传超时，文档未能上传"))
                note = box;
        }
    }
    QVERIFY(note);
    QCOMPARE(note->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    for (QAbstractButton* button : note->findChildren<QAbstractButton*>()) {
        if (button->text() == QStringLiteral("知道了"))
            button->click();
    }
    QTRY_VERIFY(!note);
    // What the page changed is still to be saved.
    QVERIFY(document->needsSave());
}

void PageSavesTest::uploadFollowsARedirectOnItsOrigin()
{
    HttpServer server;
    server.reply = [](const HttpRequest& request) {
        return request.target == "/up" ? response(308, QByteArray(), "Location: /moved?t=1\r\n") : response(200, "OK");
    };
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()), origin});
    QVERIFY(openServed(QStringLiteral("ofd/1.ofd")));
    ModalAnswerer answerer(QStringLiteral("是"));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {origin + QStringLiteral("/up/1.ofd")}), QVariant(true));
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests.at(1).target, QByteArray("/moved?t=1"));
    QCOMPARE(server.requests.at(1).body, server.requests.at(0).body);
}

void PageSavesTest::steadilyReadUploadFinishes_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("kernelBuffer"); // fixed on the listening socket; 0: about a chunk
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("timeout");
    // 512 KB a second; the request is taken in far more time than the timeout.
    QTest::newRow("small buffers") << 128 * 1024 << 250 << 0 << (3 << 20) << 2.0;
    // The server's kernel takes nearly all of it at once and acknowledges it: the reader then
    // needs several timeouts for what its kernel holds.
    QTest::newRow("fixed large buffer") << 256 * 1024 << 1000 << (1 << 20) << (5 << 19) << 1.5;
}

void PageSavesTest::steadilyReadUploadFinishes()
{
    QFETCH(int, chunk);
    QFETCH(int, period);
    QFETCH(int, kernelBuffer);
    QFETCH(int, size);
    QFETCH(double, timeout);
    SteadyReadingServer steady(chunk, period, kernelBuffer);
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(steady.port());
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()), origin},
                      {}, timeout);
    const QByteArray pdf = largePdf(size);
    QVERIFY(openServed(QStringLiteral("/large-%1.pdf").arg(size), pdf));
    ModalAnswerer answerer(QStringLiteral("是"));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {origin + QStringLiteral("/up/large.pdf")}), QVariant(true));
    QCOMPARE(steady.requests.size(), 1);
    QVERIFY(uploadedFile(steady.requests.first().body).size() > pdf.size() / 2);
    QVERIFY2(steady.steps() * period > 2 * timeout * 1000, qPrintable(QString::number(steady.steps())));
    QCOMPARE(answerer.texts().size(), 1);
}

void PageSavesTest::closeDuringASlowUploadAsks()
{
    SteadyReadingServer steady(64 * 1024, 100);
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(steady.port());
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port()), origin},
                      {}, 30);
    DocumentDetail* document = openServed(QStringLiteral("/slow.pdf"), largePdf(3 << 20));
    QVERIFY(document);
    const QString title = QStringLiteral("上传时关闭");
    m_host.call(&m_instance, "setMetaData", {"Title", title});
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString answer = QDir(documents).filePath("closed-while-uploading.pdf");
    QFile::remove(answer);
    m_answers << answer;

    // Once the server has begun to read, the page closes the document.
    bool marked = false;
    QVariant closed;
    QTimer during;
    connect(&during, &QTimer::timeout, this, [&] {
        if (closed.isValid() || steady.received() == 0)
            return;
        during.stop();
        marked = tabMarked(document);
        closed = m_host.call(&m_instance, "closeFile");
    });
    during.start(20);
    // The upload question and the close question.
    ModalAnswerer answerer(QStringLiteral("是"));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {origin + QStringLiteral("/up/slow.pdf")}), QVariant(true));
    QVERIFY(marked);
    QCOMPARE(closed, QVariant(true));
    QCOMPARE(answerer.texts().size(), 2);
    QVERIFY2(answerer.texts().last().contains(QStringLiteral("你要在关闭前保存")), qPrintable(answerer.texts().last()));
    // The edit is in the file the user chose, and in what the server got.
    QCOMPARE(titleIn(fileBytes(answer), false), title);
    QCOMPARE(steady.requests.size(), 1);
    QCOMPARE(titleIn(uploadedFile(steady.requests.first().body), false), title);
    QVERIFY(pluginContext()->documents().isEmpty());
}

void PageSavesTest::verificationAfterAnUploadKeepsItsNote()
{
    DocumentDetail* document = openServed(QStringLiteral("ofd/signedFile.ofd"));
    QVERIFY(document);
    m_host.call(&m_instance, "addTrackInfo", {trackInfo(QStringLiteral("页面水印"))});
    QTRY_VERIFY_WITH_TIMEOUT(document->needsSave(), testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!document->isInputBlocked(), testwait::kStateTimeout);
    {
        ModalAnswerer answerer(QStringLiteral("是"));
        const QString url = m_server->url(QStringLiteral("/up/signed.ofd"));
        QCOMPARE(m_host.call(&m_instance, "saveFile", {url}), QVariant(true));
    }
    // The window shows the watermark; the file verified is the one the page opened.
    QVERIFY(tabMarked(document));
    QStringList reports;
    const auto connection = connect(SignatureManager::instance(), &SignatureManager::reported, this,
                                    [&reports](const QString& text) { reports << text; });
    {
        ModalAnswerer answerer;
        m_host.call(&m_instance, "verifyAll", {0});
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testwait::kStateTimeout);
    }
    disconnect(connection);
    QCOMPARE(reports.first(), QStringLiteral("离线验证成功，文档在签章后未进行修改\n文档中尚未保存的修改不在验证范围内\n"));
}

void PageSavesTest::callsDuringAQuestion_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("endInstance"); // else the page closes and opens documents
    QTest::newRow("upload question, page closes") << "upload" << false;
    QTest::newRow("upload question, instance ends") << "upload" << true;
    QTest::newRow("page's save dialog, page closes") << "saveFile" << false;
    QTest::newRow("page's save dialog, instance ends") << "saveFile" << true;
    QTest::newRow("user's Ctrl+S dialog, page closes") << "save" << false;
    QTest::newRow("user's Ctrl+S dialog, instance ends") << "save" << true;
    QTest::newRow("user's close question, page closes") << "close" << false;
    // The page ends the instance while the window waits for the user.
    QTest::newRow("user's close question, instance ends") << "close" << true;
    QTest::newRow("window's close question, instance ends") << "closeWindow" << true;
    QTest::newRow("close question answered yes, instance ends in its save dialog") << "closeThenSave" << true;
    QTest::newRow("user's save as dialog, instance ends") << "saveAs" << true;
    QTest::newRow("print dialog, instance ends") << "print" << true;
    QTest::newRow("page's print dialog, instance ends") << "pagePrint" << true;
    QTest::newRow("properties dialog, instance ends") << "properties" << true;
    QTest::newRow("watermark dialog, instance ends") << "watermark" << true;
    QTest::newRow("password of a document the page opens, instance ends") << "password" << true;
    // Opened from inside a menu's own loop, or without a parent.
    QTest::newRow("file menu properties, instance ends") << "fileProperties" << true;
    QTest::newRow("file menu save as, instance ends") << "fileSaveAs" << true;
    QTest::newRow("save first box of signing, instance ends") << "signUnsaved" << true;
    QTest::newRow("stamp creator picked by mouse, instance ends") << "stampCreator" << true;
    QTest::newRow("stamp creator picked by keyboard, instance ends") << "stampCreatorKeys" << true;
    QTest::newRow("stamp select menu, instance ends") << "stampSelect" << true;
    QTest::newRow("colour chooser of a watermark, instance ends") << "colour" << true;
    QTest::newRow("start-up recovery box, instance ends") << "recovery" << true;
    QTest::newRow("Ctrl+W save dialog after yes, instance ends") << "ctrlW" << true;
    QTest::newRow("Ctrl+Shift+S save dialog, instance ends") << "ctrlShiftS" << true;
    // What the window opens as it unwinds, after the box that was open ended.
    QTest::newRow("export notice, instance ends, its save dialog follows") << "export" << true;
    // Those added later: whatever an entry of the window opens.
    QTest::newRow("every window the window's entries open, instance ends") << "everyEntry" << true;
}

void PageSavesTest::callsDuringAQuestion()
{
    QFETCH(QString, moment);
    QFETCH(bool, endInstance);
    // The page's calls while the question or dialog waits; a question they raise is answered no.
    QVariantList calls;
    bool acted = false;
    const auto act = [&] {
        acted = true;
        if (endInstance) {
            // Should the end ask about the document before it returns: 否.
            const asauser::Answerer no(QStringLiteral("否"), QStringLiteral("你要在关闭前保存"));
            calls << int(m_host.destroy(&m_instance));
            // Nothing that asked for the window waits any more.
            if (QWidget* left = asauser::waitingWindow())
                calls << QString::fromLatin1(left->metaObject()->className());
            return;
        }
        ModalAnswerer no(QStringLiteral("否"));
        calls << m_host.call(&m_instance, "closeFile")
              << m_host.call(&m_instance, "openFile", {m_server->url(QStringLiteral("/other.ofd"))});
    };
    if (moment == QLatin1String("everyEntry")) {
        endInEveryWindowOfTheEntries();
        return;
    }
    if (moment == QLatin1String("recovery")) {
        // A journal left by an earlier run: the next window asks about it as it starts.
        m_host.destroy(&m_instance);
        QVERIFY(!pluginContext());
        const QString source = QDir::current().absoluteFilePath(QStringLiteral("journaled.pdf"));
        QFile::remove(source);
        QVERIFY(QFile::copy(QStringLiteral(LEXVANE_FIXTURES_DIR "/pdf/minimal-document.pdf"), source));
        BackupRegistry::instance()->handlerFor(source)->write(
            std::make_shared<AutoSaveRotatePageItem>(nullptr, AutoSaveBlock()));
        BackupRegistry::instance()->setStartupCheckPending(true);
        OnBox box(QString(), QString(), act, "AutoSaveMessageBox");
        m_instance = NPP_t{};
        QCOMPARE(int(m_host.newInstance(&m_instance)), 0);
        QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(acted, testwait::kStateTimeout);
        QCOMPARE(calls, QVariantList{int(NPERR_NO_ERROR)});
        QVERIFY(asauser::answerUntilGone(QStringLiteral("否")));
        QCOMPARE(asauser::visibleWindows(), QStringList());
        // Asked about nothing, the journal stays for the next start.
        QCOMPARE(BackupRegistry::instance()->recoverableDocuments().size(), 1);
        BackupRegistry::instance()->removeAll();
        return;
    }
    const QPointer<DocumentDetail> document(openServed(QStringLiteral("ofd/1.ofd")));
    QVERIFY(document);
    const QString title = QStringLiteral("问题中 ") + moment;
    m_host.call(&m_instance, "setMetaData", {"Title", title});
    m_bodies.insert(QStringLiteral("/other.ofd"), fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/ofd/Page5.ofd")));
    const QString answer =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("during-" + moment + ".ofd");
    QFile::remove(answer);
    m_answers << answer;

    QVariant result;
    // Whatever waits after the page's call ends by itself or for the test's answers.
    std::optional<asauser::GiveUp> user;
    user.emplace();
    if (moment == QLatin1String("upload")) {
        OnBox box(QStringLiteral("网页请求把当前文档上传到"), QStringLiteral("是"), act);
        result = m_host.call(&m_instance, "saveFile", {m_server->url(QStringLiteral("/up/during.ofd"))});
    } else if (moment == QLatin1String("saveFile")) {
        m_whileAsked = act;
        const QString proposed = QUrl::fromLocalFile(QDir::current().absoluteFilePath("during.ofd")).toString();
        result = m_host.call(&m_instance, "saveFile", {proposed});
    } else if (moment == QLatin1String("save")) {
        m_whileAsked = act;
        pluginContext()->save();
    } else if (moment == QLatin1String("saveAs")) {
        m_whileAsked = act;
        pluginContext()->saveAs();
    } else if (moment == QLatin1String("close")) {
        OnBox box(QStringLiteral("你要在关闭前保存"), QStringLiteral("否"), act);
        pluginContext()->closeActiveDocument();
    } else if (moment == QLatin1String("closeThenSave")) {
        m_whileAsked = act;
        OnBox box(QStringLiteral("你要在关闭前保存"), QStringLiteral("是"), [] {});
        pluginContext()->closeActiveDocument();
    } else if (moment == QLatin1String("closeWindow")) {
        OnBox box(QStringLiteral("你要在关闭前保存"), QStringLiteral("否"), act);
        pluginContext()->close();
    } else if (moment == QLatin1String("password")) {
        m_bodies.insert(QStringLiteral("/locked.pdf"),
                        fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/pdf/libreoffice-writer-password.pdf")));
        OnBox box(QString(), QString(), act, "TextInputDialog");
        QCOMPARE(m_host.call(&m_instance, "openFile", {m_server->url(QStringLiteral("/locked.pdf"))}), QVariant(true));
        QTRY_VERIFY_WITH_TIMEOUT(acted, testwait::kStateTimeout);
    } else if (moment == QLatin1String("pagePrint")) {
        OnBox box(QString(), QString(), act, "PrintMainDialog");
        result = m_host.call(&m_instance, "printFile", {document->filePath(), true});
    } else if (moment == QLatin1String("print")) {
        OnBox box(QString(), QString(), act, "PrintMainDialog");
        pluginContext()->showPrintDialog();
    } else if (moment == QLatin1String("properties")) {
        OnBox box(QString(), QString(), act, "PropertiesSettingDialog");
        pluginContext()->findChild<LeftMenuBar*>()->showProperties();
    } else if (moment.startsWith(QLatin1String("file"))) {
        // 文件 → 属性 / 另存为: the dialog runs inside the menu's loop.
        const bool properties = moment == QLatin1String("fileProperties");
        SaveTargetChooser::setAsker({});
        OnBox entry(QString(), QString(), [properties] { pickWaiting(properties ? "属性" : "另存为", false); }, "QMenu");
        OnBox box(QString(), QString(), act, properties ? "PropertiesSettingDialog" : "QFileDialog");
        asauser::click(asauser::button(pluginContext()->findChild<LeftMenuBar*>(), QStringLiteral("文件")));
    } else if (moment == QLatin1String("signUnsaved")) {
        // 应用 on a modified document: the box asks for a save first, over the signing dialog.
        QVERIFY2(m_seal.ok(), qPrintable(m_seal.error));
        OnBox picker(QString(), QString(), [] {
            auto* dialog = qobject_cast<SignatureDialog*>(asauser::waitingWindow());
            dialog->sealTree()->setCurrentItem(dialog->sealTree()->topLevelItem(0)->child(0));
            asauser::click(dialog->applyButton());
        }, "SignatureDialog");
        OnBox box(QStringLiteral("签章之前请先保存文档"), QString(), act);
        m_host.call(&m_instance, "sign");
    } else if (moment.startsWith(QLatin1String("stamp"))) {
        // The ribbon's stamp entries: the creator from the 图章相关 menu, the picker of 图章.
        auto* ribbons = pluginContext()->findChild<ToolBars*>();
        ribbons->setCurrentWidget(ribbons->findChild<CommentToolBar*>());
        const bool picker = moment == QLatin1String("stampSelect");
        const QString name = picker ? QStringLiteral("stamp") : QStringLiteral("stampMore");
        QTRY_VERIFY(pluginContext()->findChild<QToolButton*>(name));
        const bool keys = moment == QLatin1String("stampCreatorKeys");
        OnBox box(QString(), QString(), act, picker ? "StampSelectMenu" : "StampCreatorDialog");
        OnBox entry(QString(), QString(), [keys] { pickWaiting("创建图章", keys); }, "Menu");
        asauser::click(pluginContext()->findChild<QToolButton*>(name));
    } else if (moment.startsWith(QLatin1String("ctrl"))) {
        // Keys to the window: Ctrl+W answered 是, or Ctrl+Shift+S; the save dialog then asks.
        const bool close = moment == QLatin1String("ctrlW");
        SaveTargetChooser::setAsker({});
        QApplication::setActiveWindow(pluginContext()->window());
        std::optional<OnBox> question;
        if (close)
            question.emplace(QStringLiteral("你要在关闭前保存"), QStringLiteral("是"), [] {});
        OnBox box(QString(), QString(), act, "QFileDialog");
        QTest::keyClick(pluginContext(), close ? Qt::Key_W : Qt::Key_S,
                        close ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
    } else if (moment == QLatin1String("export")) {
        // The export of a modified document first says that it converts the saved file; the
        // instance ends there, and the export's save dialog comes as the window unwinds.
        QString file;
        for (const QString& key : entrywalk::controls(pluginContext())) {
            if (key.section(QLatin1Char('|'), 2, 2) == QStringLiteral("文件"))
                file = key;
        }
        const asauser::ShownWindows shown;
        entrywalk::walk(pluginContext(), file, {QStringLiteral("导出"), QStringLiteral("文本")}, act);
        QVERIFY2(shown.names().contains(QStringLiteral("QFileDialog")), qPrintable(shown.names().join(' ')));
    } else {
        // The edit ribbon builds its entries when it first shows.
        auto* ribbons = pluginContext()->findChild<ToolBars*>();
        ribbons->setCurrentWidget(ribbons->findChild<EditToolBar*>());
        QTRY_VERIFY(pluginContext()->findChild<QAction*>(QStringLiteral("AddWatermark")));
        QAction* entry = pluginContext()->findChild<QAction*>(QStringLiteral("AddWatermark"));
        // The colour of a new text watermark: 添加 → 文本 → its colour box → 其它颜色.
        const bool colour = moment == QLatin1String("colour");
        const std::function<void()> add = [] { clickWaiting("AddConfigBtn"); };
        OnBox box(QString(), QString(), colour ? add : act, "WatermarkViewDialog");
        OnBox type(QString(), QString(), [] { clickWaiting("WatermarkTextTypeButton"); }, "WatermarkTypeDialog");
        OnBox edit(QString(), QString(), [] {
            asauser::click(asauser::waitingWindow()->findChild<ColorBox*>()->findChild<QPushButton*>());
        }, "WatermarkEditDialog");
        OnBox colours(QString(), QString(), [] { clickWaiting("more"); }, "QMenu");
        OnBox chooser(QString(), QString(), act, "QColorDialog");
        entry->trigger();
    }
    QVERIFY(acted);
    QVERIFY2(!user->fired(), "a window waited for no one");
    user.reset();
    if (endInstance) {
        // The waiting call answers false. What the window still asks is answered as a user
        // would (its close question: 否); it goes, and nothing of it stays on the screen.
        QCOMPARE(calls, QVariantList{int(NPERR_NO_ERROR)});
        if (moment == QLatin1String("upload") || moment == QLatin1String("saveFile"))
            QCOMPARE(result, QVariant(false));
        if (moment == QLatin1String("pagePrint"))
            QCOMPARE(result, QVariant(QStringLiteral("<void>")));
        QVERIFY(asauser::answerUntilGone(QStringLiteral("否")));
        QVERIFY(!document);
        QCOMPARE(asauser::visibleWindows(), QStringList());
        return;
    }
    // Refused: the document stays for its question, and nothing else opens.
    QCOMPARE(calls, (QVariantList{false, false}));
    if (moment == QLatin1String("close")) {
        QVERIFY(!document);
        QVERIFY(pluginContext()->documents().isEmpty());
        return;
    }
    QVERIFY(document);
    QCOMPARE(pluginContext()->documents().size(), 1);
    if (moment == QLatin1String("upload")) {
        QCOMPARE(result, QVariant(true));
        QCOMPARE(titleIn(uploadedFile(m_server->requests.last().body), true), title);
        return;
    }
    if (moment == QLatin1String("saveFile"))
        QCOMPARE(result, QVariant(true));
    QTRY_COMPARE_WITH_TIMEOUT(document->filePath(), answer, testwait::kStateTimeout);
    QCOMPARE(titleIn(fileBytes(answer), true), title);
}

void PageSavesTest::endInEveryWindowOfTheEntries()
{
    // Entries that reach outside the test: the system's default reader, the support web page.
    const QStringList outside = {QStringLiteral("设为默认的OFD阅读软件"), QStringLiteral("在线支持")};
    // The ribbon tabs the walk turns itself, and the home page that takes the ribbons away.
    const QStringList turns = {QStringLiteral("首页"), QStringLiteral("注释"), QStringLiteral("编辑"),
                               QStringLiteral("视图"), QStringLiteral("保护"), QStringLiteral("页面")};
    SaveTargetChooser::setAsker({});
    // A window with a modified document, on the ribbon of the path.
    const auto prepare = [this](int ribbon) {
        if (!pluginContext())
            newInstance();
        if (pluginContext()->documents().isEmpty()) {
            QVERIFY(openServed(QStringLiteral("ofd/1.ofd")));
            m_host.call(&m_instance, "setMetaData", {"Title", "每个窗口"});
        }
        pluginContext()->findChild<ToolBars*>()->setCurrentIndex(ribbon);
    };
    // Paths: the ribbon shown, the control, then menu entries.
    QList<QStringList> paths;
    QStringList seen;
    prepare(0);
    const int ribbons = pluginContext()->findChild<ToolBars*>()->count();
    for (int ribbon = 0; ribbon < ribbons; ++ribbon) {
        // The ribbon builds as it shows, and lays its buttons out right after.
        prepare(ribbon);
        QCoreApplication::processEvents();
        for (const QString& key : entrywalk::controls(pluginContext())) {
            if (!seen.contains(key) && !turns.contains(key.section(QLatin1Char('|'), 2, 2))) {
                seen << key;
                paths << QStringList{QString::number(ribbon), key};
            }
        }
    }
    QStringList opened;
    while (!paths.isEmpty()) {
        const QStringList path = paths.takeFirst();
        if (outside.contains(path.last()))
            continue;
        prepare(path.first().toInt());
        if (QTest::currentTestFailed())
            return;
        const QString shown = path.join(QStringLiteral(" → "));
        bool ended = false;
        const auto end = [&] {
            ended = true;
            const asauser::Answerer no(QStringLiteral("否"), QStringLiteral("你要在关闭前保存"));
            QCOMPARE(int(m_host.destroy(&m_instance)), 0);
            QVERIFY2(!asauser::waitingWindow(), qPrintable(shown));
        };
        entrywalk::Outcome outcome;
        {
            // What the window opens as it unwinds ends by itself.
            const asauser::GiveUp user;
            outcome = entrywalk::walk(pluginContext(), path.at(1), path.mid(2), end);
            QVERIFY2(!user.fired(), qPrintable(shown));
        }
        // One of the recent files stands for them all: each opens a document alike.
        const QStringList entries =
            path.last() == QStringLiteral("最近打开") ? outcome.entries.mid(0, 1) : outcome.entries;
        for (const QString& entry : entries)
            paths << path + QStringList{entry};
        // A window it opened that waits for no one ends with the instance too.
        if (!ended && asauser::visibleWindows() != QStringList{QStringLiteral("QWidget")})
            end();
        if (!ended)
            continue;
        QVERIFY2(asauser::answerUntilGone(QStringLiteral("否")), qPrintable(shown));
        QVERIFY2(asauser::visibleWindows().isEmpty(), qPrintable(shown + asauser::visibleWindows().join(' ')));
        opened << shown + QStringLiteral(": ") + outcome.opened;
    }
    // The walk reached into the menus: what they open from inside their loops ended too.
    const QString reached = opened.join(QLatin1Char('\n'));
    QVERIFY2(reached.contains(QStringLiteral("属性: PropertiesSettingDialog")), qPrintable(reached));
    QVERIFY2(reached.contains(QStringLiteral("创建图章: StampCreatorDialog")), qPrintable(reached));
}

// The page ends the instance in the stamp creator, and the browser makes the next one while the
// ended one still waits in that dialog's loop: the next window's own boxes stay for its user, and
// it goes on working once the ended window has gone.
void PageSavesTest::nextInstanceWhileTheLastEnds()
{
    QVERIFY(openServed(QStringLiteral("ofd/1.ofd")));
    m_host.call(&m_instance, "setMetaData", {"Title", "下一个"});
    m_bodies.insert(QStringLiteral("/next.ofd"), fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/ofd/Page5.ofd")));
    m_bodies.insert(QStringLiteral("/later.pdf"),
                    fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/pdf/minimal-document.pdf")));
    const QPointer<WindowContext> ended(pluginContext());
    auto* ribbons = ended->findChild<ToolBars*>();
    ribbons->setCurrentWidget(ribbons->findChild<CommentToolBar*>());
    QTRY_VERIFY(ended->findChild<QToolButton*>(QStringLiteral("stampMore")));

    NPP_t next{};
    QPointer<WindowContext> window;
    bool printAsked = false;
    const auto live = [&ended] {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (widget->inherits("lexvane::plugin::MainWindow") && widget != ended && widget->isVisible())
                return qobject_cast<WindowContext*>(widget);
        }
        return static_cast<WindowContext*>(nullptr);
    };
    OnBox entry(QString(), QString(), [] { pickWaiting("创建图章", false); }, "Menu");
    OnBox creator(QString(), QString(), [&] {
        QCOMPARE(int(m_host.destroy(&m_instance)), 0);
        QCOMPARE(int(m_host.newInstance(&next, {{"id", "next"}})), 0);
        QCOMPARE(int(m_host.setWindow(&next)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(window = live(), testwait::kStateTimeout);
        QCOMPARE(m_host.call(&next, "openFile", {m_server->url(QStringLiteral("/next.ofd"))}), QVariant(true));
        QTRY_VERIFY_WITH_TIMEOUT(window->activeDocument() && window->activeDocument()->view(), testwait::kStateTimeout);
        // The page's print dialog has no parent: it is the next instance's, not the ended one's.
        OnBox print(QString(), QString(), [&printAsked] {
            QWidget* dialog = asauser::waitingWindow();
            QCoreApplication::sendPostedEvents();
            printAsked = dialog->isVisible();
            QTest::keyClick(dialog, Qt::Key_Escape);
        }, "PrintMainDialog");
        m_host.call(&next, "printFile", {window->activeDocument()->filePath(), false});
    }, "StampCreatorDialog");
    asauser::click(ended->findChild<QToolButton*>(QStringLiteral("stampMore")));
    QVERIFY(creator.done());
    QVERIFY(printAsked);
    {
        // The ended window goes once its loops returned, its close question answered 否.
        const asauser::Answerer no(QStringLiteral("否"), QStringLiteral("你要在关闭前保存"));
        QTRY_VERIFY_WITH_TIMEOUT(!ended, testwait::kStateTimeout);
    }
    m_instance = next;
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->documents().size(), 1);
    // Its documents still open and draw.
    QCOMPARE(m_host.call(&m_instance, "openFile", {m_server->url(QStringLiteral("/later.pdf"))}), QVariant(true));
    QTRY_COMPARE_WITH_TIMEOUT(window->documents().size(), 2, testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(window->activeDocument()->view(), testwait::kStateTimeout);
    QCOMPARE(m_host.call(&m_instance, "getPageCount"), QVariant(1));
}

// The browser takes the instance's native window away while 文件 → 属性 is open: the window
// ends as at the instance's end, and the instance gets a new one with the next native window.
void PageSavesTest::windowTakenAwayDuringADialog()
{
    QVERIFY(openServed(QStringLiteral("ofd/1.ofd")));
    m_host.call(&m_instance, "setMetaData", {"Title", "窗口"});
    const QPointer<WindowContext> window(pluginContext());
    int removed = -1;
    OnBox entry(QString(), QString(), [] { pickWaiting("属性", false); }, "QMenu");
    OnBox box(QString(), QString(), [&] {
        // Should the end ask about the document before it returns: 否.
        const asauser::Answerer no(QStringLiteral("否"), QStringLiteral("你要在关闭前保存"));
        removed = m_host.removeWindow(&m_instance);
    }, "PropertiesSettingDialog");
    asauser::click(asauser::button(window->findChild<LeftMenuBar*>(), QStringLiteral("文件")));
    QCOMPARE(removed, int(NPERR_NO_ERROR));
    QVERIFY(asauser::answerUntilGone(QStringLiteral("否")));
    QCOMPARE(asauser::visibleWindows(), QStringList());
    QVERIFY(m_instance.pdata);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    QTRY_VERIFY_WITH_TIMEOUT(pluginContext() && pluginContext()->isVisible(), testwait::kStateTimeout);
    QVERIFY(openServed(QStringLiteral("ofd/1.ofd")));
    QCOMPARE(m_host.call(&m_instance, "getPageCount"), QVariant(1));
}

int main(int argc, char** argv)
{
    PageSavesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_pagesaves.moc"
