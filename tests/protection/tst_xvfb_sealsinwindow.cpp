// Seals in a real window: the select tool's seal menu on a signed file, what a removed seal and
// a seal turned into an image leave on the drawn page, a seal whose picture cannot be placed,
// signatures that verify in a fresh process (also for a package encrypted with an open password
// and after that password changed), a riding seal drawn on every page, seals reached by the IDs
// other producers write, Delete on a selected seal, a wrong seal password, signing one body of a
// package whose other body is signed, a seal that does not verify in what the save wrote, and a
// verification that hashes much while the window stays usable.
#include "../document/OpenTestSupport.h"
#include "../engine/ZipTestReader.h"
#include "../tools/PointerTestSupport.h"
#include "SealTestSupport.h"
#include "SignedSaveSupport.h"
#include "TestSeals.h"
#include "ZipBytes.h"
#include "ZipOracles.h"

#include "app/Application.h"
#include "document/DocumentNames.h"
#include "protection/SignatureVerification.h"
#include "widgets/ProgressDialog.h"
#include "document/DocumentPermission.h"
#include "document/PageTransform.h"
#include "document/SaveTargetChooser.h"
#include "protection/SecuritySettingDialog.h"
#include "history/UndoStack.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/MessageBoxes.h"
#include "widgets/StyledControls.h"
#include "widgets/TextInputDialog.h"
#include "window/MainWindow.h"

#include <QCheckBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtTest>

using namespace nsKestrum;
using namespace sealtest;
using windowtest::BoxAnswerer;

namespace {

// The entry of the package whose name ends with suffix; empty when none does.
QString entryEndingWith(const QMap<QString, QByteArray>& files, const QString& suffix)
{
    // A QMap is walked in key order, so with several matches the lowest path wins: an entry under
    // Doc_0 is found before its twin under Doc_1.
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().endsWith(suffix))
            return it.key();
    return QString();
}

// The raw 32 bytes of the digest, not hex; callers encode them as base64 for a CheckValue. The
// helper's returned text is its error, so an empty one means success, and a failure gives an empty
// array.
QByteArray sm3Of(const QByteArray& data)
{
    QByteArray digest;
    return testseals::openssl({"dgst", "-sm3", "-binary"}, data, &digest).isEmpty() ? digest : QByteArray();
}

// Folds presence and enabled state into one string, so that a whole menu can be checked with a
// single list comparison: "x" is enabled, "x(off)" disabled, "x(none)" absent.
QString entryState(QMenu* menu, const QString& text)
{
    QAction* action = pointertest::entryNamed(menu, text);
    return action ? (action->isEnabled() ? text : text + QStringLiteral("(off)")) : text + QStringLiteral("(none)");
}

// Answers the window's password question with the password.
class PasswordTyper : public QObject {
public:
    // The question comes up inside an open call that has not returned yet, so the test cannot
    // answer it in sequence. A timer looks for it every 20 ms for as long as this object lives,
    // and nothing happens when no question appears.
    explicit PasswordTyper(QString password) : m_password(std::move(password))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* prompt = qobject_cast<TextInputDialog*>(widget);
                // An answered dialog can stay among the top-level widgets for a while after it was
                // hidden; it must not be answered again.
                if (!prompt || !prompt->isVisible())
                    continue;
                prompt->lineEdit()->setText(m_password);
                prompt->done(DialogBase::Apply, true);
            }
        });
        m_timer.start(20);
    }
private:
    QString m_password;
    QTimer m_timer;
};

// Verifies every signature of the file offline in a process that has seen none of this one's
// keys or documents; the manager's report, or what went wrong.
QString freshVerification(const QString& path, const QString& password)
{
    // Starts this same test program with "--verify", which main passes on to verifyInThisProcess.
    // The offscreen platform lets the child run without a display of its own.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // The password is passed even when it is empty: with the program's name that makes the four
    // arguments main looks for.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--verify"), path, password});
    // After two minutes the word "timeout" stands in for the report, and leaving the function ends
    // the child with its QProcess.
    if (!child.waitForFinished(120000))
        return QStringLiteral("timeout");
    // The report is the last line, hex-coded; the log writes to the same stream.
    const QByteArray last = child.readAllStandardOutput().trimmed().split('\n').last();
    // Hex keeps a report of several lines with Chinese text on one plain ASCII line, so picking
    // the last line is enough to get all of it.
    return QString::fromUtf8(QByteArray::fromHex(last));
}

// Runs in the child started by freshVerification. The exit code is 0 whatever happens, so the
// outcome is told by the printed text alone: "not opened" stays in place when no document came
// back, as with a wrong password.
int verifyInThisProcess(const QString& path, const QString& password)
{
    SealPrompts prompts;
    if (!password.isEmpty())
        prompts.answer(password);
    // The password is asked before there is a document to give prompts to, so they are installed
    // as the fallback. They are local to this function and have to be uninstalled before it
    // returns.
    DocumentPrompts::setFallback(&prompts);
    windowtest::WorkerThread worker;
    worker.start();
    QString report = QStringLiteral("not opened");
    {
        // The inner block destroys the document while the worker still runs; the worker is stopped
        // after it.
        std::unique_ptr<DocumentDetail> document = opentest::openAndWait(path);
        if (document) {
            SignatureManager::instance()->setDocument(document.get());
            // Reports are joined with a bar, so a second, unexpected one makes the text differ
            // from what the caller compares with.
            report = reportsOf([] { SignatureManager::instance()->verify(false, -1); }).join(QLatin1Char('|'));
            // The manager is a single shared object and outlives the document, so it must let go
            // of it before the block ends.
            SignatureManager::instance()->setDocument(nullptr);
        }
    }
    // The leading newline puts the hex on a line of its own even if log output before it ended
    // without one.
    QTextStream(stdout) << '\n' << report.toUtf8().toHex() << Qt::flush;
    worker.stop();
    DocumentPrompts::setFallback(nullptr);
    return 0;
}

} // namespace

// Tests share one window, one worker and one seal in the store, but work on their own copies of
// the fixtures. A typical test opens a copy, queues the seal password in m_prompts, signs through
// the dialog or SignatureManager, and then looks at the page's seals, its red pixels, the
// manager's reports or the bytes of the file. An empty list of reports after signing means
// success. cleanup closes what a test left open.
class SealsInWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void sealMenuOfSignedFile_data();
    void sealMenuOfSignedFile();
    void removedSealDrawsNothing();
    void sealTurnedIntoAnImage();
    void sealWithoutAPictureStays();
    void signatureVerifiesInAFreshProcess_data();
    void signatureVerifiesInAFreshProcess();
    void ridingSealShowsOnEveryPage();
    void sealsAreReachedByTheirWrittenIds();
    void deleteRemovesTheSelectedSeal_data();
    void deleteRemovesTheSelectedSeal();
    void wrongPasswordKeepsThePlacingTool();
    void counterSigningAsksFirst_data();
    void counterSigningAsksFirst();
    void signingOneBodyAsksAboutTheOther_data();
    void signingOneBodyAsksAboutTheOther();
    void sealThatDoesNotVerifyIsTakenBack_data();
    void sealThatDoesNotVerifyIsTakenBack();
    void sealClickedNearAnEdgeLiesInsideThePage_data();
    void sealClickedNearAnEdgeLiesInsideThePage();
    void longVerificationLeavesTheWindowUsable();
    void packageZippedElsewhereIsSealed_data();
    void packageZippedElsewhereIsSealed();

