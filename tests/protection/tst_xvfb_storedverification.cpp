// Verification judges the file as stored, not the edits made since: a signed OFD or PDF with an
// unsaved annotation, rotation or seal removal verifies as its file does, through every entry
// point (the manager, the ribbon's offline entry, a seal's own menu entry).
#include "SealTestSupport.h"
#include "TestSeals.h"

#include "annotation/AnnotationCreator.h"
#include "app/Application.h"
#include "document/DocumentWorker.h"
#include "history/AnnotationCommands.h"
#include "window/MainWindow.h"
#include "window/ProtectionToolBar.h"
#include "window/ToolBars.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

using namespace nsKestrum;
using windowtest::BoxAnswerer;
using windowtest::openAndWait;
using namespace sealtest;

namespace {

enum class Edit { Annotation, Rotation, SealRemoved };

const QString kNotCovered = QStringLiteral("文档中尚未保存的修改不在验证范围内\n");
const QString kOtherBytes = QStringLiteral("文件已被其他程序修改，验证的是窗口中显示的文档\n");

// The report on the shown document, with the line that tells the file on disk is not it.
QString withOtherBytes(QString report)
{
    if (!report.endsWith(QLatin1Char('\n')))
        report += QLatin1Char('\n');
    return report + kOtherBytes;
}

// Adds a rectangle to the page as the tool does, through the undo stack.
bool addRectangle(DocumentDetail* document, PageGraphicsItem* page)
{
    PageAnnotation::Ptr rectangle;
    DocumentWorker::instance()->sync<void>([&] {
        rectangle = AnnotationCreator(document->pdfDocument(), page).createRectangle(QRectF(40, 50, 90, 60));
    });
    return rectangle && document->pushCommand(new AddAnnotationCommand(document, rectangle, nullptr, true));
}

} // namespace

Q_DECLARE_METATYPE(Edit)

class StoredVerificationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void unsavedEditsLeaveTheFileVerdict_data();
    void unsavedEditsLeaveTheFileVerdict();
    void fileReplacedOnDiskLeavesTheShownVerdict();
    void bytesWrittenBackLeaveTheShownVerdict_data();
    void bytesWrittenBackLeaveTheShownVerdict();

private:
    // Opens the file in the window, the seal questions answered by m_prompts and the signature
    // manager on it; null when it did not open or show its first page.
    DocumentDetail* openShown(const QString& path);

    windowtest::WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    SealPrompts m_prompts;
    testseals::TestSeal m_seal;
};

void StoredVerificationTest::initTestCase()
{
    m_worker.start();
    m_window = new MainWindow(nullptr);
    m_window->resize(1200, 800);
    m_window->show();
    m_window->showMainWidget();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
    m_seal = testseals::makeSeal(DocumentDetail::sealStoreFolder(), QDir::current().absoluteFilePath("keys"), kSealId,
                                 kPassword);
    QVERIFY2(m_seal.ok(), qPrintable(m_seal.error));
}

void StoredVerificationTest::cleanupTestCase()
{
    {
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
        delete m_window;
    }
    m_worker.stop();
}

void StoredVerificationTest::cleanup()
{
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    m_window->closeAllDocuments();
}

void StoredVerificationTest::unsavedEditsLeaveTheFileVerdict_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Edit>("edit");
    for (const char* fixture : {"ofd/helloworld.ofd", "pdf/minimal-document.pdf"}) {
        const QByteArray kind = QByteArray(fixture).left(3);
        QTest::newRow(kind + " annotation") << fixture << Edit::Annotation;
        QTest::newRow(kind + " rotation") << fixture << Edit::Rotation;
    }
    QTest::newRow("ofd seal removed") << "ofd/helloworld.ofd" << Edit::SealRemoved;
    QTest::newRow("signed fixture, annotation") << "ofd/signedFile.ofd" << Edit::Annotation;
}

