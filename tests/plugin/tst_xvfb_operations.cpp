// The plug-in's print, seal and stream operations and its signals to the page, driven through
// the harness like a browser.
#include "../protection/SignedSaveSupport.h"
#include "AsAUser.h"
#include "HttpServer.h"
#include "PluginHost.h"
#include "SealPrompts.h"
#include "TestSeals.h"
#include "ZipOracles.h"

#include "annotation/SignatureIds.h"
#include "app/FileUtils.h"
#include "app/JavaScriptWorker.h"
#include "dialogs/SignatureDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPrompts.h"
#include "document/PDFFileStream.h"
#include "document/SaveTargetChooser.h"
#include "plugin/PluginWindow.h"
#include "plugin/QtNPKit.h"
#include "print/PrintMainDialog.h"
#include "protection/SignatureManager.h"
#include "tools/SignatureCursorHandler.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "widgets/TextInputDialog.h"
#include "window/WindowContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <kestrum/kestrum.h>

#include <functional>
#include <memory>

using namespace nsKestrum;

namespace {

const QByteArray kPage = "https://docs.example";

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + name);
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

PageGraphicsItem* pageItem(DocumentDetail* document, int index)
{
    auto* scene = document ? qobject_cast<DocumentGraphicsScene*>(document->scene()) : nullptr;
    return scene ? scene->pageItem(index) : nullptr;
}

int sealsOn(PageGraphicsItem* page)
{
    int count = 0;
    const PdfAutoPtr<IPDFPageAnnots> annots(page->pdfPageAnnots(true));
    const PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots ? annots->Begin() : nullptr);
    while (it && it->MoveNext()) {
        int id = 0;
        if (SignatureIds::signIdOfPageAnnot(PdfAutoPtr<IPDFPageAnnot>(it->Current()), &id))
            ++count;
    }
    return count;
}

// Pixels of the printed file's first page whose colour is not a grey; -1 when it does not open.
int colouredPixels(const QString& path, int sheets)
{
    const PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
    auto* file = new PDFFileStream(path);
    const PdfAutoPtr<IPDFStream> stream(file);
    if (!file->open(QIODevice::ReadOnly) || document->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return -1;
    const PdfAutoPtr<IPDFDocPages> pages(document->GetPages());
    // The queue writes the file after the job: read only once every sheet is there.
    if (!pages || pages->GetCount() != sheets)
        return -1;
    const PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
    if (!page)
        return -1;
    const int width = 300;
    const int height = qMax(1, qRound(width * page->GetSize().height / page->GetSize().width));
    const PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    const PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, unsigned(width), unsigned(height), 0));
    bitmap->Fill(0xFFFFFFFF);
    const PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
    renderer->RenderPage(page.get(), 7, 0, device.get(), page->GetRenderMatrix(0, 0, 0, float(width), float(height)),
                         nullptr);
    const QImage image(bitmap->GetBuffer(), width, height, bitmap->GetPitch(), QImage::Format_RGB32);
    int coloured = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = image.pixel(x, y);
            if (qMax(qRed(p), qMax(qGreen(p), qBlue(p))) - qMin(qRed(p), qMin(qGreen(p), qBlue(p))) > 40)
                ++coloured;
        }
    }
    return coloured;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parts of the package whose SM3 digest, as openssl computes it, is not the one a signature
// of the package records for it; "no signature" when none records any.
QStringList changedSignedParts(const QString& path)
{
    const QByteArray bytes = bytesOf(path);
    const std::string zip(bytes.constData(), size_t(bytes.size()));
    const ziporacle::Reading reading = ziporacle::lastEndReading(zip);
    const auto contentOf = [&](const QString& name) {
        const auto entry = reading.find(name.toStdString());
        std::string content;
        if (entry == reading.end() || !ziporacle::contentOf(zip, entry->second, true, &content))
            return QByteArray("<missing>");
        return QByteArray(content.data(), int(content.size()));
    };
    const QRegularExpression reference(
        QStringLiteral("FileRef=\"/?([^\"]+)\"\\s*>\\s*<(?:\\w+:)?CheckValue>([^<]+)<"));
    QStringList changed;
    int references = 0;
    for (const auto& entry : reading) {
        const QString name = QString::fromStdString(entry.first);
        if (!name.endsWith(QLatin1String("/Signature.xml")))
            continue;
        auto matches = reference.globalMatch(QString::fromUtf8(contentOf(name)));
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            ++references;
            QByteArray digest;
            testseals::openssl({"dgst", "-sm3", "-binary"}, contentOf(match.captured(1)), &digest);
            if (digest != QByteArray::fromBase64(match.captured(2).toLatin1()))
                changed << match.captured(1);
        }
    }
    return references ? changed : QStringList{QStringLiteral("no signature")};
}

