// Seals through the program: the seal dialog and the placing tool, signing with a seal of a store
// made at test time, verification reports, a failed save, removal, and the seal fixtures.
#include "FileSizeLimit.h"
#include "PdfBytes.h"
#include "SealTestSupport.h"
#include "TestSeals.h"
#include "ZipBytes.h"
#include "../engine/PdfRevisionSupport.h"
#include "../engine/ZipTestReader.h"

#include "annotation/SignatureIds.h"
#include "app/Application.h"
#include "dialogs/SignatureDialog.h"
#include "document/DocumentPrompts.h"
#include "document/DocumentState.h"
#include "document/PdfConversions.h"
#include "protection/SignatureManager.h"
#include "protection/SignatureVerification.h"
#include "tools/SignatureCursorHandler.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "window/MainWindow.h"

#include <QCheckBox>
#include <QProcess>
#include <QTreeWidget>
#include <QtTest>

using namespace nsKestrum;
using windowtest::BoxAnswerer;
using windowtest::openAndWait;
using namespace sealtest;

// Drives a real main window through sealing OFD and PDF documents and compares what the user would
// be told, mostly as exact report text. A typical test makes the shared seal, opens a copy of a
// fixture, signs it, and verifies it through the SignatureManager singleton, often again after
// closing and reopening so that the verdict comes from the file. The window, the password prompts
// and the seal are shared by the tests, and cleanup closes whatever documents a test leaves open.
// A password must be queued in the prompts before a signing that is meant to succeed. A few tests
// skip the window and check only the geometry or the wording of a verdict.
class SignaturesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this after each test function and each data row, also when a check failed and
    // the function returned early, so a test may end with its document still open.
    void cleanup();

    // Test functions run in the order declared here. This one needs a store without seals, so it
    // has to stay ahead of the tests that call makeSeal, whose seal1 is left in the store.
    void emptyStoreShowsNoDialog();
    void storeIsPrivate();
    void crossPageGeometry_data();
    void crossPageGeometry();
    void signsThroughDialogAndToolAndVerifiesAfterReopening();
    void partsOutsideTheSignatureAreNamed();
    void dialogListsSealsByGroup();
    void dialogSignsOnlySavedDocuments_data();
    void dialogSignsOnlySavedDocuments();
    void wrongOrNoPasswordSignsNothing();
    void failedSaveTakesTheSignatureBack();
    void removedSealLeavesTheFileVerdict();
    void savingAfterARemovalKeepsTheOtherSealValid();
    void verificationWithoutSignaturesAndAfterEdits();
    void signsPdfThroughTheManager();
    void laterSignatureWithoutASealIsNamedAsSuch_data();
    void laterSignatureWithoutASealIsNamedAsSuch();
    void laterRevisionsAreSaidAsTheyWere_data();
    void laterRevisionsAreSaidAsTheyWere();
    void laterChangesAreSaidTogether();
    void manyLaterSignaturesAreCounted();
    void sealFixturesVerifyOffline_data();
    void sealFixturesVerifyOffline();

private:
    DocumentDetail* open(const char* fixture, const QString& name);
    void close(DocumentDetail* document);
    // Signs the page through the manager as the placing tool would.
    void signPage(DocumentDetail* document, const QString& password, const QRectF& rect = QRectF(100, 100, 0, 0));
    void makeSeal();
    // A page sealed here as signature 1, saved at path; its bytes.
    QByteArray sealedPdf(const QString& path);
    // The objects of a revision over pdf adding a stranger's signature field, listed first in the
    // form (withSignedRevision signs it); the form (or catalog) comes last.
    QList<QPair<int, QByteArray>> strangerFieldOver(const QByteArray& pdf);
    // Opens the file and verifies it whole and signature 1: both say verdict.
    void verifiesAs(const QString& path, const QString& verdict);

    // Started before the window is created and stopped after it is deleted, so the worker runs for
    // the whole life of the window.
    windowtest::WorkerThread m_worker;
    // Owned here: created in initTestCase and deleted by hand in cleanupTestCase, while the
    // prompts below still exist.
    MainWindow* m_window = nullptr;
    // Documents are handed a plain pointer to this, so it has to outlive them. It does, because
    // the window goes in cleanupTestCase and the members go with the test object.
    SealPrompts m_prompts;
    // Has no id until the first makeSeal; from then on the tests sign with this one seal.
    testseals::TestSeal m_seal;
};

void SignaturesTest::initTestCase()
{
    m_worker.start();
    m_window = new MainWindow(nullptr);
    m_window->resize(1200, 800);
    m_window->show();
    m_window->showMainWidget();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
}

void SignaturesTest::cleanupTestCase()
{
    {
        // The answers are queued for questions about unsaved documents that deleting the window
        // may raise, since an unanswered modal box would hang the run. The block ends the answerer
        // before the worker is stopped.
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
        delete m_window;
    }
    m_worker.stop();
}

void SignaturesTest::cleanup()
{
    // Unsaved changes are given up: up to three boxes are answered with reject. A test that leaves
    // more changed documents open than that needs more answers here.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    m_window->closeAllDocuments();
}

void SignaturesTest::makeSeal()
{
    // A seal made before is kept, so calling this at the start of each test costs nothing after
    // the first. A failed attempt does not pass this check, and the next test tries again.
    if (m_seal.ok() && !m_seal.id.isEmpty())
        return;
    m_seal = testseals::makeSeal(DocumentDetail::sealStoreFolder(), QDir::current().absoluteFilePath("keys"), kSealId,
                                 kPassword);
    // A failed check returns from this helper only. The calling test is marked as failed but goes
    // on running, as it does after the checks in close and verifiesAs.
    QVERIFY2(m_seal.ok(), qPrintable(m_seal.error));
}

