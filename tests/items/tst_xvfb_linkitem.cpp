// The link item: its drawing style and empty hit shape, and following a link on the release
// of a left press: to a page, to a document (opened in the program, or refused when already
// open), to a web address and to a file (each asked first, programs refused), also when the
// item goes meanwhile. A stand-in for the desktop opener and URL handlers record what would
// have been launched.
#include "ShapeTestSupport.h"
#include "../tools/LinkTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/AnnotationTypes.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/LinkGraphicsItem.h"
#include "tools/AnnotationCreation.h"
#include "tools/LinkAnnotationCache.h"
#include "tools/LinkAnnotationEditing.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "window/WindowContext.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QtTest>

using namespace viewtest;
using namespace shapetest;
using namespace linktest;
using namespace nsKestrum;

namespace {

// Takes the place of the browser, mail program and file opener. Qt calls the handler by the slot
// name given as a string, so renaming handle() still compiles but leaves the URLs unrecorded.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls << url; }
};

// A missing file and an empty one both give an empty array, so a caller that waits for content can
// poll this without telling the two apart.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The layer's link item, or null.
LinkGraphicsItem* linkItemOf(AnnotationLayerGraphicsItem* layer)
{
    // The layer may hold other children, such as handles, hence the cast for each child. With
    // several link items the last one in child order is returned.
    LinkGraphicsItem* item = nullptr;
    for (QGraphicsItem* child : layer->childItems()) {
        if (auto* found = dynamic_cast<LinkGraphicsItem*>(child))
            item = found;
    }
    return item;
}

// A press or a release of the button at the scene point.
void sendMouse(QGraphicsScene* scene, QEvent::Type type, const QPointF& at, Qt::MouseButton button)
{
    // The event goes straight to the scene, with no view or real pointer involved, and its
    // handlers have run when sendEvent returns. buttons() tells what is still held after the
    // event, so it is empty for a release.
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setButtonDownScenePos(button, at);
    event.setButton(button);
    event.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::MouseButtons(button) : Qt::NoButton);
    QApplication::sendEvent(scene, &event);
}

} // namespace

class TestLinkItem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void drawingStyleAndHitShape();
    void followsOnLeftRelease_data();
    void followsOnLeftRelease();
    void itemRemovedWhileFollowing_data();
    void itemRemovedWhileFollowing();

private:
    // A link over (100, 100)-(200, 160) of the first page with one action of the kind.
    PageAnnotation::Ptr addLink(ViewFixture& f, int kind, const QString& target);

    opentest::WorkerThread m_worker;
    UrlCatcher m_catcher;
    QTemporaryDir m_bin;
    // Raised before each open, so each fixture gets a number of its own, starting with 701.
    int m_id = 700;
};

