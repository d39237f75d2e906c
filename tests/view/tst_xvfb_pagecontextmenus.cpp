// The page view's context menus: the entries of each flag set, the separators and what the
// document's permissions disable, the select tool's choice of mask, the empty-area menu, and
// the markup colour swatches.
#include "ViewTestSupport.h"

#include "document/DocumentPermission.h"
#include "tools/AnnotationClipboard.h"
#include "tools/SelectModeCursorHandler.h"
#include "tools/SelectToolContextMenus.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageContextMenus.h"
#include "view/PageGraphicsItem.h"

#include <QClipboard>
#include <QGraphicsSceneContextMenuEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace viewtest;

namespace {

// One line per entry: its text, "(off)" when disabled; "-" for a separator.
QStringList entriesOf(const QMenu* menu)
{
    QStringList lines;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("-");
            continue;
        }
        // A styled entry shows its text in a label of its own, so the label is read rather than
        // the action's text. Plain actions fail the cast and fall back to text().
        auto* styled = qobject_cast<StyledWidgetAction*>(action);
        const QString text = styled ? styled->textLabel()->text() : action->text();
        lines << (action->isEnabled() ? text : text + QStringLiteral("(off)"));
    }
    return lines;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data", and QFETCH reads
// the columns by name. The tests that open a document each use an id of their own, from 130 to
// 133.
class TestPageContextMenus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void annotationMenuEntries_data();
    void annotationMenuEntries();
    void annotationMenuNeedsPermissions();
    void textSelectionMenuEntries_data();
    void textSelectionMenuEntries();
    void handMenuAtLargestZoom();
    void menuFlagsOfSelections_data();
    void menuFlagsOfSelections();
    void emptyAreaMenuPastesOnlyAnnotations();
    void colorMenuEmitsOpaqueSwatches();

private:
    // Started before the first test and stopped after the last, since Qt Test calls initTestCase
    // and cleanupTestCase around the whole run. The tests in between share this one worker.
    opentest::WorkerThread m_worker;
};

void TestPageContextMenus::annotationMenuEntries_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("signaturable");
    QTest::addColumn<QStringList>("entries");
    const QString all = QStringLiteral("打开弹出注释,复制,剪切,粘贴,删除,-,全选,设置为默认,属性");
    // The rows differ by single bits, which shows what each bit adds: 0xFF and 0x7F differ by
    // 0x80, the last entry "属性"; 0xFE and 0xBE by 0x40, "设置为默认"; 0xFF and 0xFE by 0x01, "打开弹出注释".
    // Of these eight-bit sets, only the full one has a separator.
    QTest::newRow("shapes 0xFF") << 0xFF << true << all.split(',');
    QTest::newRow("0x7F has no separator") << 0x7F << true
                                           << QStringLiteral("打开弹出注释,复制,剪切,粘贴,删除,全选,设置为默认").split(',');
    QTest::newRow("markup 0xF1") << 0xF1 << true << QStringLiteral("打开弹出注释,删除,全选,设置为默认,属性").split(',');
    QTest::newRow("typewriter 0xBE") << 0xBE << true << QStringLiteral("复制,剪切,粘贴,删除,全选,属性").split(',');
    QTest::newRow("text box 0xFE") << 0xFE << true << QStringLiteral("复制,剪切,粘贴,删除,全选,设置为默认,属性").split(',');
    // Both seal rows use the same flags, so the entries stay the same and only the permission
    // differs. Without signing, the two entries behind the separator are disabled rather than
    // removed. Online verification is off in both rows.
    QTest::newRow("seal, signing allowed") << 0xF00 << true
                                           << QStringLiteral("在线验证(off),离线验证,-,移除电子签章,转换为图像").split(',');
    QTest::newRow("seal, signing forbidden")
        << 0xF00 << false << QStringLiteral("在线验证(off),离线验证,-,移除电子签章(off),转换为图像(off)").split(',');
}