private:
    DocumentDetail* open(const QString& path);
    DocumentDetail* openCopy(const char* fixture, const QString& name);
    void close(DocumentDetail* document);
    // Signs page 0 through the seal dialog and its tool; the seal's place in the page item.
    QRectF signThroughDialog(DocumentDetail* document);
    void setOpenPassword(DocumentDetail* document, const QString& password);
    // A copy of helloworld.ofd signed through the seal dialog, saved and closed; empty on failure.
    QString signedCopy(const QString& name);
    // A copy of helloworld.ofd with a second body "Doc_1" (a copy of the first), the body named
    // signed through the engine with the store's seal, saved and closed; empty on failure.
    QString twoBodyCopy(const QString& name, const QString& signedBody);
    // Right-clicks the middle of the seal on the page with the select tool; `inside` runs on
    // the menu.
    void rightClickSeal(DocumentDetail* document, const PdfAutoPtr<IPDFPageAnnot>& seal,
                        const std::function<void(QMenu*)>& inside, int pageIndex = 0);

    windowtest::WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    // Given to the documents opened here, which makes it outlive them: cleanupTestCase closes the
    // documents before this object is destroyed. An answer has to be queued before the call that
    // asks for it.
    SealPrompts m_prompts;
    // Made once in initTestCase and stored under kSealId with kPassword; the signing helpers rely
    // on it being in the store.
    testseals::TestSeal m_seal;
};

void SealsInWindowTest::initTestCase()
{
    // The worker runs before the window exists and is stopped after the window is deleted, so work
    // asked for by the window has a thread to run on throughout.
    m_worker.start();
    m_seal = testseals::makeSeal(DocumentDetail::sealStoreFolder(), QDir::current().absoluteFilePath("keys"), kSealId,
                                 kPassword);
    QVERIFY2(m_seal.ok(), qPrintable(m_seal.error));
    m_window = new MainWindow(nullptr);
    m_window->resize(1400, 900);
    m_window->show();
    m_window->showMainWidget();
    // Tests count pixels in the view and send mouse events to it, which needs a window that is
    // really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
}

void SealsInWindowTest::cleanupTestCase()
{
    {
        // A document left with changes asks about them when it is closed. The queued answers keep
        // that question from holding up the end of the run.
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
        m_window->closeAllDocuments();
    }
    delete m_window;
    m_worker.stop();
}

void SealsInWindowTest::cleanup()
{
    // Qt Test calls this after each test function, also when a check failed and the function
    // returned early, so the next test starts without open documents.
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    m_window->closeAllDocuments();
}

DocumentDetail* SealsInWindowTest::open(const QString& path)
{
    const QList<DocumentDetail*> opened = windowtest::openAndWait(m_window, {path});
    if (opened.size() != 1 || !opened.first())
        return nullptr;
    DocumentDetail* document = opened.first();
    // The prompts are attached once the document is open. A password asked for during opening is
    // therefore not answered by them, which is why the fresh process test has its PasswordTyper.
    document->setPrompts(&m_prompts);
    // Looks the page item up anew on each try, since it may not exist yet at the first. Callers
    // can rely on page 0 being drawn, as they click and count pixels right away.
    const bool ready = QTest::qWaitFor(
        [document] {
            PageGraphicsItem* page = pageItem(document, 0);
            return page && page->isImageReady();
        },
        testwait::kStateTimeout);
    return ready ? document : nullptr;
}

DocumentDetail* SealsInWindowTest::openCopy(const char* fixture, const QString& name)
{
    const QString path = windowtest::copyFixture(fixture, name);
    return path.isEmpty() ? nullptr : open(path);
}

void SealsInWindowTest::close(DocumentDetail* document)
{
    // Answers the question about unsaved changes, if one comes. The document pointer is not to be
    // used after this helper; callers keep what they need from it beforehand.
    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(m_window->confirmCloseDocument(document));
    QVERIFY(m_window->removeDocument(document));
}

QRectF SealsInWindowTest::signThroughDialog(DocumentDetail* document)
{
    PageGraphicsItem* page = pageItem(document, 0);
    if (!page)
        return {};
    // Placing the seal asks for the password in the middle of the call, so the answer has to be
    // waiting already.
    m_prompts.answer(kPassword);
    bool placed = false;
    // The click position is in the page item's coordinates. Both results count: the dialog and
    // tool may have gone through while the signing itself reported a failure.
    const QStringList reports =
        reportsOf([&] { placed = placeThroughDialog(m_window, document, page, QPointF(150, 150)); });
    if (!placed || !reports.isEmpty()) {
        qWarning() << "not signed:" << reports;
        return {};
    }
    const auto seals = sealsOn(page);
    // Exactly one seal is expected, so the helper suits a page that had none before. Anything else
    // gives an empty rectangle, which the callers treat as a failed signing.
    return seals.size() == 1 ? sealRect(page, seals.first()) : QRectF();
}

QString SealsInWindowTest::signedCopy(const QString& name)
{
    const QString path = windowtest::copyFixture("ofd/helloworld.ofd", name);
    DocumentDetail* document = path.isEmpty() ? nullptr : open(path);
    if (!document)
        return QString();
    // The result is reduced to a flag before the document is closed. No save is called for here,
    // because signing through the manager writes the file itself.
    const bool signedHere = !signThroughDialog(document).isEmpty();
    close(document);
    return signedHere ? path : QString();
}

QString SealsInWindowTest::twoBodyCopy(const QString& name, const QString& signedBody)
{
    const QString path = windowtest::copyFixture("ofd/helloworld.ofd", name);
    // The package gets its second body on disk before the window opens it, so both bodies are read
    // from the file like those of a foreign package.
    DocumentDetail* document = testseals::writeAll(path, twoBodyPackage(bytesOf(path))) ? open(path) : nullptr;
    if (!document)
        return QString();
    // Each step yields null when the one before did, so a missing body ends with signedHere still
    // false and the document is closed all the same.
    const PdfAutoPtr<IOFDDocBody> body = DocumentNames::bodyNamed(document->pdfDocument().get(), signedBody);
    const PdfAutoPtr<IPDFDocument> engine(body ? body->GetDocument() : nullptr);
    const PdfAutoPtr<IOFDSignatureService> service(engine ? engine->GetSignatureService() : nullptr);
    bool signedHere = false;
    if (service) {
        // The service has to know the store and the seal's password before it can sign, since this
        // way around the dialog asks no one.
        service->Initialize(toPdfWideString(DocumentDetail::sealStoreFolder()).get());
        service->SetSealPassword(toPdfByteString(kSealId).get(), toPdfByteString(kPassword).get());
        const float rect[4] = {20, 120, 20, 120};
        // The engine signs in memory only, so the save has to follow; it is skipped when signing
        // failed, and either failure gives the caller an empty path.
        signedHere = service->Sign(0, rect, toPdfByteString(kSealId).get()) && document->saveOriginOFD();
    }
    close(document);
    return signedHere ? path : QString();
}

void SealsInWindowTest::setOpenPassword(DocumentDetail* document, const QString& password)
{
    // Works on a dialog that is not shown, through its own controls, so the password takes the
    // same way as one typed by a user.
    SecuritySettingDialog dialog(document, nullptr);
    dialog.initUI();
    // The check box is told apart from the others by its label, as the edit and the button below
    // are by their object names.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("打开密码"))
            box->setChecked(true);
    dialog.findChild<LineEdit*>(QStringLiteral("userPasswordEdit_"))->setText(password);
    dialog.findChild<QToolButton*>(QStringLiteral("applyBtn"))->click();
    // Applying the dialog just marks the document modified; the file gets its password with the
    // save. That save ends later, so the helper waits until the mark is gone, and callers may
    // close or sign right after it.
    QVERIFY(document->isModified());
    document->save(false);
    QTRY_VERIFY_WITH_TIMEOUT(!document->isModified(), testwait::kStateTimeout);
}

