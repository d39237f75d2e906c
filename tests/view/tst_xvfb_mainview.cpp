// The document main view: scene and view building, unload and reload, and the actions of pages
// and links.
#include "MainViewTestSupport.h"

#include "app/AppPaths.h"
#include "document/DocumentRenderer.h"
#include "document/PdfValueObjects.h"
#include "tools/CursorHandler.h"
#include "view/PageGraphicsItem.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Toast.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace viewtest;

namespace {

// Collects the addresses the desktop was asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // This must stay a slot with this name: setUrlHandler takes the method as the string
    // \"handle\" and looks it up at run time.
    void handle(const QUrl& url) { urls << url; }
};

// What one message box showed.
struct SeenBox {
    QString kind; // "question" or "tip"
    QStringList labels;
    QStringList buttons;
};

// Answers the next message box with the button of that text ("" closes it) and records it.
void answerNextBox(SeenBox* seen, const QString& buttonText)
{
    // The box opens inside the emit that the test makes afterwards and holds it up until it is
    // answered. So the timer is set up first and looks for a box each 20 ms from within the box's
    // event loop. The record must live until a box was answered, as the timer writes to it.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, seen, buttonText] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            // The kind is told by the class of the box, and other visible windows, such as the
            // main view, are passed over.
            const bool question = qobject_cast<WarningMessageBox*>(widget) != nullptr;
            const bool tip = qobject_cast<TipMessageBox*>(widget) != nullptr;
            if (!question && !tip)
                continue;
            // The timer stops before the answer is given, so a later tick cannot answer a second
            // box. It is running its own timeout here, which is why it is deleted later and not at
            // once.
            timer->stop();
            timer->deleteLater();
            seen->kind = question ? QStringLiteral("question") : QStringLiteral("tip");
            // Labels and buttons are read before the answer, since the box may be gone after it.
            for (QLabel* label : widget->findChildren<QLabel*>())
                seen->labels << label->text();
            QPushButton* chosen = nullptr;
            for (QPushButton* button : widget->findChildren<QPushButton*>()) {
                seen->buttons << button->text();
                if (button->text() == buttonText)
                    chosen = button;
            }
            if (chosen)
                chosen->click();
            else
                widget->close();
            // The list of windows was taken before the answer and may be out of date now, so the
            // loop ends here.
            return;
        }
    });
    timer->start(20);
}

// The text goes into both the link and the media field, so one helper serves web links and media
// alike; the kind decides which field is read.
PageOpenAction::Ptr action(int kind, const QString& text = QString())
{
    auto record = PageOpenAction::Ptr::create();
    record->kind = kind;
    record->linkText = text;
    record->mediaText = text;
    return record;
}

} // namespace

class MainViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void webAddressAsksFirst_data();
    void webAddressAsksFirst();
    void otherAddressesAreRefused_data();
    void otherAddressesAreRefused();
    void mediaRunsWithoutShell();
    void mediaProgramsAreRefused_data();
    void mediaProgramsAreRefused();
    void goToDestinationUsesThePageSpace();
    void fullScreenPageModeOpensFullScreen();
    void unloadEmptiesAndReloadRenders();
    void firstPageRendersOnce();

private:
    // The callback gets the document before the view is built, for settings the view must find
    // when it starts.
    bool openHarness(int pages = 3, const std::function<void(DocumentDetail*)>& beforeView = {});

    opentest::WorkerThread m_worker;
    std::unique_ptr<MainViewHarness> m_harness;
    UrlCatcher m_catcher;
    QTemporaryDir m_bin;
    // Each opening takes a new id, so renders queued for one test's document cannot be taken for
    // those of the next.
    int m_nextId = 400;
};