// Whether every signature of the file verifies in the file opened anew by the engine.
bool verifiesAnew(const QString& path)
{
    const PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
    auto* file = new PDFFileStream(path);
    const PdfAutoPtr<IPDFStream> stream(file);
    if (!file->open(QIODevice::ReadOnly) || document->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return false;
    const PdfAutoPtr<IOFDSignatureService> service(document->GetSignatureService());
    const bool verified = service && service->HasSignatures() && service->Verify(false, -1);
    document->Close();
    return verified;
}

// A picture of the dialog for the shots folder, when one is asked for.
void saveShot(QWidget* dialog, const char* name)
{
    const QString shots = qEnvironmentVariable("LEXVANE_SHOT_DIR");
    if (!shots.isEmpty())
        dialog->grab().save(shots + QLatin1Char('/') + QLatin1String(name));
}

// Runs the action on every modal dialog of type T that opens while this object lives.
template <typename T>
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(T*)> action)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, action] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog || m_seen.contains(dialog))
                return;
            m_seen.append(dialog);
            action(dialog);
        });
        m_timer.start(20);
    }
    int opened() const { return m_seen.size(); }

private:
    QTimer m_timer;
    QList<QPointer<T>> m_seen;
};

} // namespace

class OperationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void printFile_data();
    void printFile();
    void refusedPrintLeavesNothingWaiting();
    void failedOpenEndsThePrintRequest();
    void deferredPrintOutlivedByItsTarget_data();
    void deferredPrintOutlivedByItsTarget();
    void verifiesAndCountsSeals();
    void signsOnlyWithThePassword();
    void signedPageDocumentOutlivesTheInstance_data();
    void signedPageDocumentOutlivesTheInstance();
    void callsDuringTheSealPassword_data();
    void callsDuringTheSealPassword();
    void streamedDocuments_data();
    void streamedDocuments();
    void transfersEndThroughTheWindow();
    void signalsReachAllowedPagesOnly();

private:
    QString serve(const QString& path, const QByteArray& body);
    // The page picks the seal and asks to sign: the placing tool of seal2.
    QSharedPointer<SignatureCursorHandler> signingTool(DocumentDetail* document);
    DocumentDetail* openServed(const QString& fixture, const QString& name);
    void newInstance();
    void closeAll();

    PluginHost m_host;
    NPP_t m_instance{};
    HttpServer* m_server = nullptr;
    QMap<QString, QByteArray> m_bodies;
    testseals::TestSeal m_seal;
    testseals::TestSeal m_otherSeal;
};

void OperationsTest::initTestCase()
{
    QVERIFY(m_host.load());
    QCOMPARE(int(m_host.initialize()), 0);
    newInstance();
    m_server = new HttpServer;
    m_server->reply = [this](const HttpRequest& request) {
        const QString target = QString::fromLatin1(request.target);
        return m_bodies.contains(target) ? response(200, m_bodies.value(target)) : response(404, "missing");
    };
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port())});
    PluginHost::setPageOrigin(kPage);
}

void OperationsTest::cleanupTestCase()
{
    closeAll();
    m_host.destroy(&m_instance);
    delete m_server;
    m_host.shutdown();
}

void OperationsTest::newInstance()
{
    m_instance = NPP_t{};
    QCOMPARE(int(m_host.newInstance(&m_instance, {{"id", "viewer"}})), 0);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    QVERIFY(pluginContext());
    QTRY_VERIFY_WITH_TIMEOUT(pluginContext()->isVisible(), testwait::kStateTimeout);
}

void OperationsTest::closeAll()
{
    if (!pluginContext())
        return;
    // Edits are not kept.
    ModalAnswerer answerer(QStringLiteral("否"));
    while (!pluginContext()->documents().isEmpty()) {
        const int count = pluginContext()->documents().size();
        pluginContext()->closeActiveDocument();
        QTRY_VERIFY_WITH_TIMEOUT(pluginContext()->documents().size() < count, testwait::kStateTimeout);
    }
}

QString OperationsTest::serve(const QString& path, const QByteArray& body)
{
    m_bodies.insert(path, body);
    return m_server->url(path);
}

DocumentDetail* OperationsTest::openServed(const QString& fixture, const QString& name)
{
    const QString url = serve(QStringLiteral("/") + name, fixtureBytes(fixture));
    const int count = pluginContext()->documents().size();
    if (m_host.call(&m_instance, "openFile", {url}) != QVariant(true))
        return nullptr;
    const auto ready = [count] {
        return pluginContext()->documents().size() > count && pageItem(pluginContext()->activeDocument(), 0);
    };
    QTest::qWaitFor(ready, testwait::kStateTimeout);
    return ready() ? pluginContext()->activeDocument() : nullptr;
}

void OperationsTest::printFile_data()
{
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<bool>("gray");
    // Not open yet: the dialog waits for the opened document; open: it shows at once.
    QTest::newRow("grey, opened by the call") << false << true;
    QTest::newRow("colour, already open") << true << false;
}

