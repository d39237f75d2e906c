// Seals in a real window: the select tool's seal menu on a signed file, what a removed seal and
// a seal turned into an image leave on the drawn page, and signatures that verify in a fresh
// process, also for a package encrypted with an open password and after that password changed.
#include "../document/OpenTestSupport.h"
#include "../tools/PointerTestSupport.h"
#include "SealTestSupport.h"
#include "TestSeals.h"

#include "app/Application.h"
#include "document/DocumentPermission.h"
#include "document/PageTransform.h"
#include "protection/SecuritySettingDialog.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/StyledControls.h"
#include "widgets/TextInputDialog.h"
#include "window/MainWindow.h"

#include <QCheckBox>
#include <QProcess>
#include <QtTest>

using namespace nsKestrum;
using namespace sealtest;
using windowtest::BoxAnswerer;

namespace {

DocumentGraphicsView* viewOf(DocumentDetail* document)
{
    return qobject_cast<DocumentGraphicsView*>(document->view());
}

// The seal's place in its page item's coordinates.
QRectF sealRect(PageGraphicsItem* page, const PdfAutoPtr<IPDFPageAnnot>& seal)
{
    const PdfAutoPtr<IPDFAnnot> annot(seal ? seal->GetAnnot() : nullptr);
    const PdfAutoPtr<IPDFAP> ap(annot ? annot->GetTypedAP() : nullptr);
    const QSharedPointer<PageTransform> transform = page->pageContext();
    return ap && transform ? transform->mapPdfRectFromPage(ap->GetRect()).normalized() : QRectF();
}

QRect inViewport(DocumentGraphicsView* view, PageGraphicsItem* page, const QRectF& rect)
{
    return view->mapFromScene(page->mapToScene(rect)).boundingRect();
}

// Pixels of the seal's red drawn in the view's area.
int redPixels(DocumentGraphicsView* view, const QRect& area)
{
    const QImage image = view->viewport()->grab(area).toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
                ++red;
        }
    }
    return red;
}

QString entryState(QMenu* menu, const QString& text)
{
    QAction* action = pointertest::entryNamed(menu, text);
    return action ? (action->isEnabled() ? text : text + QStringLiteral("(off)")) : text + QStringLiteral("(none)");
}

// Answers the window's password question with the password.
class PasswordTyper : public QObject {
public:
    explicit PasswordTyper(QString password) : m_password(std::move(password))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* prompt = qobject_cast<TextInputDialog*>(widget);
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
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--verify"), path, password});
    if (!child.waitForFinished(120000))
        return QStringLiteral("timeout");
    // The report is the last line, hex-coded; the log writes to the same stream.
    const QByteArray last = child.readAllStandardOutput().trimmed().split('\n').last();
    return QString::fromUtf8(QByteArray::fromHex(last));
}

int verifyInThisProcess(const QString& path, const QString& password)
{
    SealPrompts prompts;
    if (!password.isEmpty())
        prompts.answer(password);
    DocumentPrompts::setFallback(&prompts);
    windowtest::WorkerThread worker;
    worker.start();
    QString report = QStringLiteral("not opened");
    {
        std::unique_ptr<DocumentDetail> document = opentest::openAndWait(path);
        if (document) {
            SignatureManager::instance()->setDocument(document.get());
            report = reportsOf([] { SignatureManager::instance()->verify(false, -1); }).join(QLatin1Char('|'));
            SignatureManager::instance()->setDocument(nullptr);
        }
    }
    QTextStream(stdout) << '\n' << report.toUtf8().toHex() << Qt::flush;
    worker.stop();
    DocumentPrompts::setFallback(nullptr);
    return 0;
}

} // namespace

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
    void signatureVerifiesInAFreshProcess_data();
    void signatureVerifiesInAFreshProcess();

private:
    DocumentDetail* open(const QString& path);
    DocumentDetail* openCopy(const char* fixture, const QString& name);
    void close(DocumentDetail* document);
    // Signs page 0 through the seal dialog and its tool; the seal's place in the page item.
    QRectF signThroughDialog(DocumentDetail* document);
    void setOpenPassword(DocumentDetail* document, const QString& password);
    // Right-clicks the middle of the seal with the select tool; `inside` runs on the menu.
    void rightClickSeal(DocumentDetail* document, const PdfAutoPtr<IPDFPageAnnot>& seal,
                        const std::function<void(QMenu*)>& inside);

    windowtest::WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    SealPrompts m_prompts;
    testseals::TestSeal m_seal;
};