// Works on a copy of the fixture under the given name, so tests may sign and rewrite the file
// freely. Gives null when the copy fails or when anything but one document opens, which is why
// callers check the result first.
DocumentDetail* SignaturesTest::open(const char* fixture, const QString& name)
{
    const QString path = windowtest::copyFixture(fixture, name);
    if (path.isEmpty())
        return nullptr;
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    if (opened.size() != 1)
        return nullptr;
    DocumentDetail* document = opened.first();
    document->setPrompts(&m_prompts);
    // Page items may not exist yet when the document has opened. Signing and signIdsOn work on the
    // first page's item, so it is waited for here.
    QTest::qWaitFor([document] { return pageItem(document, 0) != nullptr; }, testwait::kStateTimeout);
    return document;
}

// Closes without saving, the question about changes being answered with reject. The pointer must
// not be used afterwards; tests go on by opening the path again.
void SignaturesTest::close(DocumentDetail* document)
{
    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(m_window->confirmCloseDocument(document));
    QVERIFY(m_window->removeDocument(document));
}

void SignaturesTest::signPage(DocumentDetail* document, const QString& password, const QRectF& rect)
{
    // Queued before signAt, which asks for the password while it runs. With no answer queued the
    // prompt counts as cancelled, and wrongOrNoPasswordSignsNothing relies on that by calling
    // signAt directly.
    m_prompts.answer(password);
    SignatureManager::instance()->setDocument(document);
    SignatureManager::instance()->signAt(kSealId, pageItem(document, 0), rect);
}

void SignaturesTest::emptyStoreShowsNoDialog()
{
    DocumentDetail* document = open("ofd/helloworld.ofd", "empty-store.ofd");
    QVERIFY(document);
    BoxAnswerer answerer;
    SignatureDialog dialog(m_window);
    bool shown = false;
    // If the dialog did open, its own event loop would run this timer, which notes that it was
    // visible and closes it so that the test cannot hang. If it stays closed, the timer fires
    // later, while the tip is waited for below, and shown remains false.
    QTimer::singleShot(0, &dialog, [&] {
        shown = dialog.isVisible();
        dialog.reject();
    });
    dialog.initDataAndExec(document);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.tips().size(), 1, testwait::kStateTimeout);
    QVERIFY(answerer.tips().first().contains(QStringLiteral("没有可用的签章")));
    QVERIFY(!dialog.isVisible());
    QVERIFY(!shown);
}

void SignaturesTest::storeIsPrivate()
{
    const QString store = DocumentDetail::sealStoreFolder();
    QVERIFY(store.endsWith(QStringLiteral("/Seals")));
    QVERIFY(!store.startsWith(QCoreApplication::applicationDirPath()));
    // Opens the folder to others on purpose (0705). Asking for the folder again must take those
    // rights back: in Qt's flags the hex digits stand for owner, current user, group and others,
    // so 0x7700 is full access for the owner, who is the current user, and none for the rest.
    QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                     | QFile::ExeOther);
    QCOMPARE(int(QFile::permissions(DocumentDetail::sealStoreFolder()) & 0x7777), 0x7700);
    makeSeal();
    // The key needs its password.
    QVERIFY(!testseals::openssl({"pkey", "-in", m_seal.folder + "/key.p8", "-passin", "pass:", "-noout"}).isEmpty());
}

void SignaturesTest::crossPageGeometry_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("swapped");
    QTest::newRow("upright") << 0 << false;
    // A quarter turn swaps the sides: a page of 600 by 800 is shown 800 wide and 600 high. The
    // shapes passed in keep the unrotated size, so the swap has to happen in crossPagePieces.
    QTest::newRow("90") << 90 << true;
    QTest::newRow("180") << 180 << false;
    QTest::newRow("270") << 270 << true;
}

void SignaturesTest::crossPageGeometry()
{
    QFETCH(int, rotation);
    QFETCH(bool, swapped);
    const QSizeF size(600, 800);
    const float W = swapped ? 800 : 600;
    const float H = swapped ? 600 : 800;
    const float h = 40;
    QList<SignatureManager::PageShape> pages;
    for (int i = 0; i < 4; ++i)
        pages << SignatureManager::PageShape{size, rotation};
    // A seal 100 wide over 4 pages gives slices of 25. Upright, page 0 places the whole seal at
    // 575 to 675, past the page edge at 600, and shows 575 to 600. Each further page moves the
    // place 25 to the left, so page 3 has it at 500 to 600 and again shows 575 to 600.
    const auto pieces = SignatureManager::crossPagePieces(pages, 100, h);
    QCOMPARE(pieces.size(), 4);
    // qFuzzyCompare works relative to the size of its arguments and is of no use around zero;
    // adding 1 to both sides keeps the comparison meaningful for a coordinate of 0.
    auto compare = [](const PdfRectF& r, float left, float right, float bottom, float top) {
        return qFuzzyCompare(r.left + 1, left + 1) && qFuzzyCompare(r.right + 1, right + 1)
            && qFuzzyCompare(r.bottom + 1, bottom + 1) && qFuzzyCompare(r.top + 1, top + 1);
    };
    // The seal is centred on the height as shown: 400 - 20 = 380 for an upright page, 300 - 20 =
    // 280 for a turned one.
    const float bottom = H / 2 - h / 2;
    // Every page shows its part of the seal over its last slice-width, inside the seal's place.
    QVERIFY(compare(pieces[0].place, W - 25, W + 75, bottom, bottom + h));
    QVERIFY(compare(pieces[0].slice, W - 25, W, bottom, bottom + h));
    QVERIFY(compare(pieces[3].place, W - 100, W, bottom, bottom + h));
    QVERIFY(compare(pieces[3].slice, W - 25, W, bottom, bottom + h));
}