void OperationsTest::printFile()
{
    QFETCH(bool, openFirst);
    QFETCH(bool, gray);
    closeAll();
    const QString queue = qEnvironmentVariable("LEXVANE_PRINT_QUEUE");
    const QString folder = qEnvironmentVariable("LEXVANE_PRINT_OUTPUT");
    if ((queue.isEmpty() || folder.isEmpty()) && qEnvironmentVariableIsSet("CI"))
        QFAIL("no print queue: LEXVANE_PRINT_QUEUE and LEXVANE_PRINT_OUTPUT are not set");
    const QString url = serve(QStringLiteral("/print.ofd"), fixtureBytes(QStringLiteral("ofd/Page5.ofd")));
    QString docName = url;
    if (openFirst) {
        DocumentDetail* document = openServed(QStringLiteral("ofd/Page5.ofd"), QStringLiteral("print.ofd"));
        QVERIFY(document);
        docName = document->filePath();
        // Another document in front: printing brings the named one back first.
        QVERIFY(openServed(QStringLiteral("ofd/1.ofd"), QStringLiteral("other.ofd")));
    }
    const QStringList before = folder.isEmpty() ? QStringList() : QDir(folder).entryList({"*.pdf"}, QDir::Files);

    PrintSettings::ColorMode mode = PrintSettings::Color;
    bool grayShown = !gray;
    QString pages;
    QString printedFile;
    auto outcome = std::make_shared<PrintOutcome::Kind>(PrintOutcome::Failed);
    auto finished = std::make_shared<bool>(false);
    ModalWatcher<PrintMainDialog> watcher([&](PrintMainDialog* dialog) {
        saveShot(dialog, gray ? "plugin-print-grey.png" : "plugin-print-colour.png");
        mode = dialog->colorMode();
        grayShown = dialog->findChild<QCheckBox*>(QStringLiteral("grayPrintCheckBox"))->isChecked();
        pages = dialog->settings()->pageRangeText();
        printedFile = pluginContext()->activeDocument()->filePath();
        if (queue.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->settings()->setPrinterName(queue);
        dialog->settings()->setResolution(100);
        QObject::connect(dialog, &PrintMainDialog::printFinished, dialog, [dialog, outcome, finished](const PrintOutcome& o) {
            *outcome = o.kind;
            *finished = true;
            dialog->reject();
        });
        dialog->startPrint();
    });
    m_host.call(&m_instance, "printFile", {docName, gray});
    QTRY_COMPARE_WITH_TIMEOUT(watcher.opened(), 1, testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 120000);
    QCOMPARE(mode, gray ? PrintSettings::GrayScale : PrintSettings::Color);
    QCOMPARE(grayShown, gray);
    QCOMPARE(pages, QStringLiteral("1-5"));
    if (openFirst)
        QCOMPARE(printedFile, docName);
    QCOMPARE(pluginContext()->activeDocument()->filePath(), printedFile);
    QCOMPARE(pluginContext()->activeDocument()->pageCount(), 5);
    if (queue.isEmpty())
        QSKIP("dialog checked; no print queue set up (LEXVANE_PRINT_QUEUE)");
    QVERIFY(*finished);
    QCOMPARE(*outcome, PrintOutcome::Printed);
    // Other tests share the queue: this job's file carries the printed document's name.
    const QString stem = QFileInfo(printedFile).completeBaseName();
    QString produced;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString& name : QDir(folder).entryList({"*.pdf"}, QDir::Files)) {
                if (!before.contains(name) && name.contains(stem))
                    produced = QDir(folder).absoluteFilePath(name);
            }
            return !produced.isEmpty() && QFileInfo(produced).size() > 0;
        }(),
        testwait::kStateTimeout);
    // The red squares of the document come out red, or grey.
    int coloured = -1;
    QTRY_VERIFY_WITH_TIMEOUT((coloured = colouredPixels(produced, 5)) >= 0, testwait::kStateTimeout);
    QVERIFY2(gray ? coloured == 0 : coloured > 1000, qPrintable(QString::number(coloured)));
}

void OperationsTest::refusedPrintLeavesNothingWaiting()
{
    closeAll();
    ModalWatcher<PrintMainDialog> watcher([](PrintMainDialog* dialog) { dialog->reject(); });
    m_host.call(&m_instance, "printFile", {"file:///etc/shadow", true});
    PluginHost::setPageOrigin("https://evil.example");
    m_host.call(&m_instance, "printFile", {serve(QStringLiteral("/evil.ofd"), fixtureBytes("ofd/1.ofd")), true});
    PluginHost::setPageOrigin(kPage);
    // The next document to become active is no print request's.
    QVERIFY(openServed(QStringLiteral("ofd/1.ofd"), QStringLiteral("later.ofd")));
    QTest::qWait(500);
    QCOMPARE(watcher.opened(), 0);
}

