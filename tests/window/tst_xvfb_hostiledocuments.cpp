// Hostile documents in the window: each opens (or is refused with the format message) while
// the window keeps answering, and Ctrl+W closes its tab.
#include "WindowTestSupport.h"
#include "../engine/OfdTestSupport.h"

#include "app/AppPreference.h"
#include "app/Application.h"
#include "document/SaveTargetChooser.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "window/MainWindow.h"

#include <QTextCodec>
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

// A small OFD package with a part of empty elements that parses to more than one operation may
// (some 340 MB): the page itself (after its square, or before it), or the document's root part.
QString pastABound(const QString& part)
{
    QMap<QString, QByteArray> files = enginetest::ofdFiles(enginetest::squareAt(10, 10));
    const QByteArray padding = QByteArray("<a/>").repeated(5 << 20);
    if (part == QLatin1String("page"))
        files["Doc_0/Pages/Page_0/Content.xml"].replace("</ofd:Layer>", padding + "</ofd:Layer>");
    else if (part == QLatin1String("blank page"))
        files["Doc_0/Pages/Page_0/Content.xml"].replace("<ofd:Layer ID=\"3\">", "<ofd:Layer ID=\"3\">" + padding);
    else
        files["Doc_0/Document.xml"].replace("</ofd:CommonData>", padding + "</ofd:CommonData>");
    const QString path = QDir::current().absoluteFilePath(part + QStringLiteral("-past-a-bound.ofd"));
    QFile file(path);
    const QSet<QString> deflated{QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), QStringLiteral("Doc_0/Document.xml")};
    if (!file.open(QIODevice::WriteOnly) || file.write(enginetest::zipArchive(files, deflated)) <= 0)
        return QString();
    return path;
}

// A one-page OFD package whose page shows a picture two entries give without the UTF-8 flag,
// one in GBK and one in UTF-8: which one the page means is not known.
QString twinnedPicture()
{
    using enginetest::ZipItem;
    QMap<QString, QByteArray> files = enginetest::ofdFiles(
        enginetest::squareAt(10, 10) +
            "<ofd:ImageObject ID=\"8\" Boundary=\"100 100 40 40\" CTM=\"40 0 0 40 0 0\" ResourceID=\"7\"/>",
        "<ofd:MultiMedias><ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>封面.jpg</ofd:MediaFile>"
        "</ofd:MultiMedia></ofd:MultiMedias>");
    QList<ZipItem> items;
    for (auto it = files.begin(); it != files.end(); ++it)
        items << ZipItem{it.key(), it.value(), false, enginetest::crc32(it.value()), quint32(it.value().size())};
    const QString name = QStringLiteral("Doc_0/Res/封面.jpg");
    for (const QByteArray& stored : {QTextCodec::codecForName("GBK")->fromUnicode(name), name.toUtf8()}) {
        const QByteArray picture = enginetest::pictureBytes(Qt::red, "JPG");
        ZipItem item{name, picture, false, enginetest::crc32(picture), quint32(picture.size())};
        item.rawName = stored;
        item.flags = 0;
        items << item;
    }
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("twinned-picture.ofd"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(enginetest::zipOfItems(items)) <= 0)
        return QString();
    return path;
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
    void pastABoundIsSaid_data();
    void pastABoundIsSaid();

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
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window, testwait::kStateTimeout));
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
    // The page is drawn on the worker; the window's own events keep coming meanwhile. A short
    // bound on purpose: the next pass of the event loop takes no draw's time.
    bool fired = false;
    QTimer::singleShot(0, m_window, [&fired] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
    activate();
    QTest::keyClick(m_window, Qt::Key_W, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->documentCount(), 0, testwait::kStateTimeout);
}

void HostileDocumentsTest::countNoTreeBacksIsRefused()
{
    const QString path = hostileCopy(QStringLiteral("pdf-no-page-claims-1000.pdf"));
    BoxAnswerer answerer;
    m_window->openDocuments({path});
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.tips().isEmpty(), testwait::kStateTimeout);
    QVERIFY2(answerer.tips().first().contains(QStringLiteral("\n文件已损坏或不是PDF/OFD文件")), qPrintable(answerer.tips().first()));
    QCOMPARE(m_window->documentCount(), 0);
}