void SignaturesTest::signsThroughDialogAndToolAndVerifiesAfterReopening()
{
    makeSeal();
    DocumentDetail* document = open("ofd/helloworld.ofd", "signed-here.ofd");
    QVERIFY(document);
    const QString path = document->filePath();
    m_prompts.answer(kPassword);
    const int asked = m_prompts.asked();
    PageGraphicsItem* page = pageItem(document, 0);
    QVERIFY(page);
    bool placed = false;
    // The whole path a user takes: a seal is chosen in the dialog, then the tool places it with a
    // click on the page. A successful signing raises no report, so an empty list is the sign of
    // success, here and in the other tests.
    QStringList reports = reportsOf([&] { placed = placeThroughDialog(m_window, document, page, QPointF(150, 150)); });
    QVERIFY(placed);
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    QCOMPARE(m_prompts.asked(), asked + 1);
    QCOMPARE(signIdsOn(page).size(), 1);
    // Signing writes the file itself; the document has nothing left to save, and the file can be
    // closed and opened again straight away.
    QVERIFY(!document->needsSave());

    close(document);
    const QList<DocumentDetail*> reopened = openAndWait(m_window, {path});
    QCOMPARE(reopened.size(), 1);
    document = reopened.first();
    QTRY_VERIFY_WITH_TIMEOUT(pageItem(document, 0), testwait::kStateTimeout);
    SignatureManager* manager = SignatureManager::instance();
    // Opening the document was enough to make it the manager's current one; setDocument is not
    // called here.
    QCOMPARE(manager->document(), document);
    QVERIFY(manager->hasSignatures());
    // An id of -1 verifies the whole document and gives the verdict alone. With the id of one
    // signature the same verdict comes first, followed by the details of its seal.
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{kAllVerified});
    const QList<int> ids = signIdsOn(pageItem(document, 0));
    QCOMPARE(ids.size(), 1);
    reports = reportsOf([&] { manager->verify(false, ids.first()); });
    QCOMPARE(reports.size(), 1);
    const QString report = reports.first();
    QVERIFY2(report.startsWith(kAllVerified + QStringLiteral("印章信息如下：\n   头信息：\n      印章标识：seal1\n")),
             qPrintable(report));
    // These parts are searched one by one rather than compared as a block, and the validity is
    // matched only up to the first two digits of its year.
    for (const QString& part : {QStringLiteral("印章名称： 测试印章"), QStringLiteral("制章人："),
                                QStringLiteral("测试签章人"), QStringLiteral("制章签名方法：SM2-with-SM3\n"),
                                QStringLiteral("印章有效期：20"), QStringLiteral("未将其与可信制章人列表核对")})
        QVERIFY2(report.contains(part), qPrintable(report));
    // There is no online service.
    reports = reportsOf([&] { manager->verify(true, -1); });
    QCOMPARE(reports.size(), 1);
    QVERIFY2(!reports.first().startsWith(QStringLiteral("在线验证成功")), qPrintable(reports.first()));
}

// A part added to the package after signing is no part of the signature: the success says only
// that the signed parts are unchanged, and names it.
void SignaturesTest::partsOutsideTheSignatureAreNamed()
{
    makeSeal();
    DocumentDetail* document = open("ofd/helloworld.ofd", "partly-signed.ofd");
    QVERIFY(document);
    const QString path = document->filePath();
    QVERIFY(reportsOf([&] { signPage(document, kPassword); }).isEmpty());
    QCOMPARE(signIdsOn(pageItem(document, 0)).size(), 1);
    close(document);
    // The package is taken apart and built anew with one more entry, so the archive's bytes change
    // while the signed entries keep their content. The document was closed first, so the window
    // does not hold the file being replaced.
    QMap<QString, QByteArray> files = enginetest::zipEntries(bytesOf(path));
    // Shows that the package was read and that its document lies in Doc_0, so the entry added next
    // lands inside the document's own folder.
    QVERIFY(files.contains(QStringLiteral("Doc_0/Document.xml")));
    files[QStringLiteral("Doc_0/Res/added.xml")] = "<x/>";
    QVERIFY(testseals::writeAll(path, enginetest::zipArchive(files)));

    const QList<DocumentDetail*> reopened = openAndWait(m_window, {path});
    QCOMPARE(reopened.size(), 1);
    document = reopened.first();
    QTRY_VERIFY_WITH_TIMEOUT(pageItem(document, 0), testwait::kStateTimeout);
    const QString partly = QStringLiteral("离线验证成功，已签名的部分在签章后未进行修改\n以下部分不在签名范围内，其修改未经验证：\n"
                                          "   Doc_0/Res/added.xml\n");
    SignatureManager* manager = SignatureManager::instance();
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{partly});
    const QList<int> ids = signIdsOn(pageItem(document, 0));
    QCOMPARE(ids.size(), 1);
    const QStringList reports = reportsOf([&] { manager->verify(false, ids.first()); });
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(partly + QStringLiteral("印章信息如下：")), qPrintable(reports.first()));
}