void TestPageContextMenus::annotationMenuEntries()
{
    QFETCH(int, flags);
    QFETCH(bool, signaturable);
    QFETCH(QStringList, entries);
    const auto document = openDocument(QStringLiteral("menus.pdf"), 130, QStringLiteral("pdf/minimal-document.pdf"));
    QVERIFY(document && document->permission());
    // Set before build(), because the entries are created there with their enabled state.
    document->permission()->setSignaturable(signaturable);
    AnnotationContextMenu menu(document.get(), nullptr);
    QSignalSpy deletes(&menu, &AnnotationContextMenu::deleteAction);
    QVERIFY(menu.build(flags));
    QCOMPARE(entriesOf(&menu), entries);
    // Triggers the delete entry, if the menu has one, and the spy must then hold one signal. The
    // seal rows have no such entry, so the mask with DeleteEntry gives 0 and no signal is
    // expected.
    for (QAction* action : menu.actions()) {
        auto* styled = qobject_cast<StyledWidgetAction*>(action);
        if (styled && styled->textLabel()->text() == QStringLiteral("删除"))
            action->trigger();
    }
    QCOMPARE(deletes.size(), (flags & AnnotationContextMenu::DeleteEntry) ? 1 : 0);
    // The rows open their documents under the same id one after the other, so it is given back
    // before the next row.
    DocumentWorker::instance()->removeDocument(130);
}

void TestPageContextMenus::annotationMenuNeedsPermissions()
{
    // A DocumentDetail that has opened nothing has no permission object. build() then reports
    // false and leaves the menu without entries, even for the full flag set. The text menu has no
    // build step to report through, so only its emptiness can be checked.
    DocumentDetail unopened(nullptr);
    QVERIFY(!unopened.permission());
    AnnotationContextMenu menu(&unopened, nullptr);
    QVERIFY(!menu.build(0xFF));
    QVERIFY(menu.actions().isEmpty());
    TextSelectionContextMenu text(&unopened, nullptr);
    QVERIFY(text.actions().isEmpty());
}

void TestPageContextMenus::textSelectionMenuEntries_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("annotable");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("PDF") << QStringLiteral("pdf/minimal-document.pdf") << true
                         << QStringLiteral("复制,-,全选,取消全选,-,高亮,添加下划线,删除线,波浪线,插入文本,-,添加书签,-,创建链接")
                                .split(',');
    // The OFD menu differs from the PDF one in two places: "添加大纲" stands where the PDF has "添加书签",
    // and "关联到语义树" is added in a group of its own.
    QTest::newRow("OFD") << QStringLiteral("ofd/helloworld.ofd") << true
                         << QStringLiteral("复制,-,全选,取消全选,-,高亮,添加下划线,删除线,波浪线,插入文本,-,添加大纲,-,"
                                           "关联到语义树,-,创建链接")
                                .split(',');
    // Losing the annotating permission disables the five markup entries and the link. Copying,
    // selecting and adding a bookmark change nothing on the page and stay enabled.
    QTest::newRow("PDF without annotating")
        << QStringLiteral("pdf/minimal-document.pdf") << false
        << QStringLiteral("复制,-,全选,取消全选,-,高亮(off),添加下划线(off),删除线(off),波浪线(off),插入文本(off),-,添加书签,-,"
                          "创建链接(off)")
               .split(',');
}

void TestPageContextMenus::textSelectionMenuEntries()
{
    QFETCH(QString, fixture);
    QFETCH(bool, annotable);
    QFETCH(QStringList, entries);
    const auto document = openDocument(QFileInfo(fixture).fileName(), 131, fixture);
    QVERIFY(document && document->permission());
    // Must come before the menu is constructed: the constructor fills it, so a later change of the
    // permission would not be seen in the entries compared here.
    document->permission()->setAnnotable(annotable);
    TextSelectionContextMenu menu(document.get(), nullptr);
    QCOMPARE(entriesOf(&menu), entries);
    DocumentWorker::instance()->removeDocument(131);
}

void TestPageContextMenus::handMenuAtLargestZoom()
{
    const auto document = openDocument(QStringLiteral("hand.pdf"), 132, QStringLiteral("pdf/minimal-document.pdf"));
    QVERIFY(document && document->displayController());
    // At the upper limit there is nothing left to zoom into, so "放大" is expected off while "缩小"
    // stays on.
    document->displayController()->setScale(0, DisplayController::kMaxScale);
    HandModePageMenu menu(document.get(), nullptr);
    QCOMPARE(entriesOf(&menu), QStringLiteral("放大(off),缩小,-,下个视图,上个视图,-,添加书签,打印").split(','));
    QSignalSpy bookmarks(document.get(), &DocumentDetail::addBookmarkRequested);
    // Separators are actions too and count in the index: 0 and 1 are the zoom entries, 2 a
    // separator, 3 and 4 the views, 5 a separator, so 6 is "添加书签".
    menu.actions().at(6)->trigger();
    QCOMPARE(bookmarks.size(), 1);
    DocumentWorker::instance()->removeDocument(132);
}