void OperationsTest::failedOpenEndsThePrintRequest()
{
    closeAll();
    auto* window = qobject_cast<lexvane::plugin::MainWindow*>(pluginContext());
    QVERIFY(window);
    ModalWatcher<PrintMainDialog> watcher([](PrintMainDialog* dialog) { dialog->reject(); });
    // The download succeeds, but what came is no document: the open fails after the call.
    {
        ModalAnswerer answerer(QStringLiteral("知道了"));
        m_host.call(&m_instance, "printFile", {serve(QStringLiteral("/broken.ofd"), "<html>no document</html>"), true});
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.texts().isEmpty(), testwait::kStateTimeout);
        QVERIFY2(answerer.texts().first().contains(QStringLiteral("文件打开失败")), qPrintable(answerer.texts().first()));
        QTRY_VERIFY_WITH_TIMEOUT(!window->isPrintRequestWaiting(), testwait::kStateTimeout);
    }
    QVERIFY(pluginContext()->documents().isEmpty());
    // The next document to become active is no print request's.
    QVERIFY(openServed(QStringLiteral("ofd/1.ofd"), QStringLiteral("after-broken.ofd")));
    QTest::qWait(300);
    QCOMPARE(watcher.opened(), 0);
}

void OperationsTest::deferredPrintOutlivedByItsTarget_data()
{
    QTest::addColumn<bool>("destroyInstance");
    QTest::newRow("document closed") << false;
    QTest::newRow("instance destroyed") << true;
}

void OperationsTest::deferredPrintOutlivedByItsTarget()
{
    QFETCH(bool, destroyInstance);
    closeAll();
    DocumentDetail* document = openServed(QStringLiteral("ofd/1.ofd"), QStringLiteral("gone.ofd"));
    QVERIFY(document);
    ModalWatcher<PrintMainDialog> watcher([](PrintMainDialog* dialog) { dialog->reject(); });
    ModalAnswerer answerer(QStringLiteral("否"));
    // The document became active for a waiting request: the dialog is 100 ms away.
    QObject* window = pluginContext();
    QVERIFY(QMetaObject::invokeMethod(window, "onPrintFile", Q_ARG(DocumentDetail*, document)));
    if (destroyInstance) {
        QCOMPARE(int(m_host.destroy(&m_instance)), 0);
        QVERIFY(!pluginContext());
    } else {
        pluginContext()->closeActiveDocument();
        QVERIFY(pluginContext()->documents().isEmpty());
    }
    // Past the window's timer: no dialog for a document or window that is gone.
    QTest::qWait(500);
    QCOMPARE(watcher.opened(), 0);
    if (destroyInstance)
        newInstance();
}

void OperationsTest::verifiesAndCountsSeals()
{
    closeAll();
    QCOMPARE(m_host.call(&m_instance, "countSignatures"), QVariant(0));
    m_seal = testseals::makeSeal(DocumentDetail::sealStoreFolder(), QDir::current().absoluteFilePath("keys"),
                                 QStringLiteral("seal1"), QStringLiteral("pass-one-1"));
    QVERIFY2(m_seal.ok(), qPrintable(m_seal.error));
    m_otherSeal = testseals::makeSeal(DocumentDetail::sealStoreFolder(), QDir::current().absoluteFilePath("keys"),
                                      QStringLiteral("seal2"), QStringLiteral("pass-two-2"));
    QVERIFY2(m_otherSeal.ok(), qPrintable(m_otherSeal.error));

    QVERIFY(openServed(QStringLiteral("ofd/signedFile.ofd"), QStringLiteral("signed.ofd")));
    QStringList reports;
    auto connection = connect(SignatureManager::instance(), &SignatureManager::reported, this,
                              [&reports](const QString& text) { reports << text; });
    {
        ModalAnswerer answerer;
        QVERIFY(m_host.call(&m_instance, "verifyAll", {0}).isValid());
        // The verification reports from the document worker.
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testwait::kStateTimeout);
    }
    disconnect(connection);
    QCOMPARE(reports, QStringList{QStringLiteral("离线验证成功，文档在签章后未进行修改\n")});
    // The invoice's tag tree has no root the lookup starts from.
    QCOMPARE(m_host.call(&m_instance, "getTaggedText", {"Buyer/BuyerName"}), QVariant(QString()));

    // The seals offered for signing, narrowed by the page's seal id.
    QCOMPARE(m_host.call(&m_instance, "countSignatures"), QVariant(2));
    m_host.call(&m_instance, "setSealId", {"seal2"});
    QCOMPARE(m_host.call(&m_instance, "countSignatures"), QVariant(1));
    m_host.call(&m_instance, "setSealId", {"no-such-seal"});
    QCOMPARE(m_host.call(&m_instance, "countSignatures"), QVariant(0));
    m_host.call(&m_instance, "setSealId", {""});
    QCOMPARE(m_host.call(&m_instance, "countSignatures"), QVariant(2));
    PluginHost::setPageOrigin("https://evil.example");
    QCOMPARE(m_host.call(&m_instance, "countSignatures"), QVariant(0));
    m_host.call(&m_instance, "setSealId", {"seal1"});
    PluginHost::setPageOrigin(kPage);
    QCOMPARE(JavaScriptWorker::instance()->sealId(), QString());
}