void MainViewTest::initTestCase()
{
    m_worker.start();
    // The schemes to be refused are caught as well. If one of them got through, the catcher would
    // record it and the test would fail, and nothing would open on the desktop.
    for (const char* scheme : {"http", "https", "mailto", "file", "smb", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "handle");

    // A stand-in for the desktop opener that records its arguments.
    QVERIFY(m_bin.isValid());
    QFile opener(m_bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    // The script writes one line per argument, so a path split at its blanks would show up as
    // several lines.
    opener.write("#!/bin/sh\nfor a in \"$@\"; do printf 'ARG:%s\\n' \"$a\"; done > \"$XDG_OPEN_LOG\"\n");
    opener.close();
    // A new file is not executable, and the search along PATH would pass it over.
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    // The folder goes in front of the old PATH, so this opener is found before an installed one.
    // The log's path travels through the environment, which the started program inherits.
    qputenv("PATH", m_bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));
    qputenv("XDG_OPEN_LOG", m_bin.filePath(QStringLiteral("opened.log")).toLocal8Bit());
}

void MainViewTest::cleanupTestCase()
{
    // The list must match the one in initTestCase, or a handler would stay registered for the
    // catcher.
    for (const char* scheme : {"http", "https", "mailto", "file", "smb", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    m_worker.stop();
}

void MainViewTest::cleanup()
{
    // The harness goes first, while the worker is still running; the worker stops only after the
    // last test.
    m_harness.reset();
    m_catcher.urls.clear();
    // A missing log is the proof in mediaProgramsAreRefused, so one left from an earlier test
    // would make it fail.
    QFile::remove(m_bin.filePath(QStringLiteral("opened.log")));
    // Each test opens its pages at the first page, whatever the one before showed.
    QFile::remove(AppPaths::writablePath(QStringLiteral("Settings/Document/DisplayState.json")));
}

bool MainViewTest::openHarness(int pages, const std::function<void(DocumentDetail*)>& beforeView)
{
    m_harness = std::make_unique<MainViewHarness>();
    return m_harness->open(openPages(m_nextId++, pages), beforeView);
}

// The second column is the address as the question names it and as it is opened; the third is the
// text of the button to press, where an empty one closes the box.
void MainViewTest::webAddressAsksFirst_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("opened");

    const QString https = QStringLiteral("https://example.com/a?b=1");
    QTest::newRow("yes opens") << https << https << QStringLiteral("是(Y)") << true;
    QTest::newRow("no leaves it") << https << https << QStringLiteral("否(N)") << false;
    QTest::newRow("closing the box leaves it") << https << https << QString() << false;
    // An address without a scheme gets http in front, and the question must already show that full
    // form, so the user agrees to what is really opened.
    QTest::newRow("bare host becomes http") << QStringLiteral("www.example.com")
                                            << QStringLiteral("http://www.example.com") << QStringLiteral("是(Y)")
                                            << true;
    QTest::newRow("mail address") << QStringLiteral("mailto:someone@example.com")
                                  << QStringLiteral("mailto:someone@example.com") << QStringLiteral("是(Y)") << true;
}

void MainViewTest::webAddressAsksFirst()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QFETCH(QString, answer);
    QFETCH(bool, opened);
    QVERIFY(openHarness());

    SeenBox seen;
    // The answer has to be arranged before the emit, which comes back only after the box is gone.
    // The record is therefore complete on the next line without waiting.
    answerNextBox(&seen, answer);
    emit m_harness->document->sigPageClickAction(action(PageOpenAction::WebLink, address));

    QCOMPARE(seen.kind, QStringLiteral("question"));
    const QString text = QStringLiteral("此文档正尝试连接到该网站：\n%1\n您是否要打开该网页？").arg(shown);
    QVERIFY2(seen.labels.contains(text), qPrintable(seen.labels.join(QLatin1Char('|'))));
    QVERIFY(seen.labels.contains(QStringLiteral("QuorvelOFD")));
    // The whole list is compared, so the order counts as well: no comes before yes.
    QCOMPARE(seen.buttons, (QStringList{QStringLiteral("否(N)"), QStringLiteral("是(Y)")}));
    if (opened) {
        QTRY_COMPARE(m_catcher.urls.size(), 1);
        // The fully encoded form is compared, so no character is made readable on the way and the
        // text must match exactly.
        QCOMPARE(m_catcher.urls.first().toString(QUrl::FullyEncoded), shown);
    } else {
        QTest::qWait(100); // the opening would come 10 ms after the answer
        QVERIFY(m_catcher.urls.isEmpty());
    }
}

// None of these may even be offered: a path without a scheme and three schemes other than web or
// mail.
void MainViewTest::otherAddressesAreRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("local path") << QStringLiteral("/etc/passwd");
    QTest::newRow("file url") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)");
    QTest::newRow("share") << QStringLiteral("smb://server/share");
}