void StoredVerificationTest::unsavedEditsLeaveTheFileVerdict()
{
    QFETCH(QString, fixture);
    QFETCH(Edit, edit);
    const QString path = windowtest::copyFixture(fixture.toUtf8().constData(), QFileInfo(fixture).fileName());
    QVERIFY(!path.isEmpty());
    DocumentDetail* document = openShown(path);
    QVERIFY(document);
    PageGraphicsItem* page = pageItem(document, 0);
    SignatureManager* manager = SignatureManager::instance();
    if (!manager->hasSignatures()) {
        m_prompts.answer(kPassword);
        QVERIFY(reportsOf([&] { manager->signAt(kSealId, page, QRectF(50, 50, 80, 80)); }).isEmpty());
    }
    QList<int> ids = signIdsOn(page);
    QVERIFY(!ids.isEmpty());
    QVERIFY(!document->needsSave());
    // The file's own verdict, before any edit.
    const QStringList clean = reportsOf([&] { manager->verify(false, -1); });
    QCOMPARE(clean, QStringList{kAllVerified});
    const QByteArray stored = bytesOf(path);

    switch (edit) {
    case Edit::Annotation:
        QVERIFY(addRectangle(document, page));
        break;
    case Edit::Rotation:
        viewOf(document)->onRotatePage({0}, 0);
        break;
    case Edit::SealRemoved:
        manager->removeSignature(page, ids.first());
        QVERIFY(signIdsOn(page).isEmpty());
        break;
    }
    QTRY_VERIFY(document->needsSave());
    // In memory, a signature that covers the page would fail now; the file still verifies.
    const QString expected = kAllVerified + kNotCovered;
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{expected});
    QAction* offline = nullptr;
    for (QAction* action : m_window->toolBars()->protectionToolBar()->signatureMenu()->actions())
        if (action->objectName() == QLatin1String("SignatureVerifyOffline"))
            offline = action;
    QVERIFY(offline);
    m_window->setActiveDocument(document);
    QCOMPARE(reportsOf([&] { offline->trigger(); }), QStringList{expected});
    // A seal's own entry, while it is still on the page: its report follows.
    ids = signIdsOn(page);
    if (!ids.isEmpty()) {
        const QStringList reports = reportsOf([&] { manager->verifyAnnotation(false, sealsOn(page).first()); });
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().startsWith(expected), qPrintable(reports.first()));
    }
    // Verifying changed nothing: the edit is still there, the file as it was.
    QVERIFY(document->needsSave());
    QCOMPARE(bytesOf(path), stored);
}

// Another program writing over the file after it was opened changes nothing shown, nor the
// verdict: the bytes the window shows are those checked, and the report says so.
void StoredVerificationTest::fileReplacedOnDiskLeavesTheShownVerdict()
{
    const QString path = windowtest::copyFixture("ofd/signedFile.ofd", QStringLiteral("replaced.ofd"));
    QVERIFY(!path.isEmpty());
    QVERIFY(openShown(path));
    SignatureManager* manager = SignatureManager::instance();
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{kAllVerified});
    const QString other = windowtest::copyFixture("ofd/helloworld.ofd", QStringLiteral("other.ofd"));
    QVERIFY(QFile::remove(path) && QFile::copy(other, path));
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{withOtherBytes(kAllVerified)});
}

void StoredVerificationTest::bytesWrittenBackLeaveTheShownVerdict_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("sign"); // a signing save, else a rectangle saved with Ctrl+S
    QTest::newRow("rectangle saved over a seal") << "ofd/signedFile.ofd" << false;
    QTest::newRow("signing save") << "ofd/helloworld.ofd" << true;
}

// After a save, another program writes the bytes first opened back: those are not what the window
// shows, whose verdict stays that of the file as saved, saying the file on disk is another; a
// later edit is not saved over them.
void StoredVerificationTest::bytesWrittenBackLeaveTheShownVerdict()
{
    QFETCH(QString, fixture);
    QFETCH(bool, sign);
    const QString path = windowtest::copyFixture(fixture.toUtf8().constData(), QStringLiteral("written-back.ofd"));
    QVERIFY(!path.isEmpty());
    const QByteArray opened = bytesOf(path);
    DocumentDetail* document = openShown(path);
    QVERIFY(document);
    PageGraphicsItem* page = pageItem(document, 0);
    SignatureManager* manager = SignatureManager::instance();
    m_window->setActiveDocument(document);
    const auto save = [&] {
        QSignalSpy finished(document, &DocumentDetail::savingFinished);
        m_window->save();
        return QTest::qWaitFor([&] { return finished.count() == 1; }, testwait::kStateTimeout);
    };
    if (sign) {
        m_prompts.answer(kPassword);
        QVERIFY(reportsOf([&] { manager->signAt(kSealId, page, QRectF(50, 50, 80, 80)); }).isEmpty());
    } else {
        QVERIFY(addRectangle(document, page));
        QVERIFY(save());
    }
    QVERIFY(!document->needsSave());
    QVERIFY(bytesOf(path) != opened);
    const QStringList shown = reportsOf([&] { manager->verify(false, -1); });
    QCOMPARE(shown.size(), 1);
    if (sign)
        QCOMPARE(shown, QStringList{kAllVerified});

    QFile other(path + QStringLiteral(".theirs"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    QCOMPARE(other.write(opened), qint64(opened.size()));
    other.close();
    QVERIFY(QFile::remove(path) && QFile::rename(other.fileName(), path));
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{withOtherBytes(shown.first())});

    QVERIFY(addRectangle(document, page));
    QVERIFY(save());
    QVERIFY(document->needsSave());
    QCOMPARE(bytesOf(path), opened);
}

DocumentDetail* StoredVerificationTest::openShown(const QString& path)
{
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    if (opened.size() != 1)
        return nullptr;
    DocumentDetail* document = opened.first();
    document->setPrompts(&m_prompts);
    if (!QTest::qWaitFor([&] { return pageItem(document, 0) != nullptr; }, testwait::kStateTimeout))
        return nullptr;
    SignatureManager::instance()->setDocument(document);
    return document;
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    StoredVerificationTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xvfb_storedverification.moc"