// The store's order is kept: every change of group starts a heading, so a group that comes back
// after another one is listed twice.
void SignaturesTest::dialogListsSealsByGroup()
{
    makeSeal();
    const QString store = DocumentDetail::sealStoreFolder();
    const QString keys = QDir::current().absoluteFilePath("keys");
    // Listed by id after seal1 of 测试单位: seal2 (测试单位), seal3 (乙单位), seal4 (测试单位).
    const QList<QPair<QString, QString>> more = {{QStringLiteral("财务章"), QStringLiteral("测试单位")},
                                                 {QStringLiteral("合同\n专用章"), QStringLiteral("乙单位")},
                                                 {QStringLiteral("发票章"), QStringLiteral("测试单位")}};
    // The first of these is seal2, since seal1 is the shared seal already in the store.
    for (int i = 0; i < more.size(); ++i) {
        testseals::SealOptions options;
        options.name = more[i].first;
        options.group = more[i].second;
        QVERIFY(testseals::makeSeal(store, keys, QStringLiteral("seal%1").arg(i + 2), kPassword, options).ok());
    }
    DocumentDetail* document = open("ofd/helloworld.ofd", "groups.ofd");
    QVERIFY(document);
    SignatureManager::instance()->setDocument(document);
    SignatureDialog dialog(m_window);
    // Fills the tree without running the dialog, so the rows can be read directly with no timer or
    // event loop.
    QVERIFY(dialog.loadSeals());
    QTreeWidget* tree = dialog.sealTree();
    // The tree flattened in the order shown: headings as they are, the seals below them indented
    // by two blanks.
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        rows << tree->topLevelItem(i)->text(0);
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            rows << QStringLiteral("  ") + tree->topLevelItem(i)->child(j)->text(0);
    }
    QCOMPARE(rows, (QStringList{"测试单位", "  测试印章", "  财务章", "乙单位", "  合同专用章", "测试单位", "  发票章"}));
    // A heading is no seal: apply stays off and the preview empty.
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    QVERIFY(dialog.applyButton()->isEnabled());
    QVERIFY(dialog.preview()->pixmap() && !dialog.preview()->pixmap()->isNull());
    tree->setCurrentItem(tree->topLevelItem(1));
    QVERIFY(!dialog.applyButton()->isEnabled());
    // An empty preview may be no pixmap at all or a null one; either counts.
    QVERIFY(!dialog.preview()->pixmap() || dialog.preview()->pixmap()->isNull());
    // The extra seals are taken out again, so that later tests find seal1 alone. They pick the
    // first seal of the first heading.
    for (int i = 0; i < more.size(); ++i)
        QDir(store + QStringLiteral("/seal%1").arg(i + 2)).removeRecursively();
}

void SignaturesTest::dialogSignsOnlySavedDocuments_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("crossPage");
    QTest::addColumn<bool>("refused");
    QTest::newRow("never saved") << "new" << false << true;
    QTest::newRow("unsaved edit") << "edited" << false << true;
    QTest::newRow("unsaved edit, cross-page") << "edited" << true << true;
    QTest::newRow("edit saved") << "saved" << false << false;
}

void SignaturesTest::dialogSignsOnlySavedDocuments()
{
    QFETCH(QString, state);
    QFETCH(bool, crossPage);
    QFETCH(bool, refused);
    makeSeal();
    DocumentDetail* document = open("ofd/helloworld.ofd", "saved-state.ofd");
    QVERIFY(document);
    if (state == QLatin1String("new")) {
        // The copy was opened from disk, so the state of a document never saved is set by hand. It
        // is cleared at the end of the test, and cleanup then closes an ordinary opened file.
        document->setStateFlag(DocumentState::NewDocument, true);
    } else {
        // Both other states begin with an edit. Saving it must lift the refusal, which shows that
        // the present state counts and not whether the document was ever changed.
        windowtest::modify(document);
        if (state == QLatin1String("saved"))
            document->save(false);
    }
    const int asked = m_prompts.asked();
    BoxAnswerer answerer;
    SignatureDialog dialog(m_window);
    // Runs inside the dialog's event loop once initDataAndExec has opened it, and does what a user
    // would: choose the first seal, set the cross-page box, apply.
    QTimer::singleShot(0, &dialog, [&dialog, crossPage] {
        QTreeWidget* tree = dialog.sealTree();
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        dialog.crossPageCheck()->setChecked(crossPage);
        dialog.applyButton()->click();
    });
    dialog.initDataAndExec(document);
    QVERIFY(!dialog.isVisible());
    // The dialog closes whether it refuses or accepts, so its being hidden tells nothing. The
    // outcome shows in the cursor handler: the placing tool is installed only when applying was
    // accepted.
    const bool toolInstalled = bool(document->cursorHandler().objectCast<SignatureCursorHandler>());
    QCOMPARE(toolInstalled, !refused);
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.tips().size(), 1, testwait::kStateTimeout);
        QVERIFY(answerer.tips().first().contains(QStringLiteral("签章之前请先保存文档")));
        // The refusal has to come before the password prompt, so the count of prompts stays where
        // it was.
        QCOMPARE(m_prompts.asked(), asked);
        QVERIFY(!hasSignatures(document));
    }
    document->setStateFlag(DocumentState::NewDocument, false);
}

void SignaturesTest::wrongOrNoPasswordSignsNothing()
{
    makeSeal();
    DocumentDetail* document = open("ofd/helloworld.ofd", "wrong-password.ofd");
    QVERIFY(document);
    const QByteArray before = bytesOf(document->filePath());
    // Cancelled: nothing is signed and nothing said.
    QVERIFY(reportsOf([&] {
                // Not through signPage, which would queue a password: here the prompt finds no
                // answer and counts as cancelled.
                SignatureManager::instance()->setDocument(document);
                SignatureManager::instance()->signAt(kSealId, pageItem(document, 0), QRectF(100, 100, 50, 50));
            }).isEmpty());
    const QStringList reports = reportsOf([&] { signPage(document, QStringLiteral("not-the-password")); });
    QCOMPARE(reports.size(), 1);
    QVERIFY(!reports.first().isEmpty());
    QVERIFY(!hasSignatures(document));
    QVERIFY(signIdsOn(pageItem(document, 0)).isEmpty());
    // Neither the cancelled nor the refused attempt may touch the file, down to the byte.
    QCOMPARE(bytesOf(document->filePath()), before);
}