void OperationsTest::signsOnlyWithThePassword()
{
    QVERIFY2(m_seal.ok() && !m_seal.id.isEmpty(), "the seals of verifiesAndCountsSeals");
    closeAll();
    DocumentDetail* document = openServed(QStringLiteral("ofd/helloworld.ofd"), QStringLiteral("to-sign.ofd"));
    QVERIFY(document);
    SealPrompts prompts;
    document->setPrompts(&prompts);
    // A page's document is saved where the user picks, signed or not.
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString chosen = QDir(documents).filePath("signed.ofd");
    QFile::remove(chosen);
    SaveTargetChooser::setAsker([chosen](const QString&, const QString&, const QString&, QString*) { return chosen; });

    // An unknown seal id leaves nothing to sign with.
    m_host.call(&m_instance, "setSealId", {"no-such-seal"});
    {
        ModalAnswerer answerer;
        m_host.call(&m_instance, "sign");
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY(answerer.texts().first().contains(QStringLiteral("没有可用的签章")));
    }

    m_host.call(&m_instance, "setSealId", {"seal2"});
    QStringList listed;
    ModalWatcher<SignatureDialog> picker([&listed](SignatureDialog* dialog) {
        saveShot(dialog, "plugin-sign.png");
        QTreeWidget* tree = dialog->sealTree();
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            for (int s = 0; s < tree->topLevelItem(g)->childCount(); ++s)
                listed << tree->topLevelItem(g)->child(s)->text(0);
        }
        if (tree->topLevelItem(0) && tree->topLevelItem(0)->child(0))
            tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        dialog->applyButton()->click();
    });
    m_host.call(&m_instance, "sign");
    QCOMPARE(listed.size(), 1);
    auto tool = document->cursorHandler().objectCast<SignatureCursorHandler>();
    QVERIFY(tool);
    QCOMPARE(tool->seal()->id, QStringLiteral("seal2"));
    PageGraphicsItem* page = pageItem(document, 0);
    const QRectF place(QPointF(150, 150), QSizeF(tool->seal()->width, tool->seal()->height));

    // The seal id names the seal; its password is still asked, and no answer signs nothing.
    {
        ModalAnswerer answerer;
        emit tool->sealPlaced(QStringLiteral("seal2"), page, place);
    }
    QCOMPARE(prompts.asked(), 1);
    QCOMPARE(sealsOn(page), 0);

    // Signed through the page as in the window: a seal that does not verify in what the save
    // wrote is taken back, and the file keeps its bytes.
    QStringList reports;
    auto connection = connect(SignatureManager::instance(), &SignatureManager::reported, this,
                              [&reports](const QString& text) { reports << text; });
    const auto fileBytes = [path = document->filePath()] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    QVERIFY(!before.isEmpty());
    {
        sealtest::SpoiltSignedValues spoilt;
        ModalAnswerer answerer;
        prompts.answer(m_otherSeal.password);
        emit tool->sealPlaced(QStringLiteral("seal2"), page, place);
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(QStringLiteral("签章后的文件未能通过验证：")), qPrintable(reports.first()));
    reports.clear();
    QCOMPARE(sealsOn(page), 0);
    QCOMPARE(fileBytes(), before);
    QVERIFY(!QFileInfo::exists(chosen));

    prompts.answer(m_otherSeal.password);
    emit tool->sealPlaced(QStringLiteral("seal2"), page, place);
    QCOMPARE(prompts.asked(), 3);
    // The signed document went on in the file the user chose; the download stays as it came.
    QCOMPARE(document->filePath(), chosen);
    QVERIFY(!document->needsSave());
    QCOMPARE(fileBytes(), before);
    QTRY_COMPARE_WITH_TIMEOUT(sealsOn(pageItem(document, 0)), 1, testwait::kStateTimeout);
    {
        ModalAnswerer answerer;
        m_host.call(&m_instance, "verifyAll", {0});
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testwait::kStateTimeout);
    }
    disconnect(connection);
    QCOMPARE(reports, QStringList{QStringLiteral("离线验证成功，文档在签章后未进行修改\n")});
    m_host.call(&m_instance, "setSealId", {""});
    document->setPrompts(nullptr);
    SaveTargetChooser::setAsker({});
}

QSharedPointer<SignatureCursorHandler> OperationsTest::signingTool(DocumentDetail* document)
{
    m_host.call(&m_instance, "setSealId", {"seal2"});
    ModalWatcher<SignatureDialog> picker([](SignatureDialog* dialog) {
        QTreeWidget* tree = dialog->sealTree();
        if (tree->topLevelItem(0) && tree->topLevelItem(0)->child(0))
            tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        dialog->applyButton()->click();
    });
    m_host.call(&m_instance, "sign");
    m_host.call(&m_instance, "setSealId", {""});
    return document->cursorHandler().objectCast<SignatureCursorHandler>();
}

