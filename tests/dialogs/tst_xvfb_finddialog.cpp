// The find dialog of a page view over a real four-page document.
#include "../view/MainViewTestSupport.h"

#include "app/Application.h"
#include "dialogs/FindAndReplaceDialog.h"
#include "document/PageTransform.h"
#include "view/PageGraphicsItem.h"
#include "view/TextSearchGraphicsItem.h"
#include "widgets/MessageBoxes.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using viewtest::MainViewHarness;

namespace {

// Records and acknowledges every tip box that appears while it lives.
class TipCatcher : public QObject {
public:
    // Polls every 10 ms for visible tip boxes, notes the texts of all their labels and closes
    // them. The tests read tips() right after a click, without waiting, so they count on the box
    // running its own event loop inside the click, in which this timer fires.
    TipCatcher()
    {
        // Passing this as the context ends the connection together with the catcher, so the lambda
        // cannot run on a dead object.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* tip = qobject_cast<TipMessageBox*>(widget);
                // A closed box can stay among the top-level widgets until it is deleted. Skipping
                // hidden ones keeps each appearance down to one entry.
                if (!tip || !tip->isVisible())
                    continue;
                QStringList texts;
                for (QLabel* label : tip->findChildren<QLabel*>())
                    texts << label->text();
                // One entry per box, holding all its label texts, so the number of entries is the
                // number of boxes and a test can look for a title or a message without knowing the
                // layout.
                m_tips << texts;
                tip->close();
            }
        });
        m_timer.start(10);
    }
    QList<QStringList> tips() const { return m_tips; }

private:
    QTimer m_timer;
    QList<QStringList> m_tips;
};

} // namespace

// The worker thread runs for the whole class, while the window lives for one test: open() builds
// the harness and cleanup() drops it. The small lookups below go through m_harness, so they may be
// called only after open().
class FindDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    // Runs after every test function and every data row, also when a failed check has left the
    // test early, so no dialog or highlight reaches the next one.
    void cleanup() { m_harness.reset(); }

    void findsHitsOnEveryPage_data();
    void findsHitsOnEveryPage();
    void stepsWrapAround();
    void restartsFromAPageReachedOtherwise();
    void firstStepFromTheCurrentPage_data();
    void firstStepFromTheCurrentPage();
    void sitsAtTheViewsTopRightAndStaysInside();
    void emptyTextAndNoHits();
    void closeButtonClearsTheHighlight();
    void fieldMenuTexts();
    void hitsLandInTheFreePartOfTheView();

private:
    // Without an argument the four-page document is opened.
    bool open(std::unique_ptr<DocumentDetail> document = {});
    // Looked up anew on each call instead of being kept, so it follows a harness that has been
    // replaced. It gives null as long as the view has no such child, which open() checks.
    FindAndReplaceDialog* dialog() const { return m_harness->view()->findChild<FindAndReplaceDialog*>(); }
    QLineEdit* field() const { return dialog()->findChild<QLineEdit*>(); }
    QToolButton* button(const char* name) const { return dialog()->findChild<QToolButton*>(QLatin1String(name)); }
    QCheckBox* option(const char* name) const { return dialog()->findChild<QCheckBox*>(QLatin1String(name)); }
    PageGraphicsItem* page(int index) const
    {
        return qobject_cast<DocumentGraphicsScene*>(m_harness->document->scene())->pageItem(index);
    }
    void find(const QString& text, bool wholeWord = false, bool caseSensitive = false);
    // Hit k is the one shown: its page is current, in sight, and alone highlighted.
    bool isShown(int k) const;

    opentest::WorkerThread m_worker;
    std::unique_ptr<MainViewHarness> m_harness;
    // Counted up for each document, so no two documents of a run share an id or a file name.
    int m_nextId = 800;
};