void HostileDocumentsTest::pastABoundIsSaid_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("documents");
    QTest::addColumn<QString>("converted"); // how writing it as PDF fails
    const QString tooLarge = QStringLiteral("文档过大，无法完整转换，保存失败");
    // A page drawn in part opens and says so once, one of which nothing could be drawn that it
    // cannot be shown; a root part past the bound is too large, not damaged.
    QTest::newRow("page") << "page" << "文档过大，部分页面无法完整显示" << 1 << tooLarge;
    QTest::newRow("page of which nothing is drawn") << "blank page" << "文档过大，部分页面无法显示" << 1 << tooLarge;
    QTest::newRow("Document.xml") << "document" << "\n文件过大，无法打开" << 0 << tooLarge;
    // A page whose drawing passes the work limit (units fanning out 2^30 squares) is drawn in part
    // as well.
    QTest::newRow("page past the work limit") << "work" << "文档过大，部分页面无法完整显示" << 1 << tooLarge;
    // A picture two entries give is left out, and said as such, not as size.
    QTest::newRow("a picture two entries give")
        << "twins" << "文档包中有多个条目都可读作“Doc_0/Res/封面.jpg”，无法确定应使用哪一个，部分页面未能完整显示" << 1
        << "文档包中有多个条目可读作同一名称，无法确定应使用哪一个，无法完整转换，保存失败";
}

void HostileDocumentsTest::pastABoundIsSaid()
{
    QFETCH(QString, part);
    QFETCH(QString, said);
    QFETCH(int, documents);
    QFETCH(QString, converted);
    const QString path = part == QLatin1String("work")    ? hostileCopy(QStringLiteral("ofd-composite-fan-out.ofd"))
                       : part == QLatin1String("twins") ? twinnedPicture()
                                                        : pastABound(part);
    QVERIFY(!path.isEmpty());
    BoxAnswerer answerer;
    m_window->openDocuments({path});
    m_window->showMainWidget();
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.tips().isEmpty(), testwait::kStateTimeout);
    QVERIFY2(answerer.tips().first().contains(said), qPrintable(answerer.tips().first()));
    QCOMPARE(m_window->documentCount(), documents);
    if (!documents)
        return;
    // Drawn again at another zoom, the page tells nothing more.
    auto* scene = qobject_cast<DocumentGraphicsScene*>(m_window->activeDocument()->scene());
    PageGraphicsItem* item = scene ? scene->pageItem(0) : nullptr;
    QVERIFY(item);
    QTRY_VERIFY_WITH_TIMEOUT(item->isImageReady(), testwait::kStateTimeout);
    const double scale = item->imageScale();
    m_window->activeDocument()->displayController()->setScale(AppPreference::XYZ, qRound(scale * 100) + 50);
    QTRY_VERIFY_WITH_TIMEOUT(item->isImageReady() && !qFuzzyCompare(item->imageScale(), scale),
                             testwait::kStateTimeout);
    QCoreApplication::processEvents();
    QCOMPARE(answerer.tips().size(), 1);
    // Written as PDF, it fails as too large rather than writing the page in part.
    const QString target = QDir::current().absoluteFilePath(QStringLiteral("past-a-bound.pdf"));
    SaveTargetChooser::setAsker([target](const QString&, const QString&, const QString&, QString*) { return target; });
    m_window->saveAs();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.tips().size(), 2, testwait::kStateTimeout);
    SaveTargetChooser::setAsker({});
    QVERIFY2(answerer.tips().last().contains(converted), qPrintable(answerer.tips().last()));
    QVERIFY(!QFile::exists(target));
    // The boxes took the activation; the shortcut needs it back.
    activate();
    QTest::keyClick(m_window, Qt::Key_W, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->documentCount(), 0, testwait::kStateTimeout);
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    HostileDocumentsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_hostiledocuments.moc"