void SignaturesTest::failedSaveTakesTheSignatureBack()
{
    makeSeal();
    DocumentDetail* document = open("ofd/helloworld.ofd", "read-only.ofd");
    QVERIFY(document);
    const QString path = document->filePath();
    const QByteArray before = bytesOf(path);
    // The limit is confined to the block below, so it is lifted before the checks and before other
    // tests write files. Since a signed file is larger than the unsigned one, a limit at the
    // present size makes the save fail.
    QStringList reports;
    {
        // Every write past the file's present size fails (read-only rights do not stop root).
        FileSizeLimit limit(rlim_t(before.size()));
        reports = reportsOf([&] { signPage(document, kPassword); });
    }
    // One report, and everything as before: the signature is taken out of the document again, and
    // the file has no partly written data left in it.
    QCOMPARE(reports, QStringList{QStringLiteral("文件被占用或者有损坏数据，签章失败！")});
    QVERIFY(!hasSignatures(document));
    QCOMPARE(bytesOf(path), before);
}

void SignaturesTest::removedSealLeavesTheFileVerdict()
{
    makeSeal();
    DocumentDetail* document = open("ofd/helloworld.ofd", "removal.ofd");
    QVERIFY(document);
    const QString path = document->filePath();
    QVERIFY(reportsOf([&] { signPage(document, kPassword); }).isEmpty());
    PageGraphicsItem* page = pageItem(document, 0);
    const QList<int> ids = signIdsOn(page);
    QCOMPARE(ids.size(), 1);
    SignatureManager* manager = SignatureManager::instance();
    // Takes the seal out of the open document only. The file is written by a later save, which
    // this test never makes.
    manager->removeSignature(page, ids.first());
    QVERIFY(signIdsOn(page).isEmpty());
    QVERIFY(document->needsSave());
    // The file still carries the seal: it verifies, the removal said to be left out.
    const QStringList reports = reportsOf([&] { manager->verify(false, -1); });
    QCOMPARE(reports, QStringList{kAllVerified + QStringLiteral("文档中尚未保存的修改不在验证范围内\n")});

    // Closed without saving and opened again: the file still carries its seal, and the list
    // of removals went with the closed document.
    close(document);
    const QList<DocumentDetail*> reopened = openAndWait(m_window, {path});
    QCOMPARE(reopened.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(pageItem(reopened.first(), 0), testwait::kStateTimeout);
    // Reopening makes the new document current in the manager, so the verdict below belongs to it
    // and not to the closed one.
    QCOMPARE(manager->document(), reopened.first());
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{kAllVerified});
}

// A save leaves the document's date alone while a signature covers it: the seal kept after
// another one was removed still verifies, in the window and after reopening.
void SignaturesTest::savingAfterARemovalKeepsTheOtherSealValid()
{
    makeSeal();
    DocumentDetail* document = open("ofd/helloworld.ofd", "signed-twice.ofd");
    QVERIFY(document);
    const QString path = document->filePath();
    QVERIFY(reportsOf([&] { signPage(document, kPassword, QRectF(100, 100, 0, 0)); }).isEmpty());
    QVERIFY(reportsOf([&] { signPage(document, kPassword, QRectF(300, 300, 0, 0)); }).isEmpty());
    PageGraphicsItem* page = pageItem(document, 0);
    const QList<int> ids = signIdsOn(page);
    QCOMPARE(ids.size(), 2);
    SignatureManager* manager = SignatureManager::instance();
    // The file with both seals, put back after the first round so that the second removal starts
    // from the same state.
    const QByteArray twice = bytesOf(path);
    // First the earlier seal goes and the later one stays, then the other way round. The ids are
    // reused across rounds, which holds because the restored file gives the same ones; the last
    // check of the loop makes sure of it.
    for (const int removed : {ids.first(), ids.last()}) {
        manager->removeSignature(page, removed);
        QCOMPARE(signIdsOn(page).size(), 1);
        QVERIFY(document->needsSave());
        document->save(false);
        QTRY_VERIFY(!document->needsSave());
        // The removal has reached the file. Without this check the verdicts below could come from
        // a file that still carries both seals.
        QVERIFY(bytesOf(path) != twice);
        QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{kAllVerified});
        close(document);
        const QList<DocumentDetail*> reopened = openAndWait(m_window, {path});
        QCOMPARE(reopened.size(), 1);
        document = reopened.first();
        document->setPrompts(&m_prompts);
        QTRY_VERIFY_WITH_TIMEOUT(pageItem(document, 0), testwait::kStateTimeout);
        QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{kAllVerified});
        // The file as signed twice again, for the other removal.
        close(document);
        // Written only after the document is closed, so that opening the path again reads the
        // restored bytes.
        QVERIFY(testseals::writeAll(path, twice));
        const QList<DocumentDetail*> again = openAndWait(m_window, {path});
        QCOMPARE(again.size(), 1);
        document = again.first();
        document->setPrompts(&m_prompts);
        QTRY_VERIFY_WITH_TIMEOUT(pageItem(document, 0), testwait::kStateTimeout);
        // The page belongs to the newly opened document; the item from before went with the closed
        // one and must not reach the next round.
        page = pageItem(document, 0);
        QCOMPARE(signIdsOn(page), ids);
    }
}

void SignaturesTest::verificationWithoutSignaturesAndAfterEdits()
{
    makeSeal();
    SignatureManager* manager = SignatureManager::instance();
    DocumentDetail* plain = open("ofd/helloworld.ofd", "plain.ofd");
    QVERIFY(plain);
    manager->setDocument(plain);
    QVERIFY(!manager->hasSignatures());
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{QStringLiteral("当前文档没有电子签章")});

    // Signed in the same session, the document must verify without being reopened, although the
    // manager has just reported it as having no signature.
    QVERIFY(reportsOf([&] { signPage(plain, kPassword); }).isEmpty());
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{kAllVerified});
    // An unsaved edit leaves the file's verdict, and is said to be left out.
    windowtest::modify(plain);
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }),
             QStringList{kAllVerified + QStringLiteral("文档中尚未保存的修改不在验证范围内\n")});
}

