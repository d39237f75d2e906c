// Where a document a web page opened is saved: locally only where the user picks (never the
// plug-in's download folder, which goes with it), and to the page's server with what the page
// changed, failing once the server takes nothing more. The page never takes a document from
// under a question or dialog about it.
#include "HttpServer.h"
#include "PdfBytes.h"
#include "PluginHost.h"
#include "ZipOracles.h"

#include "app/FileUtils.h"
#include "document/DocumentDetail.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "protection/SignatureManager.h"
#include "widgets/MessageBoxes.h"
#include "window/EditToolBar.h"
#include "window/LeftMenuBar.h"
#include "window/ToolBars.h"
#include "window/WindowContext.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <kestrum/kestrum.h>

#include <cmath>
#include <functional>
#include <utility>

using namespace nsKestrum;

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

// Runs action once, inside the first modal box whose text holds text (or, with a class name,
// the first modal dialog of that class), then clicks the box's button of that text when the box
// is still open (closes it, without a text).
class OnBox {
public:
    OnBox(const QString& text, const QString& button, std::function<void()> action, const char* className = nullptr)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, text, button, action, className] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (m_done || !box)
                return;
            QString shown;
            for (QLabel* label : box->findChildren<QLabel*>())
                shown += label->text();
            if (className ? !box->inherits(className) : !shown.contains(text))
                return;
            m_done = true;
            const QPointer<QDialog> guard(box);
            action();
            if (!guard)
                return;
            if (button.isEmpty()) {
                guard->reject();
                return;
            }
            for (QAbstractButton* candidate : guard->findChildren<QAbstractButton*>()) {
                if (candidate->text() == button) {
                    candidate->click();
                    break;
                }
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
    bool m_done = false;
};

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

private:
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
        if (const std::function<void()> action = std::exchange(m_whileAsked, {}))
            action();
        return m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.value(0);
    });
}

void PageSavesTest::cleanup()
{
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
        // The page goes: the instance ends with the question answered yes.
        {
            ModalAnswerer answerer(QStringLiteral("是"));
            QCOMPARE(int(m_host.destroy(&m_instance)), 0);
            QVERIFY(answerer.texts().join(QLatin1Char('/')).contains(QStringLiteral("你要在关闭前保存")));
        }
        QVERIFY(!pluginContext());
    } else if (path == QLatin1String("save")) {
        pluginContext()->save();
    } else if (path == QLatin1String("saveAs")) {
        pluginContext()->saveAs();
    } else {
        QCOMPARE(m_host.call(&m_instance, "saveFile", {QUrl::fromLocalFile("/tmp/page.ofd").toString()}),
                 QVariant(true));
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
}

void PageSavesTest::callsDuringAQuestion()
{
    QFETCH(QString, moment);
    QFETCH(bool, endInstance);
    const QPointer<DocumentDetail> document(openServed(QStringLiteral("ofd/1.ofd")));
    QVERIFY(document);
    const QString title = QStringLiteral("问题中 ") + moment;
    m_host.call(&m_instance, "setMetaData", {"Title", title});
    m_bodies.insert(QStringLiteral("/other.ofd"), fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/ofd/Page5.ofd")));
    const QString answer =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("during-" + moment + ".ofd");
    QFile::remove(answer);
    m_answers << answer;

    // The page's calls while the question or dialog waits; a question they raise is answered no.
    QVariantList calls;
    bool acted = false;
    const auto act = [&] {
        acted = true;
        ModalAnswerer no(QStringLiteral("否"));
        if (endInstance) {
            calls << int(m_host.destroy(&m_instance));
            // Nothing that asked for the window outlives it.
            if (QWidget* left = QApplication::activeModalWidget())
                calls << QString::fromLatin1(left->metaObject()->className());
            return;
        }
        calls << m_host.call(&m_instance, "closeFile")
              << m_host.call(&m_instance, "openFile", {m_server->url(QStringLiteral("/other.ofd"))});
    };
    QVariant result;
    if (moment == QLatin1String("upload")) {
        OnBox box(QStringLiteral("网页请求把当前文档上传到"), QStringLiteral("是"), act);
        result = m_host.call(&m_instance, "saveFile", {m_server->url(QStringLiteral("/up/during.ofd"))});
    } else if (moment == QLatin1String("saveFile")) {
        m_whileAsked = act;
        result = m_host.call(&m_instance, "saveFile", {QUrl::fromLocalFile("/tmp/during.ofd").toString()});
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
    } else {
        // The edit ribbon builds its entries when it first shows.
        auto* ribbons = pluginContext()->findChild<ToolBars*>();
        ribbons->setCurrentWidget(ribbons->findChild<EditToolBar*>());
        QTRY_VERIFY(pluginContext()->findChild<QAction*>(QStringLiteral("AddWatermark")));
        QAction* entry = pluginContext()->findChild<QAction*>(QStringLiteral("AddWatermark"));
        OnBox box(QString(), QString(), act, "WatermarkViewDialog");
        entry->trigger();
    }
    QVERIFY(acted);
    if (endInstance) {
        // The waiting call answers false; the document went with the instance.
        QCOMPARE(calls, QVariantList{int(NPERR_NO_ERROR)});
        QVERIFY(!pluginContext());
        QVERIFY(!document);
        if (moment == QLatin1String("upload") || moment == QLatin1String("saveFile"))
            QCOMPARE(result, QVariant(false));
        if (moment == QLatin1String("pagePrint"))
            QCOMPARE(result, QVariant(QStringLiteral("<void>")));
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

int main(int argc, char** argv)
{
    PageSavesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_pagesaves.moc"