void OperationsTest::signedPageDocumentOutlivesTheInstance_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("placeWhenSigning"); // else the question at the instance's end saves it
    QTest::newRow("OFD, place chosen when signing") << "ofd/helloworld.ofd" << true;
    QTest::newRow("OFD, no place then, asked at the end") << "ofd/helloworld.ofd" << false;
    QTest::newRow("PDF, place chosen when signing") << "pdf/minimal-document.pdf" << true;
    QTest::newRow("PDF, no place then, asked at the end") << "pdf/minimal-document.pdf" << false;
}

void OperationsTest::signedPageDocumentOutlivesTheInstance()
{
    QFETCH(QString, fixture);
    QFETCH(bool, placeWhenSigning);
    QVERIFY2(m_otherSeal.ok(), "the seals of verifiesAndCountsSeals");
    closeAll();
    const QString suffix = QFileInfo(fixture).suffix();
    DocumentDetail* document = openServed(fixture, QStringLiteral("page-signed.") + suffix);
    QVERIFY(document);
    const QString downloaded = document->filePath();
    const QByteArray before = bytesOf(downloaded);
    SealPrompts prompts;
    document->setPrompts(&prompts);
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    const QString chosen = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                               .filePath((placeWhenSigning ? "signed-at-once." : "signed-at-end.") + suffix);
    QFile::remove(chosen);
    QStringList answers{placeWhenSigning ? chosen : QString(), chosen};
    int asked = 0;
    SaveTargetChooser::setAsker([&](const QString&, const QString&, const QString&, QString*) {
        return answers.value(asked++);
    });

    const QSharedPointer<SignatureCursorHandler> tool = signingTool(document);
    QVERIFY(tool);
    prompts.answer(m_otherSeal.password);
    emit tool->sealPlaced(QStringLiteral("seal2"), pageItem(document, 0),
                          QRectF(QPointF(150, 150), QSizeF(tool->seal()->width, tool->seal()->height)));
    QCOMPARE(asked, 1);
    QTRY_COMPARE_WITH_TIMEOUT(sealsOn(pageItem(document, 0)), 1, testwait::kStateTimeout);
    // Never written only into the download folder.
    QCOMPARE(bytesOf(downloaded), before);
    QCOMPARE(document->filePath(), placeWhenSigning ? chosen : downloaded);
    // Without a place the seal is the document's unsaved change.
    QCOMPARE(document->needsSave(), !placeWhenSigning);
    document->setPrompts(nullptr);
    if (!placeWhenSigning) {
        // Any copy written meanwhile carries the seal as it verifies: the page's upload too.
        serve(QStringLiteral("/up"), "OK");
        const int requests = m_server->requests.size();
        {
            ModalAnswerer answerer(QStringLiteral("是"));
            QCOMPARE(m_host.call(&m_instance, "saveFile", {m_server->url(QStringLiteral("/up/copy.") + suffix)}),
                     QVariant(true));
        }
        QCOMPARE(m_server->requests.size(), requests + 1);
        const QByteArray body = m_server->requests.last().body;
        const int start = body.indexOf("\r\n\r\n") + 4;
        QFile copy(QDir::current().absoluteFilePath(QStringLiteral("uploaded.") + suffix));
        QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(body.mid(start, body.lastIndexOf("\r\n--") - start));
        copy.close();
        QVERIFY(verifiesAnew(copy.fileName()));
        QVERIFY(document->needsSave());
    }

    {
        // The question comes once the browser's call has returned.
        ModalAnswerer answerer(QStringLiteral("是"));
        QCOMPARE(int(m_host.destroy(&m_instance)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!pluginContext(), testwait::kStateTimeout);
        QCOMPARE(answerer.texts().size(), placeWhenSigning ? 0 : 1);
    }
    SaveTargetChooser::setAsker({});
    QCOMPARE(asked, placeWhenSigning ? 1 : 2);
    QVERIFY(verifiesAnew(chosen));
    if (suffix == QLatin1String("ofd")) {
        QCOMPARE(changedSignedParts(chosen), QStringList());
    } else {
        // An update after the page's bytes, which stay as they were (what an earlier signature
        // covers); another reader finds the one signature, covering the whole file.
        QVERIFY(bytesOf(chosen).startsWith(before));
        QProcess pdfsig;
        pdfsig.start(QStringLiteral("pdfsig"), {chosen});
        QVERIFY(pdfsig.waitForFinished(60000));
        const QString listed = QString::fromLocal8Bit(pdfsig.readAllStandardOutput());
        QVERIFY2(listed.contains(QStringLiteral("Total document signed"))
                     && !listed.contains(QStringLiteral("Signature #2")),
                 qPrintable(listed));
    }
    newInstance();
}

void OperationsTest::callsDuringTheSealPassword_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("crossPage");
    QTest::newRow("instance ends") << "destroy" << false;
    QTest::newRow("instance ends, cross-page seal") << "destroy" << true;
    QTest::newRow("page saves to a file") << "saveFile" << false;
    QTest::newRow("page closes") << "closeFile" << false;
    QTest::newRow("page signs") << "sign" << false;
}