void TestLinkItem::initTestCase()
{
    // Qt can queue only arguments whose types it knows by name, so the types are registered before
    // the worker starts.
    qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
    qRegisterMetaType<DocumentDetail*>("DocumentDetail*");
    m_worker.start();
    // With a handler set, QDesktopServices calls the catcher and launches nothing. "file" is
    // included so that a local file handed over as a URL is recorded too, instead of opening a
    // real program.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "handle");
    QVERIFY(m_bin.isValid());
    QFile opener(m_bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The script writes one line per argument, so the log shows how the path was split: a path
    // with a space gives one ARG line if passed whole and two if broken at the space. The single >
    // starts the log afresh on each run.
    opener.write("#!/bin/sh\nfor a in \"$@\"; do printf 'ARG:%s\\n' \"$a\"; done > \"$XDG_OPEN_LOG\"\n");
    opener.close();
    // A newly written file has no execute permission, and the search along PATH passes over a file
    // that cannot be run.
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    // The folder goes in front so that this xdg-open is found before the system's own. Started
    // programs inherit the environment, which is also how the script learns where its log is.
    qputenv("PATH", m_bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    qputenv("XDG_OPEN_LOG", m_bin.filePath(QStringLiteral("opened.log")).toLocal8Bit());
}

void TestLinkItem::cleanupTestCase()
{
    // QDesktopServices keeps a bare pointer to the catcher, which dies with the test object, so
    // the handlers are taken back first.
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    m_worker.stop();
}

void TestLinkItem::cleanup()
{
    // Runs after each data row. A URL or log left by one row would fail a later row that expects
    // nothing, or let a later launch row read the wrong log.
    m_catcher.urls.clear();
    QFile::remove(m_bin.filePath(QStringLiteral("opened.log")));
}

PageAnnotation::Ptr TestLinkItem::addLink(ViewFixture& f, int kind, const QString& target)
{
    PageGraphicsItem* page = f.scene->pageItem(0);
    const QSharedPointer<PageTransform> context = page->pageContext();
    // The corners are given in the page item's display units and converted to page units. The
    // tests can then expect the item's rect at (100, 100)-(200, 160) again.
    const QRectF rect(toQPointF(context->mapPointToPage(QPointF(100, 100))),
                      toQPointF(context->mapPointToPage(QPointF(200, 160))));
    const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
        f.document.get(), page, [rect](AnnotationCreator& creator) { return creator.createLink({rect}); });
    // QVERIFY returns without a value and so cannot be used in this function; null is returned and
    // the caller's QVERIFY(link) reports it.
    if (!created)
        return nullptr;
    auto cache = std::make_shared<LinkAnnotationCache>(created->createLinkAnnotation());
    const PdfAutoPtr<IPDFObjectFactory> factory(f.document->pdfDocument()->GetObjectFactory());
    PdfAutoPtr<IPDFAction> action(factory->CreateAction(kind));
    // The rows pass 0 for a page, 1 for a file and 2 for a web address. A kind that is neither
    // GoToPage nor OpenFile ends in the last branch and gets a web address.
    if (kind == LinkAnnotation::GoToPage) {
        cache->destination.reset(new nsPdfProtocol::CPdfDestination);
        cache->destination->setFitType(1);
        // The number is stored as given, although following it counts pages from one: a stored 3
        // is expected to show view index 2, and a stored 0 shows index 0 like the first page.
        cache->destination->setPageIndex(target.toInt());
        action->SetDestination(cache->destination.get());
    } else if (kind == LinkAnnotation::OpenFile) {
        action->SetLaunchFile(toPdfWideString(target).get());
    } else {
        action->SetWebAddress(toPdfByteString(target).get());
    }
    // The action list is derived from the actions, so the finished action must be in place first.
    cache->actions = std::make_shared<LinkAnnotationCache::Actions>(LinkAnnotationCache::Actions{action});
    cache->actionList = LinkAnnotationCache::actionListOf(*cache->actions);
    cache->color = Qt::blue;
    cache->borderStyle = 3;
    cache->borderWidth = 1;
    // Up to here the settings are only gathered in the cache; this applies them to the created
    // annotation. Nothing here selects the link, so the callers do that on the layer to get an
    // item.
    LinkAnnotationEditing::applyNow(cache, {created});
    return created;
}

void TestLinkItem::drawingStyleAndHitShape()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    PageGraphicsItem* page = f.scene->pageItem(0);
    auto* drawing = new LinkGraphicsItem(page->annotationLayerItem());
    // Half units put the antialiased one-unit frame on whole pixels.
    drawing->setStartPoint(QPointF(10.5, 10.5));
    drawing->setEndPoint(QPointF(60.5, 40.5));
    QCOMPARE(drawing->stateFlags(), int(ShapeGraphicsItem::Drawing));
    QVERIFY(!(drawing->flags() & QGraphicsItem::ItemIsMovable));
    QVERIFY(drawing->hitShape().isEmpty());

    // With no stored style: an opaque frame of red 0x80, green 0x80, blue 0xff, one unit wide.
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Painted directly, without the scene, so the option and the widget are null and paint() has
    // to do without them.
    drawing->paint(&painter, nullptr, nullptr);
    painter.end();
    // The scene applies an item's opacity, and paint() was called without it, so a lower opacity
    // might not show in the pixels and is checked by itself.
    QCOMPARE(drawing->opacity(), 1.0);
    // The top edge lies at y = 10.5 and is one unit wide, so it covers 10 to 11, which is exactly
    // pixel row 10. Pixel (35, 25) lies inside the frame and stays white because nothing is
    // filled.
    QCOMPARE(QColor(image.pixel(35, 10)).rgb(), QColor(0x80, 0x80, 0xff).rgb());
    QCOMPARE(QColor(image.pixel(35, 25)).rgb(), QColor(Qt::white).rgb());
    delete drawing;
}

