// The link editor: the tabs of each link kind, its value tables in both directions, the
// confirm button's conditions, the page picked in the preview, the web address history kept
// in the user's settings folder, and closing without a change to the record.
#include "../items/ShapeTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/LinkAnnotation.h"
#include "app/AppPaths.h"
#include "dialogs/LinkAnnotEditDialog.h"
#include "tools/AnnotationCreation.h"
#include "tools/LinkAnnotationCache.h"
#include "view/PageGraphicsItem.h"
#include "widgets/PageNavigateWidget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTabWidget>
#include <QtTest>

using namespace viewtest;
using namespace nsKestrum;

namespace {

// The null check in the loop condition makes a dialog without a tab widget give an empty list,
// which then shows up as a plain mismatch.
QStringList tabsOf(const QDialog& dialog)
{
    QStringList tabs;
    auto* widget = dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; widget && i < widget->count(); ++i)
        tabs << widget->tabText(i);
    return tabs;
}

// Gives null for an unknown name, as button() below does. Most callers use the result directly, so
// the names must match the dialog's object names.
QComboBox* box(const QDialog& dialog, const char* name)
{
    return dialog.findChild<QComboBox*>(QLatin1String(name));
}

QPushButton* button(const QDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

class TestLinkDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void tabsByKind_data();
    void tabsByKind();
    void appearanceTables_data();
    void appearanceTables();
    void webAddressNeededAndRemembered();
    void previewPagePicksTheDestination();
    void clickedPageIsTheDestination();
    void closingLeavesTheRecord();

private:
    // A fresh record over a new link of the kind on the first page.
    std::shared_ptr<LinkAnnotationCache> newRecord(ViewFixture& f, int kind);

    opentest::WorkerThread m_worker;
    // Counted up before use, so the first document gets 801 and each test or data row opens one of
    // its own.
    int m_id = 800;
};

// Creates a real link on the first page, sets its action kind and only then reads it into a
// record, as the record is filled from the link. It gives null when the link could not be created.
std::shared_ptr<LinkAnnotationCache> TestLinkDialog::newRecord(ViewFixture& f, int kind)
{
    // The link is made on the worker thread; the lambda only says what to create there.
    const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
        f.document.get(), annotatedPageOf(f.scene->pageItem(0)),
        [](AnnotationCreator& creator) { return creator.createLink({QRectF(50, 50, 80, 40)}); });
    if (!created)
        return nullptr;
    const auto link = created->createLinkAnnotation();
    link->setActionKind(kind);
    auto cache = LinkAnnotationCache::fromLink(link);
    // Page numbers in a record's destination count from 1, so this is the first page, the one the
    // dialog shows before anything is picked.
    cache->presetDestination(1, nullptr);
    return cache;
}

void TestLinkDialog::tabsByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<bool>("acceptEnabled");
    QTest::newRow("page") << 0 << QStringList{"行动", "外观"} << true;
    QTest::newRow("file, no path yet") << 1 << QStringList{"行动", "外观"} << false;
    QTest::newRow("web, no address yet") << 2 << QStringList{"行动", "外观"} << false;
    // This kind has no action tab and so nothing to fill in, which is why confirming is possible
    // at once.
    QTest::newRow("other") << 3 << QStringList{"外观"} << true;
}

void TestLinkDialog::tabsByKind()
{
    QFETCH(int, kind);
    QFETCH(QStringList, tabs);
    QFETCH(bool, acceptEnabled);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    const auto cache = newRecord(f, kind);
    QVERIFY(cache);
    // The dialog gets a clone of its own, so what it does with its preview stays apart from the
    // fixture's document and view.
    LinkAnnotEditDialog dialog(f.document->cloneForSameDocument(), cache, nullptr);
    QCOMPARE(dialog.actionKind(), kind);
    QCOMPARE(tabsOf(dialog), tabs);
    QCOMPARE(button(dialog, "accept")->isEnabled(), acceptEnabled);
    // The label with the page number exists for page links only; for the other kinds it must be
    // missing, not merely hidden.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("pageIndex")) != nullptr, kind == 0);
    if (kind == 1) {
        // Any text in the path field is enough to enable the confirm button. The dialog has not
        // been shown yet, so the condition does not depend on it being visible.
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(QStringLiteral("a.txt"));
        QVERIFY(button(dialog, "accept")->isEnabled());
    }
}