// Builds a fresh harness, opens the document in it and brings up the search dialog. It reports
// failure by its result only, so callers wrap it in QVERIFY.
bool FindDialogTest::open(std::unique_ptr<DocumentDetail> document)
{
    m_harness = std::make_unique<MainViewHarness>();
    // An id is taken even when the caller brings a document that already has one; the number is
    // then skipped, for example 805 for the document and 806 unused.
    const int id = m_nextId++;
    if (!document)
        document = viewtest::openDocument(QStringLiteral("four-%1.pdf").arg(id), id,
                                          QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    if (!m_harness->open(std::move(document)))
        return false;
    m_harness->context->openSearchDialog();
    return dialog() && dialog()->isVisible();
}

// Only sets up the search: it types the text and brings both options to the wanted state. The
// caller still has to step with a button or Return before a hit is shown.
void FindDialogTest::find(const QString& text, bool wholeWord, bool caseSensitive)
{
    // Typed keys are added to what the field holds, so the old text has to go first.
    field()->clear();
    QTest::keyClicks(field(), text);
    // click() toggles the box, so it is clicked only when its state differs from the wanted one.
    if (option("wholeWordMatchCheckBox")->isChecked() != wholeWord)
        option("wholeWordMatchCheckBox")->click();
    if (option("caseSensitiveCheckBox")->isChecked() != caseSensitive)
        option("caseSensitiveCheckBox")->click();
}

// Checks in turn the current page, the other pages' highlights, the hit's own highlight and its
// place in the viewport. Each failing check prints a warning, because the bool alone would not
// tell which one it was.
bool FindDialogTest::isShown(int k) const
{
    // value() returns a default-made hit when k is out of range, where at() would assert.
    const FindAndReplaceDialog::Hit hit = dialog()->hits().value(k);
    DocumentGraphicsView* view = m_harness->view();
    if (view->currentPageIndex() != hit.pageIndex) {
        qWarning() << "current page" << view->currentPageIndex() << "hit page" << hit.pageIndex;
        return false;
    }
    // Goes over every page, not just the neighbours, since a highlight may be left on a page shown
    // many steps ago.
    for (int i = 0; i < m_harness->document->pageCount(); ++i) {
        const QList<QRectF> shown = page(i)->textSearchItem()->hits();
        if (i != hit.pageIndex && !shown.isEmpty()) {
            qWarning() << "page" << i << "still highlighted";
            return false;
        }
    }
    PageGraphicsItem* item = page(hit.pageIndex);
    // The hit's rectangle is normalized to the page, the highlight layer works in the item's
    // coordinates. Both have to be in the same system before they are compared.
    const QRectF display = item->pageContext()->mapRectFromPageNormalized(hit.rect);
    // The layer must hold this one rectangle and nothing more, and must also name it as the
    // current one.
    if (item->textSearchItem()->hits() != QList<QRectF>{display} || item->textSearchItem()->currentHitRect() != display) {
        qWarning() << "layer" << item->textSearchItem()->hits() << "expected" << display;
        return false;
    }
    // From item to scene to viewport pixels. The whole rectangle has to fit, so a hit cut off by
    // the edge counts as out of sight.
    const QRect inView = view->mapFromScene(item->mapToScene(display)).boundingRect();
    if (!view->viewport()->rect().contains(inView)) {
        qWarning() << "hit out of sight" << inView;
        return false;
    }
    return true;
}

void FindDialogTest::findsHitsOnEveryPage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QList<int>>("perPage");

    // Without the whole word option the letters also count inside longer words, hence 60 on the
    // first page here against 42 for the whole word "the" below.
    QTest::newRow("any case") << "The" << false << false << QList<int>{60, 62, 64, 44};
    QTest::newRow("case kept") << "The" << false << true << QList<int>{6, 6, 6, 5};
    // Line ends end words: "this" closing a line is a whole word.
    QTest::newRow("whole word") << "the" << true << false << QList<int>{42, 42, 46, 31};
    QTest::newRow("whole word, case kept") << "this" << true << true << QList<int>{26, 26, 24, 16};
    // Each match runs over a line end: two rectangles, two hits.
    QTest::newRow("over two lines") << "impressionof" << false << false << QList<int>{10, 12, 14, 2};
}