void TestLinkItem::followsOnLeftRelease_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("answer"); // the message box button pressed, if a box shows
    // The part before the colon picks the checks: "page:" a view index from zero, "url:" the whole
    // address, "tip:" the start of a label, "run:" a file name in the document's folder. "opened"
    // and "nothing" stand alone.
    QTest::addColumn<QString>("expected");

    QTest::newRow("page 3") << 0 << "3" << int(Qt::LeftButton) << QString() << "page:2";
    QTest::newRow("page 0 is the first") << 0 << "0" << int(Qt::LeftButton) << QString() << "page:0";
    // The view is put on index 1 before the click, so "page:1" means that it did not move.
    QTest::newRow("right button follows nothing") << 0 << "3" << int(Qt::RightButton) << QString() << "page:1";
    QTest::newRow("web address, yes") << 2 << "www.example.com/a" << int(Qt::LeftButton) << "是(Y)"
                                      << "url:http://www.example.com/a";
    QTest::newRow("web address, no") << 2 << "https://example.com" << int(Qt::LeftButton) << "否(N)" << "nothing";
    QTest::newRow("other scheme is refused") << 2 << "file:///etc/passwd" << int(Qt::LeftButton) << "知道了"
                                             << "tip:此文档链接的地址不是网页或邮件地址，已阻止打开：";
    QTest::newRow("script is refused") << 1 << "tools/run.sh" << int(Qt::LeftButton) << "知道了"
                                       << "tip:此多媒体文件可能是程序或脚本，已阻止打开：";
    // This name has no suffix to go by. The file has the owner's execute permission and a "#!"
    // first line, while run.sh lacks the permission, so its refusal cannot depend on that.
    QTest::newRow("executable is refused") << 1 << "tools/viewer" << int(Qt::LeftButton) << "知道了"
                                           << "tip:此多媒体文件可能是程序或脚本，已阻止打开：";
    QTest::newRow("folder is refused") << 1 << "tools" << int(Qt::LeftButton) << "知道了"
                                       << "tip:此多媒体文件可能是程序或脚本，已阻止打开：";
    // The spaces, the $(x) and the quotes would be split or expanded by a shell; the path has to
    // arrive unchanged.
    QTest::newRow("file, yes") << 1 << "notes $(x) \"q\".txt" << int(Qt::LeftButton) << "是(Y)"
                               << "run:notes $(x) \"q\".txt";
    QTest::newRow("file, no") << 1 << "notes $(x) \"q\".txt" << int(Qt::LeftButton) << "否(N)" << "nothing";
    QTest::newRow("capital OFD goes to the desktop") << 1 << "other.OFD" << int(Qt::LeftButton) << "是(Y)"
                                                     << "run:other.OFD";
    QTest::newRow("another document opens") << 1 << "other doc.pdf" << int(Qt::LeftButton) << QString() << "opened";
    // "self" is replaced by the test document's own path, which is known only once the fixture is
    // open.
    QTest::newRow("an open document is refused") << 1 << "self" << int(Qt::LeftButton) << "知道了"
                                                 << "tip:文档已经打开了";
}