void SealsInWindowTest::rightClickSeal(DocumentDetail* document, const PdfAutoPtr<IPDFPageAnnot>& seal,
                                       const std::function<void(QMenu*)>& inside, int pageIndex)
{
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = pageItem(document, pageIndex);
    // Leaves the placing tool, as Esc does.
    m_window->exitEditState();
    // The menu belongs to the select tool. With another tool active the click would be taken as
    // something else, so the helper stops here.
    QVERIFY(qobject_cast<SelectModeCursorHandler*>(document->cursorHandler().data()));
    const QRectF rect = sealRect(page, seal);
    QVERIFY(!rect.isEmpty());
    // Brings the seal into the viewport, where a click can reach it. Scrolling can call for a new
    // drawing of the page, hence the wait that follows.
    view->centerOn(page->mapToScene(rect.center()));
    // Hits are tested on a drawn page.
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), testwait::kStateTimeout);
    // The position is worked out after the centring, because viewport coordinates shift with the
    // scrolling. The handlers passed in allow for a null menu.
    pointertest::rightClick(view, view->mapFromScene(page->mapToScene(rect.center())), inside);
}

// These rows also serve deleteRemovesTheSelectedSeal, so that test fetches the same column name.
void SealsInWindowTest::sealMenuOfSignedFile_data()
{
    QTest::addColumn<bool>("signingAllowed");
    QTest::newRow("signing allowed") << true;
    QTest::newRow("signing forbidden") << false;
}

void SealsInWindowTest::sealMenuOfSignedFile()
{
    QFETCH(bool, signingAllowed);
    DocumentDetail* document = openCopy("ofd/signedFile.ofd", QStringLiteral("signedFile.ofd"));
    QVERIFY(document);
    // Set on the open document, so the same fixture can stand for a file that forbids signing.
    document->permission()->setSignaturable(signingAllowed);
    const auto seals = sealsOn(pageItem(document, 0));
    QVERIFY(!seals.isEmpty());
    QStringList entries;
    QStringList reports;
    {
        // The connection ends with this local receiver, so reports made after the block no longer
        // reach the list.
        QObject receiver;
        connect(SignatureManager::instance(), &SignatureManager::reported, &receiver,
                [&reports](const QString& text) { reports << text; });
        // The verdict comes up in a message box, which has to be answered for the test to go on.
        BoxAnswerer answerer;
        rightClickSeal(document, seals.first(), [&entries](QMenu* menu) {
            if (!menu)
                return;
            // The states are copied out as text while the menu is open, and compared after it has
            // closed.
            for (const QString& text : {QStringLiteral("在线验证"), QStringLiteral("离线验证"),
                                        QStringLiteral("移除电子签章"), QStringLiteral("转换为图像")})
                entries << entryState(menu, text);
            if (QAction* verify = pointertest::entryNamed(menu, QStringLiteral("离线验证")))
                verify->trigger();
        });
        // Triggering the entry merely starts the verification; its verdict arrives later through
        // the signal.
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testwait::kStateTimeout);
    }
    // With signing forbidden the two entries that change the file read "移除电子签章(off)" and
    // "转换为图像(off)". Verifying offline stays enabled in both rows, and verifying online is off in
    // both.
    const QString off = signingAllowed ? QString() : QStringLiteral("(off)");
    QCOMPARE(entries, (QStringList{QStringLiteral("在线验证(off)"), QStringLiteral("离线验证"),
                                   QStringLiteral("移除电子签章") + off, QStringLiteral("转换为图像") + off}));
    // That seal's own report: it passes the references and its signature value.
    qInfo().noquote() << "seal verdict:" << reports.first();
    // The full text is logged above and may say more about the seal, so the check rules out these
    // two failures instead of comparing the whole report.
    QVERIFY2(!reports.first().contains(QStringLiteral("被修改"))
                 && !reports.first().contains(QStringLiteral("签名值验证失败")),
             qPrintable(reports.first()));
    QVERIFY(hasSignatures(document));
}

void SealsInWindowTest::removedSealDrawsNothing()
{
    DocumentDetail* document = openCopy("ofd/helloworld.ofd", QStringLiteral("removed.ofd"));
    QVERIFY(document);
    const QRectF rect = signThroughDialog(document);
    QVERIFY(!rect.isEmpty());
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = pageItem(document, 0);
    view->centerOn(page->mapToScene(rect.center()));
    // Taken once after the centring and used for the counts before and after the removal, so both
    // look at the same pixels.
    const QRect area = inViewport(view, page, rect);
    // More than two red pixels per column on average: an area 100 pixels wide needs over 200. A
    // few stray pixels or a single thin line do not pass for the seal.
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady() && redPixels(view, area) > area.width() * 2, testwait::kStateTimeout);

    const QList<int> ids = signIdsOn(page);
    QCOMPARE(ids.size(), 1);
    SignatureManager::instance()->removeSignature(page, ids.first());
    // The page is drawn again without being asked to here; the removal itself has to bring that
    // about. Zero is required, as a remainder of the old seal would show as red.
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady() && redPixels(view, area) == 0, testwait::kStateTimeout);
    // Drawn again later, it stays away.
    page->clearCache();
    page->update();
    // With the cache cleared the image has to be made anew, so the count below is taken from the
    // page's content and not from the old picture.
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), testwait::kStateTimeout);
    QCOMPARE(redPixels(view, area), 0);
}

void SealsInWindowTest::sealTurnedIntoAnImage()
{
    DocumentDetail* document = openCopy("ofd/helloworld.ofd", QStringLiteral("to-image.ofd"));
    QVERIFY(document);
    QVERIFY(!signThroughDialog(document).isEmpty());
    PageGraphicsItem* page = pageItem(document, 0);
    const auto seals = sealsOn(page);
    QCOMPARE(seals.size(), 1);
    // Away from 100 %: the picture must not follow the view's zoom.
    document->displayController()->setScale(0, 150);
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), testwait::kStateTimeout);
    // Kept in page coordinates while the seal still exists. After the conversion there is no seal
    // to ask, and the view may have scrolled, so the later checks map this rectangle again.
    const QRectF rect = sealRect(page, seals.first());
    DocumentGraphicsView* view = viewOf(document);
    const QRect area = inViewport(view, page, rect);
    // Twice as wide and high as the seal: 100 by 80 pixels become 200 by 160. A picture that came
    // out larger or slightly displaced still has its red counted.
    const QRect around = area.adjusted(-area.width() / 2, -area.height() / 2, area.width() / 2, area.height() / 2);
    const int sealRed = redPixels(view, around);
    QVERIFY(sealRed > area.width() * 2);
    bool chosen = false;
    rightClickSeal(document, seals.first(), [&chosen](QMenu* menu) {
        QAction* entry = menu ? pointertest::entryNamed(menu, QStringLiteral("转换为图像")) : nullptr;
        // A disabled entry is not triggered, and chosen stays false, so the check below fails at
        // once and not at the end of a long wait.
        if (entry && entry->isEnabled()) {
            chosen = true;
            entry->trigger();
        }
    });
    QVERIFY(chosen);
    // The signature is gone; its picture stays on the page as page content, in the seal's
    // place and size: about as much red around it as the seal had.
    QTRY_VERIFY_WITH_TIMEOUT(signIdsOn(page).isEmpty() && !hasSignatures(document), testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady() && redPixels(view, inViewport(view, page, rect)) > area.width() * 2,
                             testwait::kStateTimeout);
    // The view may have moved the page since: the same page area, where it is now.
    const QRect areaNow = inViewport(view, page, rect);
    // The margins are those of the first count, so both counts cover a region of the same size
    // around the same place on the page.
    const int imageRed =
        redPixels(view, areaNow.adjusted(-area.width() / 2, -area.height() / 2, area.width() / 2, area.height() / 2));
    // With 1000 red pixels in the seal, between 800 and 1250 are accepted. A picture that had
    // taken over the 150 % zoom would have about 1.5 * 1.5 = 2.25 times the red and fail.
    QVERIFY2(imageRed > sealRed * 0.8 && imageRed < sealRed * 1.25,
             qPrintable(QStringLiteral("%1 red pixels, the seal had %2").arg(imageRed).arg(sealRed)));
    // Unlike signing, the conversion does not write the file; it stays an unsaved change until the
    // user saves.
    QVERIFY(document->needsSave());
    // Not saved yet: the file still holds the seal, and verifies.
    const QStringList reports = reportsOf([] { SignatureManager::instance()->verify(false, -1); });
    QCOMPARE(reports, QStringList{kAllVerified + QStringLiteral("文档中尚未保存的修改不在验证范围内\n")});
}