void MainViewTest::otherAddressesAreRefused()
{
    QFETCH(QString, address);
    QVERIFY(openHarness());

    SeenBox seen;
    answerNextBox(&seen, QString());
    emit m_harness->document->sigPageClickAction(action(PageOpenAction::WebLink, address));
    // A tip has no yes to press. It names the refused address, so the user can see what the link
    // wanted.
    QCOMPARE(seen.kind, QStringLiteral("tip"));
    QVERIFY(seen.labels.join(QLatin1Char('\n')).contains(address));
    // The wait is longer than the delay before an opening, so an address that got through would
    // have arrived by now.
    QTest::qWait(100);
    QVERIFY(m_catcher.urls.isEmpty());
}

void MainViewTest::mediaRunsWithoutShell()
{
    QVERIFY(openHarness());
    // A relative path is taken from the document's folder; blanks stay inside one argument.
    const QString folder = QFileInfo(m_harness->document->filePath()).absolutePath();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("clips")));
    // A shell would break this name at the blanks and end the command at the semicolon. As one
    // plain argument it stays whole.
    const QString media = folder + QStringLiteral("/clips/my movie; rm -rf x.mp4");
    QFile file(media);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    SeenBox seen;
    answerNextBox(&seen, QStringLiteral("是(Y)"));
    // The action names the file relative to the document, while the log below must hold the full
    // path.
    emit m_harness->document->sigPageClickAction(action(PageOpenAction::Media, QStringLiteral("clips/my movie; rm -rf x.mp4")));
    QCOMPARE(seen.kind, QStringLiteral("question"));
    QVERIFY(seen.labels.contains(QStringLiteral("多媒体内容已打开，您是否要播放该内容？")));

    QFile log(m_bin.filePath(QStringLiteral("opened.log")));
    // The shell creates the log before it writes into it, so its existence alone is not enough to
    // read it.
    QTRY_VERIFY(log.exists() && log.size() > 0);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The text must match entirely: a single line with the full path means one argument and
    // nothing added.
    QCOMPARE(QString::fromUtf8(log.readAll()), QStringLiteral("ARG:%1\n").arg(media));
}

// Each row gives one ground for refusal: the suffix, a script's first line in a file without
// suffix, or the execute permission on a file that is otherwise named like a film.
void MainViewTest::mediaProgramsAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::newRow("desktop entry") << "play.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << false;
    QTest::newRow("shell script by suffix") << "play.sh" << QByteArray("echo\n") << false;
    QTest::newRow("script by content") << "play" << QByteArray("#!/bin/sh\necho\n") << false;
    QTest::newRow("executable file") << "movie.mp4" << QByteArray("data") << true;
}

void MainViewTest::mediaProgramsAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QVERIFY(openHarness());
    const QString path = QFileInfo(m_harness->document->filePath()).absolutePath() + QLatin1Char('/') + name;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);

    SeenBox seen;
    answerNextBox(&seen, QString());
    // The path is absolute here and the kind is MediaOther, so the other media action is covered
    // too.
    emit m_harness->document->sigPageClickAction(action(PageOpenAction::MediaOther, path));
    QCOMPARE(seen.kind, QStringLiteral("tip"));
    QTest::qWait(100);
    QVERIFY(!QFile::exists(m_bin.filePath(QStringLiteral("opened.log"))));
    QFile::remove(path);
}

void MainViewTest::goToDestinationUsesThePageSpace()
{
    QVERIFY(openHarness(3));
    QTRY_VERIFY(m_harness->view()->currentPageItem() != nullptr);
    DisplayController* controller = m_harness->controller();
    // As the document does before it reports a clicked go-to.
    controller->setScale(0, 400);
    // The go-to starts from page 1 at 400 %, so arriving on page 2 shows that the action itself
    // moved the view.
    controller->setPageIndex(1);

    auto record = action(PageOpenAction::GoTo);
    record->pageNumber = 2;
    // The fractions are dropped: 72.9 becomes 72 and 500.6 becomes 500. Rounding to 73 and 501
    // would be off by 1, and keeping 72.9 off by 0.9, so the limit of 0.5 below catches both.
    record->left = 72.9f;
    record->top = 500.6f;
    emit m_harness->document->sigPageClickAction(record);

    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> where = m_harness->view()->currentDestination();
    QCOMPARE(int(where->GetPageIndex()), 2);
    QVERIFY2(qAbs(where->GetLeft() - 72) < 0.5f, qPrintable(QString::number(where->GetLeft())));
    QVERIFY2(qAbs(where->GetTop() - 500) < 0.5f, qPrintable(QString::number(where->GetTop())));
}