void TestLinkItem::followsOnLeftRelease()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    QFETCH(int, button);
    QFETCH(QString, answer);
    QFETCH(QString, expected);

    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("three-pages.pdf"), ++m_id,
                   pdfWithPages({QSizeF(300, 300), QSizeF(300, 300), QSizeF(300, 300)}), QSize(1000, 800)));
    f.document->setView(f.view.get());
    WindowContext window(nullptr);
    f.document->setWindowContext(&window);
    QSignalSpy opened(&window, &WindowContext::documentOpened);

    // Files beside the document that links name relatively.
    const QDir folder = QFileInfo(f.document->filePath()).absoluteDir();
    QVERIFY(folder.mkpath(QStringLiteral("tools")));
    for (const char* name : {"tools/run.sh", "tools/viewer", "notes $(x) \"q\".txt", "other.OFD"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The name also picks the content. The explicit length of 10 is needed because the zip
        // header contains zero bytes: without it the array would end after the first five.
        const QByteArray bytes(name);
        // An OFD file is a zip package; the desktop gets only files whose content fits their name.
        file.write(bytes.startsWith("tools/") ? QByteArray("#!/bin/sh\n")
                   : bytes.endsWith(".OFD")   ? QByteArray("PK\x03\x04\x14\0\0\0\0\0", 10)
                                              : QByteArray("plain words\n"));
    }
    QFile::setPermissions(folder.filePath(QStringLiteral("tools/viewer")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(opentest::copyFixture(QStringLiteral("pdf/minimal-document.pdf"), folder.filePath(QStringLiteral("other doc.pdf"))));
    // Only the document targets become absolute here. The other file names stay relative, so
    // following them has to resolve them against the folder of the document.
    if (target == QLatin1String("self"))
        target = f.document->filePath();
    else if (target.endsWith(QLatin1String(".pdf")))
        target = folder.filePath(target);

    const PageAnnotation::Ptr link = addLink(f, kind, target);
    QVERIFY(link);
    PageGraphicsItem* page = f.scene->pageItem(0);
    AnnotationLayerGraphicsItem* layer = page->annotationLayerItem();
    // Selecting the link makes the layer create its item, so the item is looked up only
    // afterwards.
    layer->selectAnnotation(link);
    LinkGraphicsItem* item = linkItemOf(layer);
    QVERIFY(item);
    QVERIFY(nearlyEqual(item->rect(), QRectF(QPointF(100, 100), QPointF(200, 160)), 0.01));
    QVERIFY(item->hitShape().isEmpty());

    // Links turn the view away from the second page.
    f.view->setCurrentPage(1);
    // Index 1 differs from both jump targets, 0 and 2, so either jump shows as a change. The page
    // must have settled before the click, or a late change could pass for the link's work.
    QTRY_COMPARE(f.view->currentPageIndex(), 1);

    SeenBox seen;
    // The answer is arranged before the click because the prompt waits for a button. Rows with no
    // answer expect no box.
    if (!answer.isEmpty())
        answerNextBox(&seen, answer);
    const QPointF at = item->mapToScene(QPointF(150, 130));
    const auto mouseButton = Qt::MouseButton(button);
    sendMouse(f.scene.get(), QEvent::GraphicsSceneMousePress, at, mouseButton);
    // The press alone only changes how the item is painted; the link is followed on the release.
    if (mouseButton == Qt::LeftButton)
        QCOMPARE(item->stateFlags(), int(ShapeGraphicsItem::PaintAppearance));
    sendMouse(f.scene.get(), QEvent::GraphicsSceneMouseRelease, at, mouseButton);
    // The release only queues the prompt. The box is shown and answered while these events run,
    // and seen is filled by then.
    QApplication::processEvents();

    const QString log = m_bin.filePath(QStringLiteral("opened.log"));
    if (expected.startsWith(QLatin1String("page:"))) {
        QTRY_COMPARE(f.view->currentPageIndex(), expected.mid(5).toInt());
    } else if (expected.startsWith(QLatin1String("url:"))) {
        QCOMPARE(seen.kind, QStringLiteral("question"));
        QTRY_COMPARE(m_catcher.urls.size(), 1);
        QCOMPARE(m_catcher.urls.first().toString(), expected.mid(4));
    } else if (expected.startsWith(QLatin1String("tip:"))) {
        QCOMPARE(seen.kind, QStringLiteral("tip"));
        QVERIFY2(std::any_of(seen.labels.begin(), seen.labels.end(),
                             [&](const QString& label) { return label.startsWith(expected.mid(4)); }),
                 qPrintable(seen.labels.join(QLatin1Char('|'))));
        // A launched program would write its log a little later, so the absence of a log means
        // something only after a wait.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(log));
        QVERIFY(m_catcher.urls.isEmpty());
    } else if (expected.startsWith(QLatin1String("run:"))) {
        // One argument, the absolute path, whatever a shell would make of it.
        QCOMPARE(seen.kind, QStringLiteral("question"));
        // The shell creates the log before printf writes to it, so existence alone could still
        // give an empty read.
        QTRY_VERIFY(QFile::exists(log) && !fileBytes(log).isEmpty());
        QCOMPARE(QString::fromUtf8(fileBytes(log)),
                 QStringLiteral("ARG:%1\n").arg(folder.filePath(expected.mid(4))));
    } else if (expected == QLatin1String("opened")) {
        QTRY_COMPARE(opened.size(), 1);
        // The test document was only given this window context and is not in its list, so the one
        // entry is the document the link opened.
        QCOMPARE(window.documents().size(), 1);
    } else {
        // A misspelt expectation fails here instead of passing as "nothing".
        QCOMPARE(expected, QStringLiteral("nothing"));
        QTest::qWait(100);
        QVERIFY(!QFile::exists(log));
        QVERIFY(m_catcher.urls.isEmpty());
        // Declining is the point of these rows, so the question must have been asked.
        QVERIFY(seen.kind == QStringLiteral("question"));
    }
    // A followed link no longer paints its frame.
    if (mouseButton == Qt::LeftButton)
        QVERIFY(!item->testStateFlag(ShapeGraphicsItem::Drawing) && !item->testStateFlag(ShapeGraphicsItem::PaintAppearance));
}

// The item may go while its link is being followed (the selection changes, the page is read
// again): neither the press nor the release runs the event loop, and the prompt comes after
// the release was handled, holding the link and not the item.
void TestLinkItem::itemRemovedWhileFollowing_data()
{
    QTest::addColumn<bool>("beforePress"); // removed by an event queued before the press
    QTest::newRow("removed while the prompt shows") << false;
    QTest::newRow("removed by an event pending at the press") << true;
}

void TestLinkItem::itemRemovedWhileFollowing()
{
    QFETCH(bool, beforePress);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    f.document->setView(f.view.get());
    const PageAnnotation::Ptr link = addLink(f, LinkAnnotation::OpenWebPage, QStringLiteral("https://example.com/gone"));
    QVERIFY(link);
    AnnotationLayerGraphicsItem* layer = f.scene->pageItem(0)->annotationLayerItem();
    layer->selectAnnotation(link);
    LinkGraphicsItem* item = linkItemOf(layer);
    QVERIFY(item);
    const QPointF at = item->mapToScene(QPointF(150, 130));
    // Captures the layer and not the item, so it can run whatever has become of the item.
    auto remove = [layer] { layer->clearSelection(false); };

    if (beforePress) {
        // A queued call is dropped when its context object dies, so the object has to live past
        // processEvents() below.
        QObject context;
        QMetaObject::invokeMethod(&context, remove, Qt::QueuedConnection);
        sendMouse(f.scene.get(), QEvent::GraphicsSceneMousePress, at, Qt::LeftButton);
        // The removal was already pending at the press. That the item is still there shows that
        // the press ran no event loop.
        QCOMPARE(linkItemOf(layer), item);
        QApplication::processEvents();
        QVERIFY(!linkItemOf(layer));
        // The release finds no item and follows nothing.
        sendMouse(f.scene.get(), QEvent::GraphicsSceneMouseRelease, at, Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(m_catcher.urls.isEmpty());
        return;
    }
    SeenBox seen;
    // The removal is handed along so that it happens while the box is up, before the answer takes
    // effect.
    answerNextBox(&seen, QStringLiteral("是(Y)"), remove);
    sendMouse(f.scene.get(), QEvent::GraphicsSceneMousePress, at, Qt::LeftButton);
    sendMouse(f.scene.get(), QEvent::GraphicsSceneMouseRelease, at, Qt::LeftButton);
    // No box yet and the same item still there: the release has returned with the prompt only
    // queued. The waiting comparison below runs the event loop that shows it.
    QVERIFY(seen.kind.isEmpty());
    QCOMPARE(linkItemOf(layer), item);
    QTRY_COMPARE(seen.kind, QStringLiteral("question"));
    QVERIFY(!linkItemOf(layer));
    // The address is opened although the item is gone, so what happens after the answer must not
    // go through the item.
    QTRY_COMPARE(m_catcher.urls.size(), 1);
    QCOMPARE(m_catcher.urls.first().toString(), QStringLiteral("https://example.com/gone"));
}

// The moc output is included below because UrlCatcher and the test class, both with Q_OBJECT, are
// declared in this source file.
LEXVANE_VIEW_TEST_MAIN(TestLinkItem)
#include "tst_xvfb_linkitem.moc"