// A seal whose picture cannot be placed (its stamp, 500 m wide, is past what a page object may
// span) stays a seal when asked to become an image, and the user is told why.
void SealsInWindowTest::sealWithoutAPictureStays()
{
    const QString path = signedCopy(QStringLiteral("no-picture.ofd"));
    QVERIFY(!path.isEmpty());
    QMap<QString, QByteArray> files = enginetest::zipEntries(bytesOf(path));
    // A reference into the map, so assigning to it below changes the package that is written back.
    QByteArray& xml = files[entryEndingWith(files, QStringLiteral("Sign_0/Signature.xml"))];
    // Captures the first two of the four numbers and lets the last two go: "10 20 40 40" turns
    // into "10 20 500000 500000". The seal keeps its place and gets an impossible size.
    const QRegularExpression boundary(QStringLiteral("Boundary=\"([^ \"]+) ([^ \"]+) [^ \"]+ [^ \"]+\""));
    QString text = QString::fromUtf8(xml);
    QVERIFY(text.contains(boundary));
    xml = text.replace(boundary, QStringLiteral("Boundary=\"\\1 \\2 500000 500000\"")).toUtf8();
    QVERIFY(testseals::writeAll(path, enginetest::zipArchive(files)));

    DocumentDetail* document = open(path);
    QVERIFY(document);
    PageGraphicsItem* page = pageItem(document, 0);
    const auto seals = sealsOn(page);
    QCOMPARE(seals.size(), 1);
    // The file was opened afresh and nothing was signed in it since, so the manager has to be told
    // which document it works on.
    SignatureManager::instance()->setDocument(document);
    QStringList reports;
    QObject receiver;
    connect(SignatureManager::instance(), &SignatureManager::reported, &receiver,
            [&reports](const QString& text) { reports << text; });
    BoxAnswerer answerer;
    // Calls the conversion directly, without the menu. The refusal has to come as one report, with
    // the seal still on the page afterwards.
    SignatureManager::instance()->signatureToImage(page, seals.first());
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testwait::kStateTimeout);
    QVERIFY2(reports.first().contains(QStringLiteral("签章未删除")), qPrintable(reports.first()));
    QCOMPARE(signIdsOn(page).size(), 1);
    QVERIFY(hasSignatures(document));
}

void SealsInWindowTest::signatureVerifiesInAFreshProcess_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("changedTo");
    // An empty password means that the package is not encrypted, an empty changedTo that the
    // password stays as it was when the seal was placed.
    QTest::newRow("plain") << QString() << QString();
    QTest::newRow("open password") << QStringLiteral("secret") << QString();
    QTest::newRow("open password changed after signing") << QStringLiteral("secret") << QStringLiteral("fresh");
}

void SealsInWindowTest::signatureVerifiesInAFreshProcess()
{
    QFETCH(QString, password);
    QFETCH(QString, changedTo);
    const QString path = windowtest::copyFixture("ofd/helloworld.ofd", QStringLiteral("fresh.ofd"));
    QVERIFY(!path.isEmpty());
    // The password is set in a session of its own, so the document that gets signed is one read
    // from an encrypted package.
    if (!password.isEmpty()) {
        DocumentDetail* document = open(path);
        QVERIFY(document);
        setOpenPassword(document, password);
        close(document);
        // Shows that the file really needs its password. Otherwise the verification at the end
        // would pass without telling anything about encrypted packages.
        QCOMPARE(freshVerification(path, QString()), QStringLiteral("not opened"));
    }

    DocumentDetail* document = nullptr;
    {
        // This process may remember the password it set; a question is answered.
        PasswordTyper typer(password);
        document = open(path);
    }
    QVERIFY(document);
    QVERIFY(!signThroughDialog(document).isEmpty());
    // Signing has written the file already. A document with changes left would be closed without
    // them, and the child process would verify something else.
    QVERIFY(!document->needsSave());
    // The save that changes the password writes the package again with other encryption; the
    // signature made before has to hold through that.
    if (!changedTo.isEmpty())
        setOpenPassword(document, changedTo);
    close(document);

    // The password the file has now. In the third row "secret" was followed by "fresh", so the
    // child must verify with "fresh" and fail to open the file with "secret".
    const QString current = changedTo.isEmpty() ? password : changedTo;
    QCOMPARE(freshVerification(path, current), kAllVerified);
    if (!changedTo.isEmpty())
        QCOMPARE(freshVerification(path, password), QStringLiteral("not opened"));
}

// "设置骑缝章" on five pages: each page draws its own slice of the seal at its right edge and
// nothing of the rest, in the window and from the saved file, whose Clips lie in their
// Boundaries.
void SealsInWindowTest::ridingSealShowsOnEveryPage()
{
    DocumentDetail* document = openCopy("ofd/Page5.ofd", QStringLiteral("riding.ofd"));
    QVERIFY(document);
    const QString path = document->filePath();
    const int pages = 5;
    // The last page's item has to exist too, since the checks below go through all five pages.
    QVERIFY(pageItem(document, pages - 1));
    m_prompts.answer(kPassword);
    // With the last argument set the seal is applied straight from the dialog, without a click on
    // a page, so the reports are complete when the call returns.
    const QStringList reports = reportsOf([&] { applyFirstSeal(m_window, document, true); });
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    QVERIFY(!document->needsSave());

    // The seal is 40 mm wide: 40 * 72 / 25.4 is about 113.4 page units, and a fifth of that, about
    // 22.7, falls to each page.
    const float seal = 40 * 72 / 25.4f, slice = seal / pages;
    // A failed check inside a lambda leaves just the lambda. That is why the caller asks
    // currentTestFailed before it goes on.
    auto checkSlices = [&](DocumentDetail* shown) {
        DocumentGraphicsView* view = viewOf(shown);
        for (int i = 0; i < pages; ++i) {
            PageGraphicsItem* page = pageItem(shown, i);
            QVERIFY(page);
            const QSizeF size = page->pageSize();
            const float W = float(size.width()), H = float(size.height());
            // The strip is given in PDF coordinates as left, right, bottom, top: the last 22.7
            // units before the right edge, 56.7 units above and below the middle. Mapping to the
            // page item can turn the vertical axis around, so the rectangle is normalized.
            const QRectF strip = page->pageContext()->mapPdfRectFromPage(
                PdfRectF{W - slice, W, H / 2 - seal / 2, H / 2 + seal / 2}).normalized();
            view->centerOn(page->mapToScene(strip.center()));
            // The neighbouring strip of the same width to the left. The gap of 2 keeps blurred
            // pixels at the edge of the slice out of a count that must be exactly 0.
            const QRectF before = strip.translated(-strip.width() - 2, 0);
            QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady() && redPixels(view, inViewport(view, page, strip)) > 10,
                                     testwait::kStateTimeout);
            // The rest of the seal is left off the page.
            QCOMPARE(redPixels(view, inViewport(view, page, before)), 0);
        }
    };
    checkSlices(document);
    if (QTest::currentTestFailed())
        return;
    close(document);

    const QMap<QString, QByteArray> files = enginetest::zipEntries(bytesOf(path));
    const QString xml = QString::fromUtf8(files.value(entryEndingWith(files, QStringLiteral("Sign_0/Signature.xml"))));
    // Matches stamps that carry a Clip right after their Boundary. A stamp written without one is
    // missed and shows as a wrong number of clips at the end.
    QRegularExpressionMatchIterator stamps = QRegularExpression("Boundary=\"([^\"]+)\" Clip=\"([^\"]+)\"").globalMatch(xml);
    int clips = 0;
    for (; stamps.hasNext(); ++clips) {
        const QRegularExpressionMatch m = stamps.next();
        const QStringList b = m.captured(1).split(' '), c = m.captured(2).split(' ');
        QCOMPARE(c.size(), 4);
        // A Clip is measured from its stamp's own corner, so its left plus its width may reach the
        // Boundary's width at most: a clip at 16 that is 8 wide ends at 24, inside a Boundary of
        // 40. The 0.01 allows for rounding in the written numbers.
        QVERIFY2(c[0].toDouble() >= 0 && c[1].toDouble() >= 0 && c[2].toDouble() > 0
                     && c[0].toDouble() + c[2].toDouble() <= b[2].toDouble() + 0.01
                     && c[1].toDouble() + c[3].toDouble() <= b[3].toDouble() + 0.01,
                 qPrintable(m.captured(0)));
    }
    QCOMPARE(clips, pages);

    // Opened again where it was left, on the last page.
    const QList<DocumentDetail*> opened = windowtest::openAndWait(m_window, {path});
    // The helper open is not used here, as it waits for page 0 to be drawn, and this file comes up
    // at its last page.
    QCOMPARE(opened.size(), 1);
    DocumentDetail* reopened = opened.first();
    QTRY_VERIFY_WITH_TIMEOUT(pageItem(reopened, pages - 1), testwait::kStateTimeout);
    checkSlices(reopened);
    // The manager still refers to the document it signed, which has been closed; it needs the
    // reopened one.
    SignatureManager::instance()->setDocument(reopened);
    QCOMPARE(reportsOf([] { SignatureManager::instance()->verify(false, -1); }), QStringList{kAllVerified});
}