void TestPageContextMenus::menuFlagsOfSelections_data()
{
    using namespace AnnotationTypeCodes;
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("flags");
    QTest::newRow("nothing") << QList<int>{} << 0;
    QTest::newRow("markup and caret") << QList<int>{Highlight, Underline, Strikeout, SquigglyUnderline, InsertCaret} << 0xF1;
    QTest::newRow("shapes and ink") << QList<int>{Rectangle, Oval, Arrow, Line, Polygon, PolyLine, Cloud, Ink} << 0xFF;
    QTest::newRow("typewriters") << QList<int>{TypeWriter, TypeWriter} << 0xBE;
    QTest::newRow("text box") << QList<int>{TextBox} << 0xFE;
    // A mixed selection gets the entries of both kinds: 0xF1 for markup and 0xFE for a text box
    // together cover 0xFF. Copy, cut and paste come from the text box, the popup entry from the
    // markup.
    QTest::newRow("markup and a text box") << QList<int>{Highlight, TextBox} << 0xFF;
    QTest::newRow("stamp") << QList<int>{Stamp} << 0xFF;
    QTest::newRow("area highlight") << QList<int>{AreaHighlight} << 0xFF;
}

void TestPageContextMenus::menuFlagsOfSelections()
{
    QFETCH(QList<int>, types);
    QFETCH(int, flags);
    // The flags depend on the type codes alone, so neither a document nor a view is needed here.
    QCOMPARE(SelectToolContextMenus::menuFlagsOfTypes(types), flags);
}

// A right click on an empty part of a page: "粘贴" is enabled only while the clipboard holds
// copied annotations.
void TestPageContextMenus::emptyAreaMenuPastesOnlyAnnotations()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 133));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    PageGraphicsItem* page = f.scene->pageItem(0);
    tool->setLayerItem(page->annotationLayerItem());
    for (const bool withAnnotations : {false, true}) {
        // The clipboard takes ownership of the data, so a new object is made for each turn and not
        // deleted here.
        auto* data = new QMimeData;
        // Both turns put plain text on the clipboard, so the first one proves that text alone does
        // not enable pasting. In the second, the annotation format is enough, although the encoded
        // list is empty.
        data->setText(QStringLiteral("text"));
        if (withAnnotations)
            data->setData(AnnotationClipboard::mimeType(), AnnotationClipboard::encode({}));
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
        event.setScenePos(page->mapToScene(QPointF(5, 5)));
        event.setScreenPos(QPoint(100, 100));
        QString name;
        QStringList entries;
        // contextMenuEvent() does not return while its popup is open, so the popup has to be read
        // and closed from inside that call. The timer fires in the menu's own event loop. The
        // captured locals are still alive then, because the call has not returned.
        QTimer::singleShot(0, this, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                name = popup->objectName();
                entries = entriesOf(qobject_cast<QMenu*>(popup));
                popup->close();
            }
        });
        QVERIFY(!tool->contextMenuEvent(&event));
        // The name stays empty if no popup came up, so this also fails when the menu was never
        // shown.
        QCOMPARE(name, QStringLiteral("nullSelectMenu"));
        const QString paste = withAnnotations ? QStringLiteral("粘贴") : QStringLiteral("粘贴(off)");
        QCOMPARE(entries, (QStringList{paste, QStringLiteral("全选")}));
    }
}

void TestPageContextMenus::colorMenuEmitsOpaqueSwatches()
{
    TextMarkupAnnotationColorMenu menu(nullptr);
    QCOMPARE(menu.sizeHint(), QSize(210, 60));
    QSignalSpy colors(&menu, &TextMarkupAnnotationColorMenu::colorSelected);
    const QList<QPushButton*> swatches = menu.findChildren<QPushButton*>(QStringLiteral("colorButton"));
    QCOMPARE(swatches.size(), 6);
    // The second and the sixth of the six swatches are clicked, and the signals must come in the
    // same order with the matching colours.
    QTest::mouseClick(swatches[1], Qt::LeftButton);
    QTest::mouseClick(swatches[5], Qt::LeftButton);
    QCOMPARE(colors.size(), 2);
    // QColor compares alpha as well, and the three-value constructor sets it to 255, so a
    // translucent swatch would fail here.
    QCOMPARE(colors[0][0].value<QColor>(), QColor(0xff, 0x59, 0x4a));
    QCOMPARE(colors[1][0].value<QColor>(), QColor(0xb7, 0x69, 0xf3));
    // Picking a colour must not close the menu: it is still up after two clicks.
    QVERIFY(menu.isVisible());
}

// The class carries Q_OBJECT inside a source file, so its moc output has to be included below,
// after the class is fully declared.
LEXVANE_VIEW_TEST_MAIN(TestPageContextMenus)
#include "tst_xvfb_pagecontextmenus.moc"