// The window's own password box for the seal, answered once the call is made during it.
void OperationsTest::callsDuringTheSealPassword()
{
    QFETCH(QString, call);
    QFETCH(bool, crossPage);
    QVERIFY2(m_otherSeal.ok(), "the seals of verifiesAndCountsSeals");
    closeAll();
    const QPointer<DocumentDetail> document(
        openServed(QStringLiteral("ofd/helloworld.ofd"), QStringLiteral("asked-") + call + ".ofd"));
    QVERIFY(document);
    const QString downloaded = document->filePath();
    const QByteArray before = bytesOf(downloaded);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(documents));
    const QString chosen = QDir(documents).filePath("asked-" + call + (crossPage ? "-cross.ofd" : ".ofd"));
    QFile::remove(chosen);
    SaveTargetChooser::setAsker([chosen](const QString&, const QString&, const QString&, QString*) { return chosen; });

    QVariant answered;
    int signDialogs = 0;
    ModalWatcher<TextInputDialog> password([&](TextInputDialog* dialog) {
        const QPointer<TextInputDialog> box(dialog);
        if (call == QLatin1String("destroy"))
            answered = int(m_host.destroy(&m_instance));
        else if (call == QLatin1String("saveFile"))
            answered = m_host.call(&m_instance, "saveFile",
                                   {QUrl::fromLocalFile(QDir::current().absoluteFilePath("asked.ofd")).toString()});
        else
            answered = m_host.call(&m_instance, call.toLatin1().constData());
        // The box ends with the instance it was asked for, answering no; else the user answers it.
        if (call == QLatin1String("destroy")) {
            QVERIFY(!box || !box->isVisible());
            return;
        }
        QVERIFY(box);
        box->lineEdit()->setText(m_otherSeal.password);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    });
    ModalWatcher<SignatureDialog> picker([&](SignatureDialog* dialog) {
        ++signDialogs;
        QTreeWidget* tree = dialog->sealTree();
        if (tree->topLevelItem(0) && tree->topLevelItem(0)->child(0))
            tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        dialog->crossPageCheck()->setChecked(crossPage);
        dialog->applyButton()->click();
    });
    m_host.call(&m_instance, "setSealId", {"seal2"});
    m_host.call(&m_instance, "sign");
    if (!crossPage) {
        const auto tool = document->cursorHandler().objectCast<SignatureCursorHandler>();
        QVERIFY(tool);
        emit tool->sealPlaced(QStringLiteral("seal2"), pageItem(document, 0),
                              QRectF(QPointF(150, 150), QSizeF(tool->seal()->width, tool->seal()->height)));
    }
    SaveTargetChooser::setAsker({});
    QVERIFY(answered.isValid());
    if (call == QLatin1String("destroy")) {
        // Nothing signed what went with the instance; its window goes once the signing returned.
        QCOMPARE(answered, QVariant(int(NPERR_NO_ERROR)));
        QVERIFY(asauser::answerUntilGone(QStringLiteral("否")));
        QVERIFY(!document);
        QVERIFY(!QFileInfo::exists(chosen));
        newInstance();
        return;
    }
    m_host.call(&m_instance, "setSealId", {""});
    // Refused while the password is asked; the seal is signed and saved where the user chose.
    QCOMPARE(answered, call == QLatin1String("sign") ? QVariant(QStringLiteral("<void>")) : QVariant(false));
    QCOMPARE(signDialogs, 1);
    QCOMPARE(bytesOf(downloaded), before);
    QVERIFY(document);
    QCOMPARE(document->filePath(), chosen);
    QTRY_COMPARE_WITH_TIMEOUT(sealsOn(pageItem(document, 0)), 1, testwait::kStateTimeout);
    QVERIFY(verifiesAnew(chosen));
}

void OperationsTest::streamedDocuments_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("taken"); // the stream is accepted at all
    QTest::addColumn<bool>("opened");
    QTest::newRow("allowed page and source") << kPage << QByteArray("https://docs.example/embedded.ofd")
                                             << int(NPRES_DONE) << true << true;
    QTest::newRow("page not listed") << QByteArray("https://evil.example")
                                     << QByteArray("https://docs.example/embedded.ofd") << int(NPRES_DONE) << false
                                     << false;
    QTest::newRow("no page origin") << QByteArray() << QByteArray("https://docs.example/embedded.ofd")
                                    << int(NPRES_DONE) << false << false;
    QTest::newRow("source not listed") << kPage << QByteArray("https://evil.example/embedded.ofd")
                                       << int(NPRES_DONE) << false << false;
    QTest::newRow("plain http elsewhere") << kPage << QByteArray("http://docs.example/embedded.ofd")
                                          << int(NPRES_DONE) << false << false;
    QTest::newRow("broken off") << kPage << QByteArray("https://docs.example/embedded.ofd")
                                << int(NPRES_NETWORK_ERR) << true << false;
}