// IDs written as "s001" and "s007" (the second signature's value broken): the seal right-clicked
// is the one verified and removed. Success shows the information icon, failure the warning.
void SealsInWindowTest::sealsAreReachedByTheirWrittenIds()
{
    const QString path = windowtest::copyFixture("ofd/Page5.ofd", QStringLiteral("ids.ofd"));
    QVERIFY(!path.isEmpty());
    {
        DocumentDetail* document = open(path);
        QVERIFY(document);
        // One seal on page 0 and one on page 1, written with the IDs 1 and 2. A password is queued
        // per signing, as each one asks for it.
        for (int i = 0; i < 2; ++i) {
            m_prompts.answer(kPassword);
            QVERIFY(reportsOf([&] {
                        SignatureManager::instance()->setDocument(document);
                        // The rectangle has no size; it tells the place and leaves the seal's
                        // extent to the signing.
                        SignatureManager::instance()->signAt(kSealId, pageItem(document, i), QRectF(100, 100, 0, 0));
                    }).isEmpty());
        }
        close(document);
    }
    QMap<QString, QByteArray> files = enginetest::zipEntries(bytesOf(path));
    // The signature list names the IDs, so they are changed here and not in the signatures' own
    // files.
    QByteArray& list = files[entryEndingWith(files, QStringLiteral("Signs/Signatures.xml"))];
    list.replace("ID=\"1\"", "ID=\"s001\"").replace("ID=\"2\"", "ID=\"s007\"");
    list.replace("<ofd:MaxSignId>2</ofd:MaxSignId>", "<ofd:MaxSignId>s007</ofd:MaxSignId>");
    // The folders count from 0 while the IDs started at 1, so Sign_1 belongs to the signature now
    // called "s007".
    QByteArray& second = files[entryEndingWith(files, QStringLiteral("Sign_1/SignedValue.dat"))];
    QVERIFY(!second.isEmpty());
    // An exclusive or with a value other than zero changes the byte whatever it was, and the
    // length of the file stays the same. In a value of 100 bytes this is the one at index 95.
    second[second.size() - 5] = char(second[second.size() - 5] ^ 0x5A);
    QVERIFY(testseals::writeAll(path, enginetest::zipArchive(files)));

    DocumentDetail* document = open(path);
    QVERIFY(document);
    const auto first = sealsOn(pageItem(document, 0)), other = sealsOn(pageItem(document, 1));
    QCOMPARE(first.size(), 1);
    QCOMPARE(other.size(), 1);
    QStringList reports;
    QObject receiver;
    connect(SignatureManager::instance(), &SignatureManager::reported, &receiver,
            [&reports](const QString& text) { reports << text; });
    BoxAnswerer answerer;
    // Builds the menu handler for an entry. The text is captured by copy, because the handler runs
    // after this call has returned.
    auto choose = [](const QString& entry) {
        return [entry](QMenu* menu) {
            if (QAction* action = menu ? pointertest::entryNamed(menu, entry) : nullptr)
                action->trigger();
        };
    };
    rightClickSeal(document, other.first(), choose(QStringLiteral("离线验证")), 1);
    // Waiting for the first report before the second click fixes the order, so reports[0] belongs
    // to the broken signature and reports[1] to the intact one.
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, testwait::kStateTimeout);
    // The ID appears as it stands in the file. Reading it as a number would give 7 or nothing at
    // all, and the wrong seal might be reached.
    QVERIFY2(reports[0].startsWith(QStringLiteral("签名 s007：")), qPrintable(reports[0]));
    rightClickSeal(document, first.first(), choose(QStringLiteral("离线验证")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, testwait::kStateTimeout);
    // The other signature was not checked now: its files are named as outside this one.
    QVERIFY2(reports[1].startsWith(QStringLiteral("离线验证成功，已签名的部分在签章后未进行修改\n以下部分不在签名范围内，"
                                                  "其修改未经验证：\n   Doc_0/Signs/Sign_1/Signature.xml\n   "
                                                  "Doc_0/Signs/Sign_1/SignedValue.dat\n")) &&
                 reports[1].contains(QStringLiteral("印章标识：seal1")),
             qPrintable(reports[1]));
    // The warning comes first because the broken signature was verified first.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.tipIcons(), (QStringList{"warningIcon", "informationIcon"}),
                              testwait::kStateTimeout);

    rightClickSeal(document, other.first(), choose(QStringLiteral("移除电子签章")), 1);
    // A signature that does not verify can still be removed, and the one on the other page has to
    // remain.
    QTRY_VERIFY_WITH_TIMEOUT(sealsOn(pageItem(document, 1)).isEmpty(), testwait::kStateTimeout);
    QCOMPARE(sealsOn(pageItem(document, 0)).size(), 1);
}

void SealsInWindowTest::deleteRemovesTheSelectedSeal_data()
{
    sealMenuOfSignedFile_data();
}

// A seal picked with the select tool goes with Delete, through the signature service, when the
// document allows signing; nothing is pushed on the undo stack.
void SealsInWindowTest::deleteRemovesTheSelectedSeal()
{
    QFETCH(bool, signingAllowed);
    DocumentDetail* document = openCopy("ofd/helloworld.ofd", QStringLiteral("delete-seal.ofd"));
    QVERIFY(document);
    const QRectF rect = signThroughDialog(document);
    QVERIFY(!rect.isEmpty());
    document->permission()->setSignaturable(signingAllowed);
    // Ends the placing tool, so that the click below selects the seal.
    m_window->exitEditState();
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = pageItem(document, 0);
    view->centerOn(page->mapToScene(rect.center()));
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), testwait::kStateTimeout);
    // Mapped after the centring, as the scrolling moves the page in the viewport.
    const QPoint at = view->mapFromScene(page->mapToScene(rect.center()));
    pointertest::mouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    pointertest::mouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // Guards the row with signing forbidden: without a selected seal, Delete would do nothing
    // there and the test would pass for the wrong reason.
    QVERIFY(!page->annotationLayerMissing() && page->annotationLayerItem()->hasSelection());
    QTest::keyClick(m_window, Qt::Key_Delete);
    if (signingAllowed) {
        QTRY_VERIFY_WITH_TIMEOUT(signIdsOn(page).isEmpty() && !hasSignatures(document), testwait::kStateTimeout);
        QVERIFY(document->needsSave());
    } else {
        // There is no event to wait for when nothing should happen, so pending events are handled
        // once and the seal must still be there.
        QCoreApplication::processEvents();
        QCOMPARE(signIdsOn(page).size(), 1);
        QVERIFY(!document->needsSave());
    }
    // Holds in both rows: the removal goes through the signature service and cannot be undone step
    // by step.
    QCOMPARE(document->undoStack()->count(), 0);
}

