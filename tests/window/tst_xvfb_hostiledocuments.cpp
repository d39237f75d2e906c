// Hostile documents in the window: each opens (or is refused with the format message) while
// the window keeps answering, and Ctrl+W closes its tab.
#include "WindowTestSupport.h"

#include "app/Application.h"
#include "window/MainWindow.h"

#include <QtTest>

using namespace windowtest;

namespace {

QString hostileCopy(const QString& name)
{
    const QString target = QDir::current().absoluteFilePath(name);
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(LEXVANE_TEST_DATA_DIR "/fuzz/") + name, target))
        return QString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

} // namespace

class HostileDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensAndStaysResponsive_data();
    void opensAndStaysResponsive();
    void countNoTreeBacksIsRefused();

private:
    void activate();

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
};

void HostileDocumentsTest::initTestCase()
{
    m_worker.start();
    m_window = new MainWindow(nullptr);
    m_window->resize(1200, 900);
    m_window->show();
    activate();
}

void HostileDocumentsTest::cleanupTestCase()
{
    BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_worker.stop();
}

void HostileDocumentsTest::activate()
{
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void HostileDocumentsTest::opensAndStaysResponsive_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pages");
    QTest::newRow("PDF claiming 2147483647 pages") << "pdf-claims-2147483647-pages.pdf" << 1;
    QTest::newRow("PDF forms fanning out") << "pdf-forms-fan-out.pdf" << 1;
    QTest::newRow("OFD unit drawing itself twice") << "ofd-composite-draws-itself-twice.ofd" << 1;
    QTest::newRow("OFD units fanning out") << "ofd-composite-fan-out.ofd" << 1;
    QTest::newRow("OFD undeclared font") << "ofd-undeclared-font.ofd" << 1;
    QTest::newRow("OFD with 4000 bodies") << "ofd-docbody-4000.ofd" << 1;
}

void HostileDocumentsTest::opensAndStaysResponsive()
{
    QFETCH(QString, file);
    QFETCH(int, pages);
    const QString path = hostileCopy(file);
    QVERIFY(!path.isEmpty());
    const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
    QCOMPARE(documents.size(), 1);
    QCOMPARE(documents.first()->pageCount(), pages);
    // The page is drawn on the worker; the window's own events keep coming meanwhile.
    bool fired = false;
    QTimer::singleShot(0, m_window, [&fired] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
    activate();
    QTest::keyClick(m_window, Qt::Key_W, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->documentCount(), 0, 20000);
}

void HostileDocumentsTest::countNoTreeBacksIsRefused()
{
    const QString path = hostileCopy(QStringLiteral("pdf-no-page-claims-1000.pdf"));
    BoxAnswerer answerer;
    m_window->openDocuments({path});
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.tips().isEmpty(), 20000);
    QVERIFY2(answerer.tips().first().contains(QStringLiteral("\n文件已损坏或不是PDF/OFD文件")), qPrintable(answerer.tips().first()));
    QCOMPARE(m_window->documentCount(), 0);
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    HostileDocumentsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_hostiledocuments.moc"