void SealsInWindowTest::initTestCase()
{
    m_worker.start();
    m_seal = testseals::makeSeal(DocumentDetail::sealStoreFolder(), QDir::current().absoluteFilePath("keys"), kSealId,
                                 kPassword);
    QVERIFY2(m_seal.ok(), qPrintable(m_seal.error));
    m_window = new MainWindow(nullptr);
    m_window->resize(1400, 900);
    m_window->show();
    m_window->showMainWidget();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void SealsInWindowTest::cleanupTestCase()
{
    {
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
        m_window->closeAllDocuments();
    }
    delete m_window;
    m_worker.stop();
}

void SealsInWindowTest::cleanup()
{
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
    m_window->closeAllDocuments();
}

DocumentDetail* SealsInWindowTest::open(const QString& path)
{
    const QList<DocumentDetail*> opened = windowtest::openAndWait(m_window, {path});
    if (opened.size() != 1 || !opened.first())
        return nullptr;
    DocumentDetail* document = opened.first();
    document->setPrompts(&m_prompts);
    const bool ready = QTest::qWaitFor(
        [document] {
            PageGraphicsItem* page = pageItem(document, 0);
            return page && page->isImageReady();
        },
        20000);
    return ready ? document : nullptr;
}

DocumentDetail* SealsInWindowTest::openCopy(const char* fixture, const QString& name)
{
    const QString path = windowtest::copyFixture(fixture, name);
    return path.isEmpty() ? nullptr : open(path);
}

void SealsInWindowTest::close(DocumentDetail* document)
{
    BoxAnswerer answerer({QStringLiteral("reject")});
    QVERIFY(m_window->confirmCloseDocument(document));
    QVERIFY(m_window->removeDocument(document));
}

QRectF SealsInWindowTest::signThroughDialog(DocumentDetail* document)
{
    PageGraphicsItem* page = pageItem(document, 0);
    if (!page)
        return {};
    m_prompts.answer(kPassword);
    bool placed = false;
    const QStringList reports =
        reportsOf([&] { placed = placeThroughDialog(m_window, document, page, QPointF(150, 150)); });
    if (!placed || !reports.isEmpty()) {
        qWarning() << "not signed:" << reports;
        return {};
    }
    const auto seals = sealsOn(page);
    return seals.size() == 1 ? sealRect(page, seals.first()) : QRectF();
}

void SealsInWindowTest::setOpenPassword(DocumentDetail* document, const QString& password)
{
    SecuritySettingDialog dialog(document, nullptr);
    dialog.initUI();
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("打开密码"))
            box->setChecked(true);
    dialog.findChild<LineEdit*>(QStringLiteral("userPasswordEdit_"))->setText(password);
    dialog.findChild<QToolButton*>(QStringLiteral("applyBtn"))->click();
    QVERIFY(document->isModified());
    document->save(false);
    QTRY_VERIFY_WITH_TIMEOUT(!document->isModified(), 20000);
}