// What a record shows (highlight mode, border style, width) and what each choice stores.
void TestLinkDialog::appearanceTables_data()
{
    QTest::addColumn<int>("highlight");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shownHighlight");
    QTest::addColumn<QString>("shownStyle");
    QTest::addColumn<QString>("shownWidth");
    QTest::addColumn<int>("chosenIndex"); // chosen in all three boxes
    QTest::addColumn<int>("storedHighlight");
    QTest::addColumn<int>("storedStyle");

    // Widths outside the list are shown as its nearest end: 0 appears as "1" here, and 15 as "10"
    // in the third row.
    QTest::newRow("none, solid, width 0") << 3 << 3 << 0 << "无" << "实线" << "1" << 0 << 3 << 3;
    // Shown and stored values use the same tables in opposite directions: highlight 0 appears as
    // the second item, and choosing index 1 stores 0 again. The style goes from 1 to index 1 and
    // back to 1, the width becomes 2.
    QTest::newRow("invert, dashed, width 4") << 0 << 1 << 4 << "反色" << "虚线" << "4" << 1 << 0 << 1;
    QTest::newRow("inset, underline, width 15") << 1 << 4 << 15 << "凹陷" << "下划线" << "10" << 2 << 1 << 4;
    // 9 and 0 are in neither table, so both boxes stay at their first item. Choosing index 2
    // afterwards stores proper values, 1 and 4.
    QTest::newRow("unknown values keep the first items") << 9 << 0 << 2 << "无" << "实线" << "2" << 2 << 1 << 4;
}

// Fills a record, checks what the dialog makes of it, then chooses other items, confirms and reads
// the record back. Kind 3 is used because its dialog has the appearance tab alone.
void TestLinkDialog::appearanceTables()
{
    QFETCH(int, highlight);
    QFETCH(int, style);
    QFETCH(int, width);
    QFETCH(QString, shownHighlight);
    QFETCH(QString, shownStyle);
    QFETCH(QString, shownWidth);
    QFETCH(int, chosenIndex);
    QFETCH(int, storedHighlight);
    QFETCH(int, storedStyle);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    const auto cache = newRecord(f, 3);
    QVERIFY(cache);
    // The record has to be complete before the dialog is built, since the boxes are read right
    // after construction.
    cache->highlightMode = highlight;
    cache->borderStyle = style;
    cache->borderWidth = width;
    cache->color = QColor(Qt::red);
    LinkAnnotEditDialog dialog(f.document->cloneForSameDocument(), cache, nullptr);
    QCOMPARE(box(dialog, "highlightComboBox")->currentText(), shownHighlight);
    QCOMPARE(box(dialog, "lineStyleComboBox")->currentText(), shownStyle);
    QCOMPARE(box(dialog, "lineWidthComboBox")->currentText(), shownWidth);
    QCOMPARE(box(dialog, "linkTypeComboBox")->currentText(), QStringLiteral("可见矩形"));

    box(dialog, "highlightComboBox")->setCurrentIndex(chosenIndex);
    box(dialog, "lineStyleComboBox")->setCurrentIndex(chosenIndex);
    box(dialog, "lineWidthComboBox")->setCurrentIndex(chosenIndex);
    // The second link type is the one that clears the record's visible flag, checked below.
    box(dialog, "linkTypeComboBox")->setCurrentIndex(1);
    dialog.show();
    button(dialog, "accept")->click();
    // The dialog is shown without exec(), so its outcome is read from resultCode() once the click
    // returns.
    QCOMPARE(dialog.resultCode(), int(DialogBase::Apply));
    QCOMPARE(cache->highlightMode, storedHighlight);
    QCOMPARE(cache->borderStyle, storedStyle);
    // The width list starts at 1, so index 0 stores 1 and index 2 stores 3.
    QCOMPARE(cache->borderWidth, chosenIndex + 1);
    // The colour was not touched in the dialog and must come through the confirmation unchanged.
    QCOMPARE(cache->color, QColor(Qt::red));
    QVERIFY(!cache->visible);
    // No action tab, no action.
    QVERIFY(cache->actions && cache->actions->isEmpty());
}

