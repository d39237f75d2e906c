// Where a document a web page opened is saved: locally only where the user picks (never the
// plug-in's download folder, which goes with it), and to the page's server with what the page
// changed, failing once the server goes quiet.
#include "HttpServer.h"
#include "PluginHost.h"
#include "ZipOracles.h"

#include "app/FileUtils.h"
#include "document/DocumentDetail.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "window/WindowContext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <kestrum/kestrum.h>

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

private:
    DocumentDetail* openServed(const QString& fixture);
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
    SaveTargetChooser::setAsker([this](const QString&, const QString& start, const QString&, QString*) {
        m_proposed << start;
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
    QTRY_VERIFY_WITH_TIMEOUT(pluginContext()->isVisible(), 10000);
}

void PageSavesTest::closeAll()
{
    if (!pluginContext())
        return;
    ModalAnswerer answerer(QStringLiteral("否"));
    while (!pluginContext()->documents().isEmpty()) {
        const int count = pluginContext()->documents().size();
        pluginContext()->closeActiveDocument();
        QTRY_VERIFY_WITH_TIMEOUT(pluginContext()->documents().size() < count, 10000);
    }
}

DocumentDetail* PageSavesTest::openServed(const QString& fixture)
{
    const QString path = QStringLiteral("/") + QFileInfo(fixture).fileName();
    m_bodies.insert(path, fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + fixture));
    const int count = pluginContext()->documents().size();
    if (m_host.call(&m_instance, "openFile", {m_server->url(path)}) != QVariant(true))
        return nullptr;
    const auto ready = [count] {
        DocumentDetail* document = pluginContext()->activeDocument();
        return pluginContext()->documents().size() > count && document && document->view();
    };
    QTest::qWaitFor(ready, 20000);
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
    QTRY_COMPARE_WITH_TIMEOUT(document->needsSave(), modified, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!document->isInputBlocked(), 20000);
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
    QTRY_COMPARE_WITH_TIMEOUT(m_proposed.size(), pickDownloads ? 2 : 1, 20000);
    for (const QString& proposed : qAsConst(m_proposed)) {
        QVERIFY2((proposed + QLatin1Char('/')).startsWith(documents + QLatin1Char('/')), qPrintable(proposed));
        QVERIFY2(!inDownloads(proposed), qPrintable(proposed));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(answer).size() > 0, 20000);
    QVERIFY(!QFileInfo::exists(downloadTempDir(QStringLiteral("picked.ofd"))));
    QCOMPARE(titleIn(fileBytes(answer), true), title);
    if (pluginContext()) {
        QTRY_COMPARE_WITH_TIMEOUT(pluginContext()->activeDocument()->filePath(), answer, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!pluginContext()->activeDocument()->needsSave(), 20000);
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
    // Nothing asked for a local place; the upload is the save.
    QCOMPARE(m_proposed, QStringList());
    QVERIFY(!document->needsSave());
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
    // Returns once the upload has gone quiet for the configured time.
    QCOMPARE(m_host.call(&m_instance, "saveFile", {origin + QStringLiteral("/up/1.ofd")}), QVariant(false));
    QVERIFY(quiet.received.startsWith("POST /up "));
    QCOMPARE(answerer.texts().size(), 2);
    QVERIFY2(answerer.texts().last().contains(QStringLiteral("上传超时")), qPrintable(answerer.texts().last()));
    // What the page changed is still to be saved.
    QVERIFY(document->needsSave());
}

int main(int argc, char** argv)
{
    PageSavesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_pagesaves.moc"