// Searches twice with the same text, first with both options reversed. For the row "case kept"
// that is whole word on and case off, then whole word off and case on, so hits kept from the first
// search would spoil the counts.
void FindDialogTest::findsHitsOnEveryPage()
{
    QFETCH(QString, text);
    QFETCH(bool, wholeWord);
    QFETCH(bool, caseSensitive);
    QFETCH(QList<int>, perPage);
    QVERIFY(open());
    TipCatcher catcher; // the other options may find nothing

    // A first search with the other options; changing them searches again.
    find(text, !wholeWord, !caseSensitive);
    button("nextBtn")->click();
    find(text, wholeWord, caseSensitive);
    button("nextBtn")->click();

    QList<int> counted{0, 0, 0, 0};
    int lastPage = 0;
    for (const FindAndReplaceDialog::Hit& hit : dialog()->hits()) {
        // The hits must come in page order, as stepping through the list is meant to walk forward
        // through the document.
        QVERIFY(hit.pageIndex >= lastPage);
        lastPage = hit.pageIndex;
        ++counted[hit.pageIndex];
    }
    QCOMPARE(counted, perPage);
    QVERIFY(isShown(0));

    if (text == QLatin1String("impressionof")) {
        // The two halves of one match are visited one after the other, on two lines.
        const QList<FindAndReplaceDialog::Hit> hits = dialog()->hits();
        QCOMPARE(hits.at(0).pageIndex, hits.at(1).pageIndex);
        QVERIFY(hits.at(1).rect.top() < hits.at(0).rect.bottom());
        button("nextBtn")->click();
        QVERIFY(isShown(1));
    }
}

void FindDialogTest::stepsWrapAround()
{
    QVERIFY(open());
    find(QStringLiteral("Hello"));
    // Return in the field starts the search just as the next button does.
    QTest::keyClick(field(), Qt::Key_Return);
    const int n = dialog()->hits().size();
    // 7, 6 and 6 hits on the first three pages leave 4 for the last one, which are hits 19 to 22.
    QCOMPARE(n, 23);
    QVERIFY(isShown(0));

    // Forward over every page, the dialog's own page changes keep the walk going.
    for (int k = 1; k < n; ++k) {
        button("nextBtn")->click();
        QVERIFY2(isShown(k), qPrintable(QString::number(k)));
    }
    // The last hit is on the last page, so the next step has to change both the hit and the page
    // to wrap.
    QCOMPARE(m_harness->view()->currentPageIndex(), 3);
    button("nextBtn")->click();
    QVERIFY(isShown(0));
    // Back over the start goes from hit 0 to 22 and then 21; turning round goes to 22 again, so a
    // change of direction neither skips nor repeats a hit.
    button("prevBtn")->click();
    QVERIFY(isShown(n - 1));
    button("prevBtn")->click();
    QVERIFY(isShown(n - 2));
    button("nextBtn")->click();
    QVERIFY(isShown(n - 1));
}

void FindDialogTest::restartsFromAPageReachedOtherwise()
{
    QVERIFY(open());
    find(QStringLiteral("Hello"));
    button("nextBtn")->click();
    QVERIFY(isShown(0));

    // Pages 0 to 2 hold 7, 6 and 6 hits: page 2 starts at hit 13, page 3 at hit 19.
    m_harness->controller()->setPageIndex(2);
    // The step must not be taken before the view has arrived, since it starts from the current
    // page. QTRY_COMPARE keeps events running until then.
    QTRY_COMPARE(m_harness->view()->currentPageIndex(), 2);
    // The first step after an outside page change shows the first hit of that page even when going
    // back, so 13 and not 12. Only the second step moves on to 12, the last hit of page 1.
    button("prevBtn")->click();
    QVERIFY(isShown(13));
    button("prevBtn")->click();
    QVERIFY(isShown(12));

    // On the last page the first step shows that page's first hit, not the document's.
    m_harness->controller()->setPageIndex(3);
    QTRY_COMPARE(m_harness->view()->currentPageIndex(), 3);
    // 7 + 6 + 6 = 19 hits lie before the last page.
    button("nextBtn")->click();
    QVERIFY(isShown(19));

    // Typing starts again from the current page.
    m_harness->controller()->setPageIndex(1);
    QTRY_COMPARE(m_harness->view()->currentPageIndex(), 1);
    // The same text is typed again on purpose: the step that follows must begin at page 1, whose
    // first hit is 7, and not go on from hit 19.
    find(QStringLiteral("Hello"));
    button("nextBtn")->click();
    QVERIFY(isShown(7));
}