void SignaturesTest::signsPdfThroughTheManager()
{
    makeSeal();
    DocumentDetail* document = open("pdf/minimal-document.pdf", "signed-here.pdf");
    QVERIFY(document);
    const QString path = document->filePath();
    QVERIFY(reportsOf([&] { signPage(document, kPassword, QRectF(50, 50, 80, 80)); }).isEmpty());
    const QList<int> ids = signIdsOn(pageItem(document, 0));
    QCOMPARE(ids.size(), 1);
    // The seal's report names its signer, as an OFD seal's does: signed here and opened again.
    const QString signedBy = QStringLiteral("      签章人：");
    SignatureManager* manager = SignatureManager::instance();
    QStringList reports = reportsOf([&] { manager->verify(false, ids.first()); });
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(kAllVerified + QStringLiteral("印章信息如下：")), qPrintable(reports.first()));
    QVERIFY2(reports.first().contains(signedBy + QStringLiteral("CN = 测试签章人")), qPrintable(reports.first()));
    close(document);
    const QList<DocumentDetail*> reopened = openAndWait(m_window, {path});
    QCOMPARE(reopened.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(pageItem(reopened.first(), 0), testwait::kStateTimeout);
    QCOMPARE(manager->document(), reopened.first());
    reports = reportsOf([&] { manager->verify(false, ids.first()); });
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().contains(signedBy + QStringLiteral("CN = 测试签章人")), qPrintable(reports.first()));

    // Signed again: an update after the first signature, which verifies with it, whole or from
    // its seal, in the session and opened again; the verdict names the second signature, its
    // signer and its page.
    reopened.first()->setPrompts(&m_prompts);
    // A PDF is signed again by appending to it, so the bytes the first signature covers stay in
    // place and it can still be verified.
    QVERIFY(reportsOf([&] { signPage(reopened.first(), kPassword, QRectF(200, 200, 80, 80)); }).isEmpty());
    QList<int> both = signIdsOn(pageItem(reopened.first(), 0));
    QCOMPARE(both.size(), 2);
    // The id of the second signature is not assumed: it is what remains after the first is taken
    // off the list, and the expected sentence is built with it.
    both.removeOne(ids.first());
    const QString later =
        QStringLiteral("离线验证成功，签章后另有 1 次修订，添加了签名 %1（签章人：“测试签章人”，第 1 页）\n").arg(both.first());
    // Round 0 verifies in the session that signed, then closes and reopens; round 1 verifies what
    // was read from the file and closes it. The document is fetched from the manager each time,
    // since the pointer from before the loop is gone after round 0.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{later});
        reports = reportsOf([&] { manager->verify(false, ids.first()); });
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().startsWith(later + QStringLiteral("印章信息如下：")), qPrintable(reports.first()));
        close(manager->document());
        if (round == 0) {
            QCOMPARE(openAndWait(m_window, {path}).size(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(pageItem(manager->document(), 0), testwait::kStateTimeout);
        }
    }
    // A second opinion from a separate program: pdfsig must list exactly two signatures in the
    // saved file. It has to be installed and to finish within a minute, or the test fails.
    QProcess pdfsig;
    pdfsig.start(QStringLiteral("pdfsig"), {path});
    QVERIFY(pdfsig.waitForFinished(60000));
    const QString listed = QString::fromLocal8Bit(pdfsig.readAllStandardOutput());
    QVERIFY2(listed.contains(QStringLiteral("Signature #2")) && !listed.contains(QStringLiteral("Signature #3")),
             qPrintable(listed));
}

// A revision signed by a stranger without a seal after a seal made here: the verdict numbers it
// after the seal, says it has none and quotes its signer's name as unchecked, the name's quotes,
// look-alikes of quotes and brackets and direction mark by their codes, so that it names no third
// signature; an ordinary company's name reads as it is written.
void SignaturesTest::laterSignatureWithoutASealIsNamedAsSuch_data()
{
    QTest::addColumn<QString>("name");  // the stranger's name
    QTest::addColumn<QString>("shown"); // as the sentence shows it
    QTest::newRow("quotes and a direction mark")
        << QStringLiteral("测试签章人”，不显示在页面上）、签名 3（签章人：“测试签章人") + QChar(0x202E)
        << QStringLiteral("测试签章人\\u201D，不显示在页面上）、签名 3（签章人：\\u201C测试签章人\\u202E");
    QTest::newRow("look-alikes of a quote and brackets")
        << QStringLiteral("测试签章人″，第 1 页❩、签名 3❨签章人：测试签章人")
        << QStringLiteral("测试签章人\\u2033，第 1 页\\u2769、签名 3\\u2768签章人：测试签章人");
    QTest::newRow("a company")
        << QStringLiteral("ACME Co., Ltd. & 测试科技有限公司（北京）")
        << QStringLiteral("ACME Co., Ltd. & 测试科技有限公司（北京）");
}

void SignaturesTest::laterSignatureWithoutASealIsNamedAsSuch()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("stranger-later.pdf"));
    const QByteArray once = sealedPdf(path);
    QVERIFY(!once.isEmpty());
    // The stranger gets a key and certificate of its own under the row's name, unrelated to the
    // seal's signer.
    const testseals::Identity stranger =
        testseals::makeIdentity(QDir::current().absoluteFilePath("keys"), QStringLiteral("stranger"), name);
    QVERIFY2(stranger.ok(), qPrintable(stranger.error));
    const QByteArray later = pdfrevisions::withSignedRevision(once, strangerFieldOver(once), stranger,
                                                              QDir::current().absoluteFilePath("keys"));
    QVERIFY(!later.isEmpty());
    QVERIFY(testseals::writeAll(path, later));
    // The seal made here is signature 1, so the stranger's is 2. It is said not to be shown on a
    // page because its field has neither a rectangle nor a page.
    verifiesAs(path, QStringLiteral("离线验证成功，签章后另有 1 次修订，添加了签名 2（不带印章，签名者未核对：“%1”，"
                                    "不显示在页面上）\n")
                         .arg(shown));
}