// A wrong seal password leaves the placing tool installed for another try; the right one signs
// and ends it.
// A seal that would make a signature the document holds fail (one covering the signature list,
// as other producers sign it) is placed only once the user agreed; cancelled, the file on disk
// stays as it was.
void SealsInWindowTest::counterSigningAsksFirst_data()
{
    // The value is the label of the button that is pressed in the warning, and it also decides
    // which outcome the test expects.
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancelled") << QStringLiteral("取消");
    QTest::newRow("signed anyway") << QStringLiteral("继续签章");
}

void SealsInWindowTest::counterSigningAsksFirst()
{
    QFETCH(QString, answer);
    const QString path = signedCopy(QStringLiteral("counter-signed.ofd"));
    QVERIFY(!path.isEmpty());
    QMap<QString, QByteArray> files = enginetest::zipEntries(bytesOf(path));
    const QString list = entryEndingWith(files, QStringLiteral("Signs/Signatures.xml"));
    QByteArray& signature = files[entryEndingWith(files, QStringLiteral("Sign_0/Signature.xml"))];
    // Adds a reference to the signature list together with its present digest. The next seal has
    // to enter itself in that list, which changes the digest and so breaks signature 1.
    signature.replace("</ofd:References>", "<ofd:Reference FileRef=\"/" + list.toUtf8() + "\"><ofd:CheckValue>" +
                                               sm3Of(files[list]).toBase64() + "</ofd:CheckValue></ofd:Reference></ofd:References>");
    QVERIFY(testseals::writeAll(path, enginetest::zipArchive(files)));
    // Read after the edit, so the cancelled row compares with the file as the window opened it.
    const QByteArray before = bytesOf(path);
    DocumentDetail* document = open(path);
    QVERIFY(document);
    PageGraphicsItem* page = pageItem(document, 0);
    QCOMPARE(signIdsOn(page).size(), 1);

    // Has to be in place before the signing, since the question appears inside that call and waits
    // for a button.
    windowtest::ButtonPresser<WarningMessageBox> answering(answer);
    m_prompts.answer(kPassword);
    SignatureManager::instance()->setDocument(document);
    const QStringList reports =
        reportsOf([&] { SignatureManager::instance()->signAt(kSealId, page, QRectF(300, 300, 0, 0)); });
    const QStringList asked = answering.texts();
    // Exactly one question is expected, and it must name the signature that would fail.
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(QStringLiteral("签名 1")) && asked.first().contains(QStringLiteral("验证失败")),
             qPrintable(asked.first()));
    if (answer == QStringLiteral("取消")) {
        // Cancelling is the user's choice and not an error, so nothing is reported either.
        QCOMPARE(reports, QStringList());
        QCOMPARE(signIdsOn(page).size(), 1);
        QCOMPARE(bytesOf(path), before);
        QVERIFY(!document->needsSave());
    } else {
        // Both seals are on the page afterwards: the old one is kept although its signature no
        // longer holds.
        QTRY_COMPARE_WITH_TIMEOUT(signIdsOn(page).size(), 2, testwait::kStateTimeout);
        QVERIFY(bytesOf(path) != before);
    }
}

void SealsInWindowTest::signingOneBodyAsksAboutTheOther_data()
{
    QTest::addColumn<QString>("signedBody"); // signed beforehand
    QTest::addColumn<QString>("signing");    // signed now, in its own tab unless the first
    QTest::addColumn<QString>("answer");
    // The rows cover both directions, since the body opened with the file and the one opened in
    // its own tab reach the signing by different ways.
    QTest::newRow("second body signed, first signs, cancelled") << "Doc_1" << "Doc_0" << QStringLiteral("取消");
    QTest::newRow("second body signed, first signs anyway") << "Doc_1" << "Doc_0" << QStringLiteral("继续签章");
    QTest::newRow("first body signed, second signs, cancelled") << "Doc_0" << "Doc_1" << QStringLiteral("取消");
    QTest::newRow("first body signed, second signs anyway") << "Doc_0" << "Doc_1" << QStringLiteral("继续签章");
}

// Signing one body of a package changes OFD.xml (it names the body's new signature list), which
// the other body's seal covers: the user is asked first. Cancelled, the file keeps its bytes;
// signed anyway, the other seal fails as the question said and the new one holds.
void SealsInWindowTest::signingOneBodyAsksAboutTheOther()
{
    QFETCH(QString, signedBody);
    QFETCH(QString, signing);
    QFETCH(QString, answer);
    const QString path = twoBodyCopy(QStringLiteral("two-bodies.ofd"), signedBody);
    QVERIFY(!path.isEmpty());
    // An empty verdict means that the signature verifies. This has to hold at the start, or a
    // failure at the end would not be the work of the second seal.
    QCOMPARE(bodyVerdict(path, signedBody), QString());
    const QByteArray before = bytesOf(path);
    DocumentDetail* document = open(path);
    QVERIFY(document);
    // The file opens with Doc_0. For Doc_1 its own tab is opened, and from here on document stands
    // for that tab's document.
    if (signing != QStringLiteral("Doc_0")) {
        m_window->openDocumentBody(document, DocumentNames::bodyNamed(document->pdfDocument().get(), signing));
        document = m_window->activeDocument();
        QVERIFY(document);
        // The new tab has a document of its own that did not go through the helper open, so the
        // prompts and the wait for its first page are repeated for it.
        document->setPrompts(&m_prompts);
        QTRY_VERIFY_WITH_TIMEOUT(pageItem(document, 0) && pageItem(document, 0)->isImageReady(),
                                 testwait::kStateTimeout);
    }
    PageGraphicsItem* page = pageItem(document, 0);
    QVERIFY(signIdsOn(page).isEmpty());

    windowtest::ButtonPresser<WarningMessageBox> answering(answer);
    m_prompts.answer(kPassword);
    SignatureManager::instance()->setDocument(document);
    const QStringList reports =
        reportsOf([&] { SignatureManager::instance()->signAt(kSealId, page, QRectF(200, 200, 0, 0)); });
    const QStringList asked = answering.texts();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(QStringLiteral("签名 1")) && asked.first().contains(QStringLiteral("验证失败")),
             qPrintable(asked.first()));
    // Checked before the rows part: neither the cancelled nor the completed signing may report an
    // error.
    QCOMPARE(reports, QStringList());
    if (answer == QStringLiteral("取消")) {
        QVERIFY(signIdsOn(page).isEmpty());
        QCOMPARE(bytesOf(path), before);
        QVERIFY(!document->needsSave());
        return;
    }
    QCOMPARE(signIdsOn(page).size(), 1);
    QCOMPARE(bodyVerdict(path, signing), QString());
    // The exact reason matters: the older seal fails because of OFD.xml and nothing else in the
    // package.
    QCOMPARE(bodyVerdict(path, signedBody), QStringLiteral("签名 1：引用 /OFD.xml 的校验值不符，文件在签章后被修改"));
}

void SealsInWindowTest::sealThatDoesNotVerifyIsTakenBack_data()
{
    QTest::addColumn<bool>("crossPage");
    QTest::newRow("seal at a place") << false;
    QTest::newRow("riding seal") << true;
}