// The address is needed; a confirmed one becomes a web action and is offered next time from
// the history in the user's settings folder, not from the working folder.
void TestLinkDialog::webAddressNeededAndRemembered()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    const QString history = AppPaths::writablePath(QStringLiteral("Settings/LinkUrlList.json"));
    // A list left by an earlier run would add to the offered addresses, so the test starts without
    // one.
    QFile::remove(history);
    // The first address comes back as the third, to show what the history does with a repeated
    // one.
    for (const QString& address : {QStringLiteral("https://example.com/a"), QStringLiteral("https://example.com/b"),
                                   QStringLiteral("https://example.com/a")}) {
        const auto cache = newRecord(f, 2);
        LinkAnnotEditDialog dialog(f.document->cloneForSameDocument(), cache, nullptr);
        QComboBox* urls = box(dialog, "linkUrlComboBox");
        // From the second round on there is a history, yet the dialog must still start without an
        // address: remembered ones are offered, not filled in.
        QVERIFY(!button(dialog, "accept")->isEnabled());
        urls->setEditText(address);
        QVERIFY(button(dialog, "accept")->isEnabled());
        dialog.show();
        button(dialog, "accept")->click();
        QCOMPARE(dialog.resultCode(), int(DialogBase::Apply));
        QVERIFY(cache->action);
        // The action's type has the same number as the link kind the record was made with, and the
        // list holds this action alone.
        QCOMPARE(cache->action->GetType(), 2);
        QCOMPARE(cache->actionList->GetCount(), 1);
    }
    QVERIFY(QFile::exists(history));
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("Settings/LinkUrlList.json"))));
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/Settings/LinkUrlList.json")));

    // A new dialog is needed to see the history, as it is meant to be offered the next time a link
    // is edited.
    LinkAnnotEditDialog next(f.document->cloneForSameDocument(), newRecord(f, 2), nullptr);
    QStringList offered;
    for (int i = 0; i < box(next, "linkUrlComboBox")->count(); ++i)
        offered << box(next, "linkUrlComboBox")->itemText(i);
    // The repeated address is listed once and has moved to the end, behind the one used before it.
    // The extra parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(offered, (QStringList{QStringLiteral("https://example.com/b"), QStringLiteral("https://example.com/a")}));
}

// The page shown in the preview is the one the link goes to.
void TestLinkDialog::previewPagePicksTheDestination()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("three.pdf"), ++m_id,
                   pdfWithPages({QSizeF(300, 300), QSizeF(300, 300), QSizeF(300, 300)}), QSize(1000, 800)));
    const auto cache = newRecord(f, 0);
    LinkAnnotEditDialog dialog(f.document->cloneForSameDocument(), cache, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("pageIndex"));
    QCOMPARE(label->text(), QStringLiteral("1"));
    auto* navigator = dialog.findChild<PageNavigateWidget*>(QStringLiteral("smallSizePageNavigateWidget"));
    QVERIFY(navigator);
    // Stands in for the user's choice in the navigator. The signal counts pages from 0, the label
    // and the stored destination from 1, so 2 becomes 3.
    emit navigator->navigateNotify(2);
    QTRY_COMPARE(label->text(), QStringLiteral("3"));
    button(dialog, "accept")->click();
    QCOMPARE(dialog.resultCode(), int(DialogBase::Apply));
    QCOMPARE(cache->destination->GetPageIndex(), int64_t(3));
    QVERIFY(cache->action);
    // The target is checked twice, in the record's destination and in the action made from it,
    // because the two are separate objects that have to agree.
    QCOMPARE(cache->action->GetType(), 0);
    const PdfAutoPtr<IPDFDestination> target(cache->action->GetDestination());
    QVERIFY(target);
    QCOMPARE(target->GetPageIndex(), int64_t(3));
    // The preview never moved the document's own view.
    QCOMPARE(f.view->currentPageIndex(), 0);
}