QByteArray SignaturesTest::sealedPdf(const QString& path)
{
    makeSeal();
    // Replaces whatever an earlier row left at this path, so each row starts from a fresh document
    // with one signature.
    if (!testseals::writeAll(path, pdfWithLines({"signed page"})))
        return QByteArray();
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    if (opened.size() != 1)
        return QByteArray();
    opened.first()->setPrompts(&m_prompts);
    QTest::qWaitFor([&] { return pageItem(opened.first(), 0) != nullptr; }, testwait::kStateTimeout);
    // The signing comes first in the condition, the look at its result second. The id must be 1
    // because verifiesAs asks for that signature by number.
    const bool signedHere = reportsOf([&] { signPage(opened.first(), kPassword, QRectF(50, 50, 80, 80)); }).isEmpty() &&
        signIdsOn(pageItem(opened.first(), 0)) == QList<int>{1};
    close(opened.first());
    // Read after closing, so these are the bytes on disk. An empty result stands for a failure at
    // any step, and callers check for it.
    return signedHere ? bytesOf(path) : QByteArray();
}

QList<QPair<int, QByteArray>> SignaturesTest::strangerFieldOver(const QByteArray& pdf)
{
    // Two new objects follow the last one in use: if the next free number is 12, the field becomes
    // 12 and its signature value 13.
    const int field = pdfrevisions::nextObject(pdf), value = field + 1;
    const QByteArray fieldRef = QByteArray::number(field) + " 0 R";
    QList<QPair<int, QByteArray>> objects{
        {field, "<< /FT /Sig /T (stranger) /V " + QByteArray::number(value) + " 0 R >>"},
        {value, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " +
                    pdfrevisions::signatureSlots() + " >>"}};
    // Object 1 is taken to be the catalog, as it is in the documents sealedPdf makes; its latest
    // version is used, since signing may have rewritten it.
    const QByteArray catalog = pdfrevisions::lastObject(pdf, 1);
    // Finds a form kept as an object of its own: "/AcroForm 9 0 R" gives 9, and object 9 is then
    // written anew with the field in front. With no such reference the fields are listed in the
    // catalog itself, so object 1 is the one to rewrite.
    const QRegularExpressionMatch form =
        QRegularExpression("/AcroForm\\s*(\\d+) 0 R").match(QString::fromLatin1(catalog));
    if (form.hasMatch())
        objects << qMakePair(form.captured(1).toInt(),
                             pdfrevisions::withListed(pdfrevisions::lastObject(pdf, form.captured(1).toInt()), "/Fields",
                                                      fieldRef, true));
    else
        objects << qMakePair(1, pdfrevisions::withListed(catalog, "/Fields", fieldRef, true));
    return objects;
}

void SignaturesTest::verifiesAs(const QString& path, const QString& verdict)
{
    // Leaves the document open for cleanup to close. The path must hold a file whose first
    // signature is a seal, as sealedPdf leaves it.
    const QList<DocumentDetail*> opened = openAndWait(m_window, {path});
    QCOMPARE(opened.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(pageItem(opened.first(), 0), testwait::kStateTimeout);
    SignatureManager* manager = SignatureManager::instance();
    QCOMPARE(reportsOf([&] { manager->verify(false, -1); }), QStringList{verdict});
    const QStringList reports = reportsOf([&] { manager->verify(false, 1); });
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(verdict + QStringLiteral("印章信息如下：")), qPrintable(reports.first()));
}

// Revisions after a seal made here that add no signature say what they did: the document
// information or the catalog's metadata changed, a stranger's signature added and taken out again.
void SignaturesTest::laterRevisionsAreSaidAsTheyWere_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // after "离线验证成功，签章后另有 "
    QTest::newRow("document information") << "info" << "1 次修订，更改了文档信息，签章时的文档内容未被修改\n";
    QTest::newRow("metadata") << "metadata" << "1 次修订，更改了文档元数据，签章时的文档内容未被修改\n";
    QTest::newRow("a signature added and taken out")
        << "taken out" << "2 次修订，删除了其后添加的签名，签章时的文档内容未被修改\n";
}

void SignaturesTest::laterRevisionsAreSaidAsTheyWere()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("revised-later.pdf"));
    const QByteArray once = sealedPdf(path);
    QVERIFY(!once.isEmpty());
    const int next = pdfrevisions::nextObject(once);
    QByteArray later;
    // The new object becomes the document information through the trailer's Info entry; no page or
    // other existing object is rewritten.
    if (kind == QLatin1String("info")) {
        // As a metadata edit saved incrementally writes it.
        later = pdfrevisions::withRevision(
            once, {{next, "<< /Title (Revised) /Producer (another program) /ModDate (D:20260101000000Z) >>"}},
            QByteArray(), 0, "/Info " + QByteArray::number(next) + " 0 R");
    } else if (kind == QLatin1String("metadata")) {
        const QByteArray xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n";
        const QByteArray catalog = pdfrevisions::lastObject(once, 1);
        // The catalog is reopened by cutting it at its last ">>", which closes the outer
        // dictionary even when it holds others, and the metadata reference goes in before a new
        // end. The stream's Length counts the line feed that ends the XMP text.
        later = pdfrevisions::withRevision(
            once, {{1, catalog.left(catalog.lastIndexOf(">>")) + " /Metadata " + QByteArray::number(next) + " 0 R >>"},
                   {next, "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) +
                              " >>\nstream\n" + xmp + "endstream"}});
    } else {
        const testseals::Identity stranger =
            testseals::makeIdentity(QDir::current().absoluteFilePath("keys"), QStringLiteral("stranger"));
        QVERIFY2(stranger.ok(), qPrintable(stranger.error));
        const QList<QPair<int, QByteArray>> objects = strangerFieldOver(once);
        const QByteArray added =
            pdfrevisions::withSignedRevision(once, objects, stranger, QDir::current().absoluteFilePath("keys"));
        QVERIFY(!added.isEmpty());
        // The form (or catalog) as it was signed again.
        const int form = objects.last().first;
        later = pdfrevisions::withRevision(added, {{form, pdfrevisions::lastObject(once, form)}});
    }
    QVERIFY(testseals::writeAll(path, later));
    verifiesAs(path, QStringLiteral("离线验证成功，签章后另有 ") + said);
}