// What the save after signing wrote is opened again and the new seal verified before it takes
// the file's place: a seal that does not verify there (its value spoilt in the written file)
// fails the signing with the engine's reason; the file keeps its bytes, and the document is as
// it was, without the seal and unmodified, so that signing again succeeds.
void SealsInWindowTest::sealThatDoesNotVerifyIsTakenBack()
{
    QFETCH(bool, crossPage);
    DocumentDetail* document = openCopy("ofd/Page5.ofd", QStringLiteral("spoilt.ofd"));
    QVERIFY(document);
    const QString path = document->filePath();
    const QByteArray before = bytesOf(path);
    SignatureManager* manager = SignatureManager::instance();
    manager->setDocument(document);
    // Used twice with the same steps, so that the first run differs from the second by the spoilt
    // value alone. The password is queued anew for each run.
    auto sign = [&] {
        m_prompts.answer(kPassword);
        return reportsOf([&] {
            if (crossPage)
                manager->signCrossPageSeal(kSealId, QRectF());
            else
                manager->signAt(kSealId, pageItem(document, 0), QRectF(100, 100, 0, 0));
        });
    };
    QStringList reports;
    {
        // Spoils signature values for as long as it lives. The block ends before the second
        // signing, which therefore writes an intact value.
        SpoiltSignedValues spoilt;
        reports = sign();
    }
    QCOMPARE(reports.size(), 1);
    // The beginning and the end of the message are fixed; the engine's own reason stands between
    // them and is not compared.
    QVERIFY2(reports.first().startsWith(QStringLiteral("签章后的文件未能通过验证：签名 1：")) &&
                 reports.first().endsWith(QStringLiteral("，签章失败，文件未被修改")),
             qPrintable(reports.first()));
    QCOMPARE(bytesOf(path), before);
    QVERIFY(!hasSignatures(document));
    // Goes on until there is no further page item. A riding seal touches several pages, so looking
    // at page 0 would not be enough.
    for (int i = 0; pageItem(document, i); ++i)
        QVERIFY(signIdsOn(pageItem(document, i)).isEmpty());
    QVERIFY(!document->needsSave());

    // Succeeds only if the failed attempt left nothing behind in the open document that gets in
    // the way of a new signature.
    QCOMPARE(sign(), QStringList());
    QVERIFY(bytesOf(path) != before);
    QCOMPARE(bodyVerdict(path, QStringLiteral("Doc_0")), QString());
}