// A click on a page of the preview makes it the target, wherever the preview stands: at the
// preview's own zoom the last page of four never reaches its top, yet a click on it picks it.
// The zoom buttons show the view's zoom pictures and say what they do; the page navigator shows.
void TestLinkDialog::clickedPageIsTheDestination()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    const auto cache = newRecord(f, 0);
    LinkAnnotEditDialog dialog(f.document->cloneForSameDocument(), cache, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    for (const auto& zoom : {qMakePair(QStringLiteral("zoomIn"), QStringLiteral("放大")),
                             qMakePair(QStringLiteral("zoomOut"), QStringLiteral("缩小"))}) {
        auto* zoomButton = dialog.findChild<QToolButton*>(zoom.first);
        QVERIFY(zoomButton);
        QCOMPARE(zoomButton->toolTip(), zoom.second);
        QVERIFY(!zoomButton->icon().isNull());
        // An icon made from a file name is not null even when the file cannot be loaded, so the
        // picture itself is asked for too.
        QVERIFY(!zoomButton->icon().pixmap(zoomButton->iconSize()).isNull());
    }

    auto* preview = dialog.findChild<DocumentGraphicsView*>();
    QVERIFY(preview);
    // The page navigator shows, under the preview.
    auto* navigator = dialog.findChild<PageNavigateWidget*>(QStringLiteral("smallSizePageNavigateWidget"));
    QVERIFY(navigator && navigator->isVisible());
    // Preview and navigator are compared by geometry(), which is relative to the parent, so their
    // common parent is the frame of reference here.
    QWidget* navigation = preview->parentWidget();
    // The layout may need a few events after showing, so the navigator's place is awaited. The
    // checks after it rely on that place.
    QTRY_VERIFY(navigation->rect().contains(navigator->geometry()));
    QVERIFY(navigator->geometry().top() >= preview->geometry().bottom());
    QRect taken;
    for (const char* name : {"firstPage", "prevPage", "nextPage", "lastPage"}) {
        auto* step = navigator->findChild<QToolButton*>(QLatin1String(name));
        QVERIFY(step && step->isVisible());
        // taken is the rectangle around all buttons seen so far. It starts out empty and so meets
        // nothing, and each further button has to lie clear of it.
        QVERIFY2(!taken.intersects(step->geometry()), name);
        taken |= step->geometry();
    }

    auto* label = dialog.findChild<QLabel*>(QStringLiteral("pageIndex"));
    QScrollBar* bar = preview->verticalScrollBar();
    // Until the pages are laid out there is nothing to scroll, and setting the bar to its maximum
    // would leave the preview at the first page.
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    PageGraphicsItem* last = qobject_cast<DocumentGraphicsScene*>(preview->scene())->pageItem(3);
    QVERIFY(last);
    // Half way across and 30 pixels above the lower edge, where the last page lies once the
    // preview is scrolled to the end.
    const QPoint at(preview->viewport()->width() / 2, preview->viewport()->height() - 30);
    // Makes sure that the point does hit the last page, so a changed layout fails here and not as
    // a wrong destination.
    QVERIFY(preview->items(at).contains(last));
    shapetest::viewClick(preview->viewport(), at);
    QTRY_COMPARE(label->text(), QStringLiteral("4"));
    button(dialog, "accept")->click();
    QCOMPARE(dialog.resultCode(), int(DialogBase::Apply));
    // Item 3 of the scene is page 4 in the record, as items count from 0 and destinations from 1.
    QCOMPARE(cache->destination->GetPageIndex(), int64_t(4));
    const PdfAutoPtr<IPDFDestination> target(cache->action->GetDestination());
    QVERIFY(target);
    QCOMPARE(target->GetPageIndex(), int64_t(4));
}

void TestLinkDialog::closingLeavesTheRecord()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    // Both ways out are tried, each with a fresh record, so the second cannot profit from what the
    // first left behind.
    for (const char* way : {"cancel", "closeBtn"}) {
        const auto cache = newRecord(f, 1);
        cache->borderWidth = 2;
        LinkAnnotEditDialog dialog(f.document->cloneForSameDocument(), cache, nullptr);
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(QStringLiteral("a.txt"));
        // Index 7 would store the width 8. Together with the path this gives the dialog real
        // changes to discard, so the 2 checked below means something.
        box(dialog, "lineWidthComboBox")->setCurrentIndex(7);
        dialog.show();
        // The close button is looked up as a QAbstractButton, because button() finds only a
        // QPushButton.
        if (QByteArray(way) == "cancel")
            button(dialog, "cancel")->click();
        else
            dialog.findChild<QAbstractButton*>(QStringLiteral("closeBtn"))->click();
        // The two ways are told apart by their result code, though both leave the record as it
        // was.
        QCOMPARE(dialog.resultCode(), QByteArray(way) == "cancel" ? int(DialogBase::No) : int(DialogBase::Close));
        QCOMPARE(cache->borderWidth, 2);
        // The action and its list are made only on confirming, so a path that was typed and then
        // dropped leaves neither.
        QVERIFY(!cache->action && !cache->actionList);
    }
}

LEXVANE_VIEW_TEST_MAIN(TestLinkDialog)
#include "tst_xvfb_linkdialog.moc"