void OperationsTest::streamedDocuments()
{
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, url);
    QFETCH(int, reason);
    QFETCH(bool, taken);
    QFETCH(bool, opened);
    closeAll();
    PluginHost::setPageOrigin(origin);
    const QString folder = downloadTempDir(QString());
    const QStringList before = QDir(folder).entryList(QDir::Files);
    // A refused stream never reaches the disk, not even while it comes in.
    bool touched = false;
    const auto step = [&] { touched = touched || QDir(folder).entryList(QDir::Files) != before; };
    const NPError result = m_host.stream(&m_instance, url, "application/ofd",
                                         fixtureBytes(QStringLiteral("ofd/Page5.ofd")), NPReason(reason), nullptr, step);
    PluginHost::setPageOrigin(kPage);
    QCOMPARE(result == NPERR_NO_ERROR, taken);
    if (!taken)
        QVERIFY(!touched);
    if (opened) {
        QTRY_COMPARE_WITH_TIMEOUT(m_host.call(&m_instance, "getPageCount"), QVariant(5), testwait::kStateTimeout);
        const QString path = pluginContext()->activeDocument()->filePath();
        QVERIFY(path.startsWith(folder));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    } else {
        QCOMPARE(pluginContext()->documents().size(), 0);
        // The kit's staging file is gone with the stream.
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);
    }
}

void OperationsTest::transfersEndThroughTheWindow()
{
    // The window asks the browser for a document: the data comes as a stream marked with the
    // request, then the request ends.
    closeAll();
    auto* bindable = dynamic_cast<QtNPBindable*>(static_cast<QObject*>(pluginContext()));
    QVERIFY(bindable);
    const int id = bindable->openUrl(QStringLiteral("https://docs.example/more.ofd"));
    QVERIFY(id > 0);
    const PluginHost::UrlRequest request = PluginHost::urlRequests().last();
    QCOMPARE(request.url, QByteArray("https://docs.example/more.ofd"));
    QCOMPARE(int(reinterpret_cast<intptr_t>(request.notifyData)), id);
    QCOMPARE(int(m_host.stream(&m_instance, request.url, "application/ofd", fixtureBytes(QStringLiteral("ofd/Page5.ofd")),
                               NPRES_DONE, request.notifyData)),
             0);
    m_host.urlNotify(&m_instance, request.url, NPRES_DONE, request.notifyData);
    QTRY_COMPARE_WITH_TIMEOUT(m_host.call(&m_instance, "getPageCount"), QVariant(5), testwait::kStateTimeout);
    // A second request has an id of its own; nothing to ask for has none.
    QVERIFY(bindable->openUrl(QStringLiteral("https://docs.example/other.ofd")) > id);
    QCOMPARE(bindable->openUrl(QString()), -1);
    m_host.urlNotify(&m_instance, "https://docs.example/other.ofd", NPRES_USER_BREAK,
                     PluginHost::urlRequests().last().notifyData);
    QCOMPARE(pluginContext()->documents().size(), 1);
}

void OperationsTest::signalsReachAllowedPagesOnly()
{
    closeAll();
    DocumentDetail* document = openServed(QStringLiteral("ofd/1.ofd"), QStringLiteral("signals.ofd"));
    QVERIFY(document);
    auto calls = [](const QByteArray& name) {
        QList<QVariantList> found;
        for (const PluginHost::PageCall& call : PluginHost::pageCalls()) {
            if (call.name == name)
                found << call.args;
        }
        return found;
    };
    // An edit makes the document unclean: the page hears it under the element's id.
    PluginHost::clearPageCalls();
    m_host.call(&m_instance, "addTrackInfo", {trackInfo(QStringLiteral("跟踪"))});
    QTRY_VERIFY_WITH_TIMEOUT(!calls("viewer_cleanChanged").isEmpty(), testwait::kStateTimeout);
    QCOMPARE(calls("viewer_cleanChanged").last(), QVariantList{false});
    // Signals with arguments a script cannot hold are not forwarded.
    QVERIFY(calls("viewer_changeDocumentItem").isEmpty());
    QVERIFY(calls("viewer_documentClosed").isEmpty());

    // A page outside the list hears nothing.
    PluginHost::setPageOrigin("https://evil.example");
    PluginHost::clearPageCalls();
    emit pluginContext()->cleanChanged(true);
    emit pluginContext()->focusChanged(true);
    QCOMPARE(PluginHost::pageCalls().size(), 0);
    PluginHost::setPageOrigin(kPage);
    emit pluginContext()->focusChanged(true);
    QCOMPARE(calls("viewer_focusChanged"), QList<QVariantList>{QVariantList{true}});
}

int main(int argc, char** argv)
{
    // The plug-in creates the application object, as in a browser without Qt.
    OperationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_operations.moc"