void SealsInWindowTest::wrongPasswordKeepsThePlacingTool()
{
    DocumentDetail* document = openCopy("ofd/helloworld.ofd", QStringLiteral("wrong-password.ofd"));
    QVERIFY(document);
    // Without the last argument the dialog leaves the placing tool installed, and the seal is put
    // where the user clicks.
    applyFirstSeal(m_window, document);
    // Holding a shared pointer keeps the tool alive, so the comparison below cannot be fooled by a
    // new tool at the same address.
    const auto tool = document->cursorHandler().objectCast<SignatureCursorHandler>();
    QVERIFY(tool);
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = pageItem(document, 0);
    const QPoint at = view->mapFromScene(page->mapToScene(page->boundingRect().center()));
    // A whole click with the move that leads up to it, as a real mouse would send it. Both tries
    // use the same point.
    auto place = [&] {
        pointertest::mouse(view->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        pointertest::mouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        pointertest::mouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    };
    m_prompts.answer(QStringLiteral("not-the-password"));
    QCOMPARE(reportsOf(place), QStringList{QStringLiteral("印章密码错误")});
    // The very same object must still be installed, not a fresh tool of the same kind.
    QCOMPARE(document->cursorHandler().data(), tool.data());
    QVERIFY(!hasSignatures(document));

    m_prompts.answer(kPassword);
    QVERIFY(reportsOf(place).isEmpty());
    QVERIFY(hasSignatures(document));
    // After a successful signing the document is back at the select tool without any call from the
    // test.
    QVERIFY(qobject_cast<SelectModeCursorHandler*>(document->cursorHandler().data()));
}

void SealsInWindowTest::sealClickedNearAnEdgeLiesInsideThePage_data()
{
    // Where on the page the click lands, as fractions of its width and height.
    QTest::addColumn<QPointF>("at");
    // On a page 600 units wide 0.01 lies 6 units from the edge, while a seal of 40 mm reaches
    // about 57 units to either side of its middle. Placed around the click it would stick out.
    QTest::newRow("left edge") << QPointF(0.01, 0.5);
    QTest::newRow("right edge") << QPointF(0.99, 0.5);
    QTest::newRow("top edge") << QPointF(0.5, 0.01);
    QTest::newRow("bottom right corner") << QPointF(0.99, 0.99);
}

void SealsInWindowTest::sealClickedNearAnEdgeLiesInsideThePage()
{
    QFETCH(QPointF, at);
    DocumentDetail* document = openCopy("ofd/helloworld.ofd", QStringLiteral("edge.ofd"));
    QVERIFY(document);
    applyFirstSeal(m_window, document);
    QVERIFY(document->cursorHandler().objectCast<SignatureCursorHandler>());
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = pageItem(document, 0);
    const QRectF box = page->boundingRect();
    // The fractions are applied to the item's own rectangle, whose corner need not be at 0, 0.
    const QPointF onPage(box.left() + at.x() * box.width(), box.top() + at.y() * box.height());
    view->centerOn(page->mapToScene(onPage));
    const QPoint point = view->mapFromScene(page->mapToScene(onPage));
    // A view cannot centre on a point at the very edge of its scene, so the test makes sure the
    // click will land on the viewport.
    QVERIFY(view->viewport()->rect().contains(point));
    m_prompts.answer(kPassword);
    QVERIFY(reportsOf([&] {
                pointertest::mouse(view->viewport(), QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
                pointertest::mouse(view->viewport(), QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
                pointertest::mouse(view->viewport(), QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
            }).isEmpty());
    const auto seals = sealsOn(page);
    QCOMPARE(seals.size(), 1);
    const QRectF seal = sealRect(page, seals.first());
    // One unit of slack on each side takes up rounding; the message gives the numbers when the
    // seal still lies outside.
    QVERIFY2(box.adjusted(-1, -1, 1, 1).contains(seal),
             qPrintable(QStringLiteral("seal %1,%2 %3x%4 on a page of %5x%6")
                            .arg(seal.x()).arg(seal.y()).arg(seal.width()).arg(seal.height())
                            .arg(box.width()).arg(box.height())));
}

// 100 references to each of two 128 MB parts: the verification runs on the worker while the
// window takes its events, shows its progress dialog, is cancelled from it with nothing
// reported, and, let to run, comes to its verdict.
void SealsInWindowTest::longVerificationLeavesTheWindowUsable()
{
    const QString path = signedCopy(QStringLiteral("bomb.ofd"));
    QVERIFY(!path.isEmpty());
    QMap<QString, QByteArray> files = enginetest::zipEntries(bytesOf(path));
    QList<enginetest::ZipItem> big;
    {
        // 128 << 20 is 134217728 bytes. A single repeated letter packs very small, so the file
        // stays short although the verification has much to hash. The block frees the large buffer
        // before the document is opened.
        const QByteArray part(128 << 20, 'z');
        // Packed and hashed once, as both parts have the same content.
        const QByteArray packed = enginetest::deflate(part), digest = sm3Of(part).toBase64();
        QByteArray refs;
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("Doc_0/Res/big_%1.bin").arg(i);
            // The part goes in already packed, so its checksum and length are given for the
            // unpacked bytes.
            big << enginetest::ZipItem{name, packed, true, enginetest::crc32(part), quint32(part.size())};
            // A hundred references to each of two parts make 200 times 128 MB, about 25 GB if each
            // reference is hashed by itself.
            refs += ("<ofd:Reference FileRef=\"/" + name.toLatin1() + "\"><ofd:CheckValue>" + digest
                     + "</ofd:CheckValue></ofd:Reference>").repeated(100);
        }
        // The references go in before the closing tag, so the one made by the signing stays in
        // place before them.
        files[entryEndingWith(files, QStringLiteral("Sign_0/Signature.xml"))].replace("</ofd:References>",
                                                                                     refs + "</ofd:References>");
    }
    QList<enginetest::ZipItem> items;
    // The remaining entries are stored unpacked, with the checksum and length of the bytes as they
    // are.
    for (auto it = files.begin(); it != files.end(); ++it)
        items << enginetest::ZipItem{it.key(), it.value(), false, enginetest::crc32(it.value()),
                                     quint32(it.value().size())};
    QVERIFY(testseals::writeAll(path, enginetest::zipOfItems(items + big)));

    DocumentDetail* document = open(path);
    QVERIFY(document);
    SignatureManager* manager = SignatureManager::instance();
    manager->setDocument(document);
    bool tickedWhileVerifying = false;
    QTimer idle;
    // A timer with interval 0 fires whenever the event loop has nothing else to do. If it ticks
    // while the manager is verifying, the window's thread was not held up; the flag keeps that
    // once seen.
    idle.setInterval(0);
    connect(&idle, &QTimer::timeout, [&] { tickedWhileVerifying |= manager->isVerifying(); });
    idle.start();
    QStringList reports;
    QObject receiver;
    connect(manager, &SignatureManager::reported, &receiver, [&reports](const QString& text) { reports << text; });
    BoxAnswerer answerer;

    manager->verify(false, -1);
    // The verification and its dialog come into being at different moments, so both are tested for
    // null before the dialog is asked whether it is visible.
    QTRY_VERIFY_WITH_TIMEOUT(manager->verification() && manager->verification()->progressDialog()
                                 && manager->verification()->progressDialog()->isVisible(),
                             testwait::kStateTimeout);
    QVERIFY(tickedWhileVerifying);
    manager->verification()->progressDialog()->findChild<QToolButton*>(QStringLiteral("cancelBtn"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isVerifying(), testwait::kStateTimeout);
    // A cancelled verification has no verdict, and the empty list also makes sure that the report
    // awaited below comes from the second run.
    QVERIFY(reports.isEmpty());

    // Starting again on the same document shows that cancelling left the manager ready for work.
    manager->verify(false, -1);
    // This run goes through the whole amount of data, so it gets two minutes and not the usual
    // time limit.
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 120000);
    QVERIFY2(reports[0].startsWith(QStringLiteral("签名 1：")) && reports[0].contains(QStringLiteral("在签章后被修改")),
             qPrintable(reports[0]));
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    // The program doubles as the child of freshVerification. This is decided before the test
    // object exists, so no window or seal is made in the child.
    if (argc == 4 && QByteArray(argv[1]) == "--verify")
        return verifyInThisProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    SealsInWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
// Packages as other tools zip them: the page named in GBK without the UTF-8 flag, or an attachment
// named by 80 CJK characters. Sealed as opened or after 另存为, the seal stays, the written file
// names every entry so that readers of names without the flag (cp437) read them alike, and a
// fresh process verifies it.
void SealsInWindowTest::packageZippedElsewhereIsSealed_data()
{
    // Without gbk the package gets the attachment with the long name instead of the renamed page.
    QTest::addColumn<bool>("gbk");
    QTest::addColumn<bool>("saveAsFirst");
    QTest::newRow("page named in GBK, sealed as opened") << true << false;
    QTest::newRow("page named in GBK, sealed after 另存为") << true << true;
    QTest::newRow("attachment named by 80 CJK characters") << false << false;
}

void SealsInWindowTest::packageZippedElsewhereIsSealed()
{
    QFETCH(bool, gbk);
    QFETCH(bool, saveAsFirst);
    QString path = windowtest::copyFixture("ofd/helloworld.ofd", QStringLiteral("zipped.ofd"));
    QVERIFY(!path.isEmpty());
    QMap<QString, QByteArray> files = enginetest::zipEntries(bytesOf(path));
    const QString page = QStringLiteral("Doc_0/Pages/第1页/Content.xml");
    QString attachment;
    // Steps of 41 from 0x4E00 give 80 different characters, the last being 0x4E00 + 41 * 79 =
    // 0x5AA7. At 3 bytes each in UTF-8 the name takes 240 bytes before its ending.
    for (int i = 0; i < 80; ++i)
        attachment += QChar(0x4E00 + 41 * i);
    attachment = QStringLiteral("Doc_0/Attachs/") + attachment + QStringLiteral(".txt");
    if (gbk) {
        // Document.xml gives locations relative to its own folder, so the 6 characters of "Doc_0/"
        // are dropped.
        files["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", page.mid(6).toUtf8());
        // Moves the content to its new name; left under the old one too, the page would be in the
        // package twice.
        files[page] = files.take(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"));
    } else {
        files["Doc_0/Document.xml"].replace("</ofd:Document>",
                                            "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments></ofd:Document>");
        // The list of attachments lies in Doc_0/Attachs/, and mid(14) cuts exactly that prefix
        // from the path.
        files["Doc_0/Attachs/Attachments.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Attachments "
            "xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Attachment ID=\"30\" Name=\"附件\" Format=\"txt\"><ofd:FileLoc>" +
            attachment.mid(14).toUtf8() + "</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files[attachment] = "附件的内容";
    }
    QList<enginetest::ZipItem> items;
    for (auto it = files.begin(); it != files.end(); ++it) {
        enginetest::ZipItem item{it.key(), it.value(), false, enginetest::crc32(it.value()), quint32(it.value().size())};
        if (gbk && it.key() == page) {
            // This one entry gets its name as GBK bytes, with the flags cleared so that nothing
            // marks it as UTF-8. The XML still names the page in UTF-8, and opening the file has
            // to bring the two together.
            item.rawName = QTextCodec::codecForName("GBK")->fromUnicode(page);
            item.flags = 0;
        }
        items << item;
    }
    QVERIFY(testseals::writeAll(path, enginetest::zipOfItems(items)));
    DocumentDetail* document = open(path);
    QVERIFY(document);
    if (saveAsFirst) {
        const QString target = QDir::current().absoluteFilePath(QStringLiteral("zipped-saved.ofd"));
        // Stands in for the file dialog, which would wait for a user. It is taken out again once
        // the save is done, so later questions are not answered with this target.
        SaveTargetChooser::setAsker([target](const QString&, const QString&, const QString&, QString*) { return target; });
        // Attached before the save starts, so that its end cannot be missed.
        QSignalSpy finished(document, &DocumentDetail::savingFinished);
        m_window->saveAs();
        QVERIFY(QTest::qWaitFor([&finished] { return finished.count() == 1; }, testwait::kStateTimeout));
        SaveTargetChooser::setAsker({});
        QCOMPARE(document->filePath(), target);
        // Saving under a new name can have the page drawn again; the seal dialog and its click
        // need it ready.
        QTRY_VERIFY_WITH_TIMEOUT(pageItem(document, 0) && pageItem(document, 0)->isImageReady(), testwait::kStateTimeout);
        QVERIFY(!document->needsSave());
        // From here on the new file is the one that is sealed, read and verified.
        path = target;
    }
    QVERIFY(!signThroughDialog(document).isEmpty());
    QVERIFY(!document->needsSave());
    close(document);
    const std::string written = bytesOf(path).toStdString();
    const ziporacle::Reading asCp437 = ziporacle::lastEndReading(written);
    // Looks for the renamed page or the long attachment under its proper name, read by a test
    // reader that is independent of the program's own.
    QVERIFY(asCp437.count((gbk ? page : attachment).toStdString()));
    QCOMPARE(freshVerification(path, QString()), kAllVerified);
}

#include "tst_xvfb_sealsinwindow.moc"