void SealsInWindowTest::rightClickSeal(DocumentDetail* document, const PdfAutoPtr<IPDFPageAnnot>& seal,
                                       const std::function<void(QMenu*)>& inside)
{
    DocumentGraphicsView* view = viewOf(document);
    PageGraphicsItem* page = pageItem(document, 0);
    // Leaves the placing tool, as Esc does.
    m_window->exitEditState();
    QVERIFY(qobject_cast<SelectModeCursorHandler*>(document->cursorHandler().data()));
    const QRectF rect = sealRect(page, seal);
    QVERIFY(!rect.isEmpty());
    view->centerOn(page->mapToScene(rect.center()));
    // Hits are tested on a drawn page.
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), 20000);
    pointertest::rightClick(view, view->mapFromScene(page->mapToScene(rect.center())), inside);
}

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
    document->permission()->setSignaturable(signingAllowed);
    const auto seals = sealsOn(pageItem(document, 0));
    QVERIFY(!seals.isEmpty());
    QStringList entries;
    QStringList reports;
    {
        QObject receiver;
        connect(SignatureManager::instance(), &SignatureManager::reported, &receiver,
                [&reports](const QString& text) { reports << text; });
        BoxAnswerer answerer;
        rightClickSeal(document, seals.first(), [&entries](QMenu* menu) {
            if (!menu)
                return;
            for (const QString& text : {QStringLiteral("在线验证"), QStringLiteral("离线验证"),
                                        QStringLiteral("移除电子签章"), QStringLiteral("转换为图像")})
                entries << entryState(menu, text);
            if (QAction* verify = pointertest::entryNamed(menu, QStringLiteral("离线验证")))
                verify->trigger();
        });
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 20000);
    }
    const QString off = signingAllowed ? QString() : QStringLiteral("(off)");
    QCOMPARE(entries, (QStringList{QStringLiteral("在线验证(off)"), QStringLiteral("离线验证"),
                                   QStringLiteral("移除电子签章") + off, QStringLiteral("转换为图像") + off}));
    // That seal's own report: it passes the references and its signature value.
    qInfo().noquote() << "seal verdict:" << reports.first();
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
    const QRect area = inViewport(view, page, rect);
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady() && redPixels(view, area) > area.width() * 2, 20000);

    const QList<int> ids = signIdsOn(page);
    QCOMPARE(ids.size(), 1);
    SignatureManager::instance()->removeSignature(page, ids.first());
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady() && redPixels(view, area) == 0, 20000);
    // Drawn again later, it stays away.
    page->clearCache();
    page->update();
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), 20000);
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
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady(), 20000);
    const QRectF rect = sealRect(page, seals.first());
    DocumentGraphicsView* view = viewOf(document);
    const QRect area = inViewport(view, page, rect);
    const QRect around = area.adjusted(-area.width() / 2, -area.height() / 2, area.width() / 2, area.height() / 2);
    const int sealRed = redPixels(view, around);
    QVERIFY(sealRed > area.width() * 2);
    bool chosen = false;
    rightClickSeal(document, seals.first(), [&chosen](QMenu* menu) {
        QAction* entry = menu ? pointertest::entryNamed(menu, QStringLiteral("转换为图像")) : nullptr;
        if (entry && entry->isEnabled()) {
            chosen = true;
            entry->trigger();
        }
    });
    QVERIFY(chosen);
    // The signature is gone; its picture stays on the page as page content, in the seal's
    // place and size: about as much red around it as the seal had.
    QTRY_VERIFY_WITH_TIMEOUT(signIdsOn(page).isEmpty() && !hasSignatures(document), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(page->isImageReady() && redPixels(view, inViewport(view, page, rect)) > area.width() * 2,
                             20000);
    // The view may have moved the page since: the same page area, where it is now.
    const QRect areaNow = inViewport(view, page, rect);
    const int imageRed =
        redPixels(view, areaNow.adjusted(-area.width() / 2, -area.height() / 2, area.width() / 2, area.height() / 2));
    QVERIFY2(imageRed > sealRed * 0.8 && imageRed < sealRed * 1.25,
             qPrintable(QStringLiteral("%1 red pixels, the seal had %2").arg(imageRed).arg(sealRed)));
    QVERIFY(document->needsSave());
    const QStringList reports = reportsOf([] { SignatureManager::instance()->verify(false, -1); });
    QCOMPARE(reports, QStringList{QStringLiteral("当前文档没有电子签章")});
}

void SealsInWindowTest::signatureVerifiesInAFreshProcess_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("changedTo");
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
    if (!password.isEmpty()) {
        DocumentDetail* document = open(path);
        QVERIFY(document);
        setOpenPassword(document, password);
        close(document);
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
    QVERIFY(!document->needsSave());
    if (!changedTo.isEmpty())
        setOpenPassword(document, changedTo);
    close(document);

    const QString current = changedTo.isEmpty() ? password : changedTo;
    QCOMPARE(freshVerification(path, current), kAllVerified);
    if (!changedTo.isEmpty())
        QCOMPARE(freshVerification(path, password), QStringLiteral("not opened"));
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--verify")
        return verifyInThisProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    SealsInWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_xvfb_sealsinwindow.moc"