void FindDialogTest::firstStepFromTheCurrentPage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("shown");

    // Pages: "alpha beta", "gamma", "alpha"; the current page is the last.
    QTest::newRow("next, the last hit is on this page") << "alpha" << false << 1;
    QTest::newRow("previous, the last hit is on this page") << "alpha" << true << 1;
    // "beta" has a single hit, on page 0. With nothing on the current page or after it, the step
    // still has to reach that hit, in either direction.
    QTest::newRow("next, hits only before this page") << "beta" << false << 0;
    QTest::newRow("previous, hits only before this page") << "beta" << true << 0;
}

// Opens a small document made from text lines, goes to its last page before typing and takes one
// step.
void FindDialogTest::firstStepFromTheCurrentPage()
{
    QFETCH(QString, text);
    QFETCH(bool, backwards);
    QFETCH(int, shown);
    const int id = m_nextId++;
    QVERIFY(open(viewtest::openDocument(QStringLiteral("lines-%1.pdf").arg(id), id, QString(),
                                        pdfWithLines({"alpha beta", "gamma", "alpha"}))));
    m_harness->controller()->setPageIndex(2);
    QTRY_COMPARE(m_harness->view()->currentPageIndex(), 2);
    find(text);
    button(backwards ? "prevBtn" : "nextBtn")->click();
    // Both "alpha" hits are counted although the search began on the last page, so the list covers
    // the whole document and not just the part from the current page on.
    QCOMPARE(dialog()->hits().size(), text == QLatin1String("alpha") ? 2 : 1);
    QVERIFY(isShown(shown));
}

void FindDialogTest::sitsAtTheViewsTopRightAndStaysInside()
{
    QVERIFY(open());
    DocumentGraphicsView* view = m_harness->view();
    FindAndReplaceDialog* d = dialog();
    // The dialog's right edge is 50 pixels left of the view's and its top 10 below. With a view at
    // (100, 80), 1000 wide, and a dialog 300 wide, that is x = 750 and y = 90. The view's position
    // is read on each call, so the check also holds after a resize.
    auto expectPlaced = [&] {
        const QPoint g = view->mapToGlobal(QPoint(0, 0));
        return d->x() + d->width() == g.x() + view->width() - 50 && d->y() == g.y() + 10;
    };
    QVERIFY(expectPlaced());

    m_harness->context->resize(900, 600);
    // The resize reaches the view through the layout, so its new width is awaited before the
    // placement is checked.
    QTRY_VERIFY(view->width() < 1000);
    QVERIFY(expectPlaced());

    // Dragging by the top band stops 10 pixels inside the view's right and bottom edges.
    const QRect bounds(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QPoint grip(60, 10);
    // Sends the event straight to the dialog, without the window system. The local position is
    // worked out from the global one each time, as the dialog moves under the pointer during the
    // drag.
    auto send = [d](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, d->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(d, &event);
    };
    // The press point in global coordinates, taken once. Both moves are measured from it, not from
    // the dialog's place at that moment.
    QPoint at = d->mapToGlobal(grip);
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseMove, at + QPoint(3000, 3000), Qt::LeftButton);
    QCOMPARE(d->frameGeometry().right(), bounds.right() - 10);
    QCOMPARE(d->frameGeometry().bottom(), bounds.bottom() - 10);
    // Far beyond the other corner there is no margin: the dialog stops exactly at the view's top
    // left.
    send(QEvent::MouseMove, at + QPoint(-6000, -6000), Qt::LeftButton);
    QCOMPARE(d->pos(), bounds.topLeft());
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);

    // Reopening puts it back.
    m_harness->context->openSearchDialog();
    QVERIFY(expectPlaced());
}