void MainViewTest::fullScreenPageModeOpensFullScreen()
{
    // The mode is set on the document before the view exists, so the view has to pick it up while
    // it is being built.
    QVERIFY(openHarness(2, [](DocumentDetail* document) { document->setPageMode(4); }));
    QCOMPARE(m_harness->controller()->scaleMode(), 5);
    // The window system changes the window's state in its own time, so this is awaited, while the
    // scale mode is there at once.
    QTRY_VERIFY(m_harness->view()->isFullScreen());
    m_harness->view()->exitFullScreen();
}

void MainViewTest::unloadEmptiesAndReloadRenders()
{
    QVERIFY(openHarness(4));
    DocumentDetail* document = m_harness->document.get();
    DocumentGraphicsScene* scene = m_harness->mainView->documentScene();
    QTRY_VERIFY(scene->pageItem(0) && scene->pageItem(0)->isImageReady());

    // The starting values are the wrong answers, so the test also fails if the signal never comes.
    int itemsAtUnload = -1;
    bool queueAtUnload = true;
    // The counts must be taken inside the signal: when setPdfDocument returns, the reload has
    // already filled the scene again.
    connect(document, &DocumentDetail::unloadDocumentNotify, this, [&] {
        itemsAtUnload = scene->items().size();
        queueAtUnload = !queuedRenders(document->id()).isEmpty();
    });
    // Handing the document its own PDF document again runs the unload and the reload in one call.
    document->setPdfDocument(document->pdfDocument());
    QCOMPARE(itemsAtUnload, 0);
    QVERIFY(!queueAtUnload);
    // The view holds no item of the unloaded scene; the reload may have gone to its page already.
    PageGraphicsItem* current = m_harness->view()->currentPageItem();
    // A pointer kept from before the unload would not be among the scene's present items, so this
    // finds a stale one without touching it.
    QVERIFY(!current || scene->pageItems().contains(current));

    // The reloaded document has its page items again and renders as before, with the select tool.
    QCOMPARE(scene->pageItemCount(), 4);
    QVERIFY(document->cursorHandler());
    QCOMPARE(document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QTRY_VERIFY(m_harness->view()->currentPageItem() != nullptr);
    QCOMPARE(m_harness->view()->currentPageIndex(), m_harness->controller()->pageIndex());
    // Rendering is asked for by painting, so a paint is requested before the wait for the image.
    m_harness->view()->viewport()->update();
    QTRY_VERIFY(scene->pageItem(0)->isImageReady());
}

// The opened view renders the slice of the first page it shows once: not first a slice of a
// layout still settling, and not again when an overlay over the page (the zoom and page toasts)
// goes away and only its part of the viewport is repainted.
void MainViewTest::firstPageRendersOnce()
{
    // The counter is shared by the whole process and holds the pixels of earlier tests, so only
    // the growth from here on is judged.
    const quint64 before = DocumentRenderer::renderedPixelCount();
    QVERIFY(openHarness(3));
    DocumentGraphicsView* view = m_harness->view();
    PageGraphicsItem* first = m_harness->mainView->documentScene()->pageItem(0);
    QTRY_VERIFY(first && first->isImageReady());
    const QRectF slice = first->imageRect();
    QVERIFY(!slice.isEmpty());

    const auto toasts = view->findChildren<ToastWidget*>();
    // Without a toast the wait below would be over at once and the repaint under it would go
    // untested.
    QVERIFY(!toasts.isEmpty());
    for (ToastWidget* toast : toasts)
        QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), testwait::kStateTimeout);
    // The repaint covers only 80 by 40 pixels. It must not shrink the slice or ask for it again,
    // as the checks on imageRect and exposedRect show.
    view->viewport()->repaint(QRect(200, 200, 80, 40));
    QTRY_VERIFY(queuedRenders(m_harness->document->id()).isEmpty());
    QTRY_VERIFY(first->isImageReady());

    // With the first page alone in view, no other visible page can account for rendered pixels.
    QCOMPARE(view->visiblePageItems(), QList<PageGraphicsItem*>{first});
    QCOMPARE(first->imageRect(), slice);
    QCOMPARE(first->exposedRect(), slice);
    // The growth must equal the size of one image: 800 by 600 gives 480000, and a second render
    // would make it 960000. The cast on the first factor makes the product 64 bits wide.
    QCOMPARE(DocumentRenderer::renderedPixelCount() - before, quint64(first->image().width()) * first->image().height());
}

LEXVANE_VIEW_TEST_MAIN(MainViewTest)
#include "tst_xvfb_mainview.moc"