// Signatures added, one taken out and both kinds of document information changed: one sentence
// says each, the content left unmentioned beside signatures that may draw on it.
void SignaturesTest::laterChangesAreSaidTogether()
{
    // Filled by hand, with no file behind it, because only the wording is under test here.
    SignatureVerification::LaterRevisions later;
    later.count = 3;
    // The fields are separated by tabs: the signature's number, its signer, its pages as a comma
    // list, and 1 for a signature with a seal or 0 for one without.
    later.signatures << SignatureVerification::laterSignatureText(QStringLiteral("2\t测试签章人\t1\t1"));
    later.changes = kLaterSignaturesRemoved | kLaterInfoChanged | kLaterMetadataChanged;
    QCOMPARE(SignatureVerification::successText(QStringLiteral("离线"), {}, later),
             QStringLiteral("离线验证成功，签章后另有 3 次修订，添加了签名 2（签章人：“测试签章人”，第 1 页），"
                            "删除了其后添加的签名，更改了文档信息和元数据\n"));
    // With no signature and no named change left, the sentence keeps the number of revisions and
    // adds that the content was not changed.
    later.signatures.clear();
    later.changes = 0;
    QCOMPARE(SignatureVerification::successText(QStringLiteral("离线"), {}, later),
             QStringLiteral("离线验证成功，签章后另有 3 次修订，签章时的文档内容未被修改\n"));
}

// A success after thousands of later signatures names the first few and counts them all.
void SignaturesTest::manyLaterSignaturesAreCounted()
{
    SignatureVerification::LaterRevisions later;
    later.count = 3000;
    // Numbers 2 to 3001 make 3000 signatures. The text may name the first five, 2 to 6, and then
    // gives the total, so its length stays below 400 characters however many there are.
    for (int i = 2; i < 3002; ++i)
        later.signatures << SignatureVerification::laterSignatureText(QStringLiteral("%1\tstranger\t1\t0").arg(i));
    const QString text = SignatureVerification::successText(QStringLiteral("离线"), {}, later);
    QVERIFY2(text.size() < 400, qPrintable(text));
    QVERIFY2(text.startsWith(QStringLiteral("离线验证成功，签章后另有 3000 次修订，添加了签名 2（不带印章，签名者未核对："
                                            "“stranger”，第 1 页）、签名 3（")) &&
                 text.endsWith(QStringLiteral("签名 6（不带印章，签名者未核对：“stranger”，第 1 页）……等共 3000 个签名\n")),
             qPrintable(text));
    // A signature shown on many pages names the first ten.
    QStringList pages;
    // The pages are cut in the same way: of 500, the first ten are named and the rest are covered
    // by the total.
    for (int page = 1; page <= 500; ++page)
        pages << QString::number(page);
    QCOMPARE(SignatureVerification::laterSignatureText(QStringLiteral("2\t测试签章人\t%1\t1").arg(pages.join(','))),
             QStringLiteral("签名 2（签章人：“测试签章人”，第 1、2、3、4、5、6、7、8、9、10等共 500 页）"));
}

void SignaturesTest::sealFixturesVerifyOffline_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("signedFile") << "ofd/signedFile.ofd";
    QTest::newRow("SESV4SignDoc") << "ofd/SESV4SignDoc.ofd";
}

void SignaturesTest::sealFixturesVerifyOffline()
{
    QFETCH(QString, fixture);
    // The temporary UTF-8 copy lives until the end of this statement, so the pointer passed to
    // open holds for the whole call.
    DocumentDetail* document = open(fixture.toUtf8().constData(), QFileInfo(fixture).fileName());
    QVERIFY(document);
    SignatureManager* manager = SignatureManager::instance();
    QVERIFY(manager->hasSignatures());
    const QStringList reports = reportsOf([&] { manager->verify(false, -1); });
    QCOMPARE(reports.size(), 1);
    const QString verdict = reports.first();
    // The verdict is not fixed in advance, so it is logged to show what each fixture gave.
    qInfo().noquote() << fixture << "verdict:" << verdict;
    // A failure names its step; the references and the signature value hold in both.
    QVERIFY(verdict != QStringLiteral("离线验证失败"));
    // A fixture may fail to verify, but the report must give a reason, and that reason may be
    // neither a changed part nor a wrong signature value.
    QVERIFY2(!verdict.contains(QStringLiteral("被修改")) && !verdict.contains(QStringLiteral("签名值验证失败")),
             qPrintable(verdict));
}

// Written out instead of a QTEST_MAIN macro because the window runs under the program's own
// Application class. The application is created before the test object and so outlives it. The moc
// output is included below because a class with Q_OBJECT is defined in a source file.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    SignaturesTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xvfb_signatures.moc"