void FindDialogTest::emptyTextAndNoHits()
{
    QVERIFY(open());
    TipCatcher catcher;
    QVERIFY(!button("nextBtn")->isEnabled());
    QVERIFY(!button("prevBtn")->isEnabled());

    // The buttons are disabled for an empty field, but Return still gets through and has to be
    // answered with the tip.
    QTest::keyClick(field(), Qt::Key_Return);
    QCOMPARE(catcher.tips().size(), 1);
    QVERIFY(catcher.tips().at(0).contains(QStringLiteral("搜索文本不能为空。")));

    // Blanks do enable the buttons. The step then empties the field, which disables them again,
    // and shows no tip, so the count stays at 1.
    find(QStringLiteral("   "));
    QVERIFY(button("nextBtn")->isEnabled());
    button("nextBtn")->click();
    QVERIFY(field()->text().isEmpty());
    QVERIFY(!button("nextBtn")->isEnabled());
    QCOMPARE(catcher.tips().size(), 1);

    // "Hello" is there, but never in lower case.
    find(QStringLiteral("hello"), false, true);
    button("nextBtn")->click();
    button("prevBtn")->click();
    // One tip for the empty text and one for each of the two fruitless steps.
    QCOMPARE(catcher.tips().size(), 3);
    for (int i = 1; i < 3; ++i) {
        QVERIFY(catcher.tips().at(i).contains(QStringLiteral("无法找到你的搜索数据，请更换搜索关键字.")));
        // contains() on a string list compares whole entries, so this asks for a label that reads
        // just this word, apart from the message.
        QVERIFY(catcher.tips().at(i).contains(QStringLiteral("搜索")));
    }
    QCOMPARE(m_harness->view()->currentPageIndex(), 0);
    QVERIFY(page(0)->textSearchItem()->hits().isEmpty());
}

void FindDialogTest::closeButtonClearsTheHighlight()
{
    QVERIFY(open());
    find(QStringLiteral("Hello"));
    // Eight steps show hits 0 to 7. Hit 7 is the first one on page 1, so the highlight ends up on
    // a page other than the one searched from later.
    for (int k = 0; k < 8; ++k)
        button("nextBtn")->click();
    QVERIFY(isShown(7));

    // Escape hides the dialog and leaves the highlight.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    QVERIFY(!dialog()->isVisible());
    QCOMPARE(page(1)->textSearchItem()->hits().size(), 1);

    // A new search from page 0 takes the old highlight away.
    m_harness->controller()->setPageIndex(0);
    QTRY_COMPARE(m_harness->view()->currentPageIndex(), 0);
    m_harness->context->openSearchDialog();
    QVERIFY(field()->text().isEmpty());
    find(QStringLiteral("Really"));
    button("nextBtn")->click();
    // This also covers the old highlight, as isShown() fails when any page but the hit's own still
    // has one.
    QVERIFY(isShown(0));

    // Unlike Escape, the close button takes the highlight away as it hides the dialog.
    dialog()->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
    QVERIFY(!dialog()->isVisible());
    QVERIFY(page(0)->textSearchItem()->hits().isEmpty());
}

// The field's menu in the program's words: "撤销" undoes the last edit and "恢复" redoes it.
void FindDialogTest::fieldMenuTexts()
{
    QVERIFY(open());
    field()->clear();
    QTest::keyClicks(field(), QStringLiteral("ab"));
    QStringList texts;
    QString styleSheet;
    // Opens the menu, keeps its texts and runs the action whose text starts with word.
    const auto runFromMenu = [&](const QString& word) {
        texts.clear();
        // The timer is set before the event is sent, because the menu holds up sendEvent() until
        // it is closed. The callback runs inside that wait, so the locals it captures by reference
        // are still alive.
        QTimer::singleShot(50, this, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* menu = qobject_cast<QMenu*>(widget);
                if (!menu || !menu->isVisible())
                    continue;
                QAction* chosen = nullptr;
                for (QAction* action : menu->actions()) {
                    texts << action->text();
                    // Only the start is compared, as a tab and the shortcut follow the word in the
                    // action's text.
                    if (action->text().startsWith(word))
                        chosen = action;
                }
                styleSheet = menu->styleSheet();
                menu->close();
                if (chosen)
                    chosen->trigger();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(field(), &event);
    };
    runFromMenu(QStringLiteral("撤销"));
    // The empty strings stand for the separators, which are actions without text.
    const QStringList expected = {QStringLiteral("撤销\tCtrl+Z"), QStringLiteral("恢复\tCtrl+Y"), QString(),
                                  QStringLiteral("剪切\tCtrl+X"), QStringLiteral("复制\tCtrl+C"),
                                  QStringLiteral("粘贴\tCtrl+V"), QStringLiteral("删除\tDel"), QString(),
                                  QStringLiteral("全选\tCtrl+A")};
    QCOMPARE(texts, expected);
    QVERIFY(styleSheet.contains(QStringLiteral("QMenu::item:selected:enabled { color:#000000;background-color:#91c9f7;}")));
    // The two typed letters form one undo step, so a single undo empties the field and a single
    // redo brings back "ab".
    QCOMPARE(field()->text(), QString());
    runFromMenu(QStringLiteral("恢复"));
    QCOMPARE(texts, expected);
    QCOMPARE(field()->text(), QStringLiteral("ab"));
}

// Every hit stands in sight below the top edge and clear of the dialog, and the dialog, styled
// as the program styles it, keeps showing its options; the screen is saved for a look.
void FindDialogTest::hitsLandInTheFreePartOfTheView()
{
    // The style sheet belongs to the application and not to the harness, so cleanup() would not
    // remove it. The last line of this test does.
    Application::applyStyleSheet(QStringLiteral(LEXVANE_PROGRAM_DIR "/Assets/QSS"));
    QVERIFY(open());
    DocumentGraphicsView* view = m_harness->view();
    FindAndReplaceDialog* d = dialog();
    find(QStringLiteral("Hello"));
    // The options' labels on the screen, once painted.
    auto optionsShown = [&] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        for (const char* name : {"wholeWordMatchCheckBox", "caseSensitiveCheckBox"}) {
            QCheckBox* box = option(name);
            const QRect area(box->mapToGlobal(QPoint(0, 0)), box->size());
            bool text = false;
            for (int y = area.top(); y <= area.bottom() && !text; ++y) {
                // The first 20 pixels are left out, so that the box itself is not taken for its
                // label.
                for (int x = area.left() + 20; x <= area.right() && !text; ++x)
                    text = qGray(screen.pixel(x, y)) < 100;
            }
            if (!text)
                return false;
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(optionsShown, testwait::kStateTimeout), "the options are not painted after typing");
    // Page 0 holds seven hits, so these six steps stay on one page and only the place within it
    // changes.
    for (int k = 0; k < 6; ++k) {
        button("nextBtn")->click();
        QVERIFY(isShown(k));
        const FindAndReplaceDialog::Hit hit = d->hits().value(k);
        PageGraphicsItem* item = page(hit.pageIndex);
        const QRectF display = item->pageContext()->mapRectFromPageNormalized(hit.rect);
        const QRect inView = view->mapFromScene(item->mapToScene(display)).boundingRect();
        // The dialog's frame is known in global coordinates, the hit in viewport ones, so the
        // frame is brought over before the two are compared.
        const QRect dialogInView(view->viewport()->mapFromGlobal(d->frameGeometry().topLeft()), d->frameGeometry().size());
        QVERIFY2(!inView.intersects(dialogInView), qPrintable(QStringLiteral("hit %1 under the dialog").arg(k)));
        QVERIFY2(inView.top() >= 40, qPrintable(QStringLiteral("hit %1 at the top edge: %2").arg(k).arg(inView.top())));
        QVERIFY(option("wholeWordMatchCheckBox")->isVisible());
        QVERIFY(option("caseSensitiveCheckBox")->isVisible());
        QVERIFY(option("caseSensitiveCheckBox")->geometry().bottom() < button("nextBtn")->geometry().top());
    }
    // Checked once more on the screen, since moving through hits scrolls the view behind the
    // dialog.
    QVERIFY2(QTest::qWaitFor(optionsShown, testwait::kStateTimeout), "the options are not painted after a search");
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("find-hit.png")); // in the test's working folder
    qApp->setStyleSheet(QString());
}

LEXVANE_VIEW_TEST_MAIN(FindDialogTest)
#include "tst_xvfb_finddialog.moc"
