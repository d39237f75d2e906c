// The link tool on real views: a drawn link opens the editor with its defaults, a confirmed
// editor is one undo step, a cancelled one leaves the document as it was (also when the drag
// crossed pages); the link menu's edit is an undoable change; links from selected text.
#include "../items/ShapeTestSupport.h"
#include "LinkTestSupport.h"

#include "annotation/AnnotationTypes.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "history/PDFBuffer.h"
#include "history/UndoStack.h"
#include "items/LinkGraphicsItem.h"
#include "tools/LinkCursorHandler.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageContextMenus.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"

#include <QComboBox>
#include <QLineEdit>
#include <QGraphicsSceneContextMenuEvent>
#include <QTabWidget>
#include <QtTest>

using namespace viewtest;
using namespace shapetest;
using namespace linktest;
using namespace nsKestrum;

namespace {

// The document's CursorHandler::Ptr owns the tool. Finishing or cancelling a link puts the select
// tool back, so use the returned pointer only while the link is still being drawn.
LinkCursorHandler* installLinkTool(ViewFixture& f, int kind)
{
    auto* tool = new LinkCursorHandler(f.view.get(), kind);
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    return tool;
}

// Callers rely on the order: they take last() as the link just made, so a new link has to come
// after those the page already had.
QList<PageAnnotation::Ptr> linksOf(PageGraphicsItem* page)
{
    return annotationsOf(page, int(AnnotationType::Link));
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a failure shows
// up only in what the caller does with the bytes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The kind of the link, its file or web address, and the text shown for it.
QStringList targetOf(const PageAnnotation::Ptr& annotation)
{
    // The lock is held until the list is built, because the link object is made from the
    // annotation and read while the strings are collected.
    QReadLocker locker(annotation->lock());
    const auto link = annotation->createLinkAnnotation();
    const int kind = link->actionKind();
    // Kinds other than OpenFile go through uri(). A go-to link to the first page is expected to
    // give its kind, no address and "跳转到页面: 1".
    return {QString::number(kind), kind == LinkAnnotation::OpenFile ? link->filePath() : link->uri(),
            link->actionDescription()};
}

// The character box is in page coordinates; the result is in the page item's coordinates. A caller
// that needs a viewport point still has to go through mapToScene and the view's mapFromScene. The
// index must be below the page's character count.
QPointF charCentre(PageGraphicsItem* page, int index)
{
    const PdfAutoPtr<IPDFTextSelector> selector = page->pdfTextSelector(true);
    return page->pageContext()->mapPointFromPage(toQRectF(selector->GetCharBox(index)).center());
}

} // namespace

// The tests share one worker thread, started before the first and stopped after the last. Each
// test opens its own documents, so no links or undo steps carry over from one to the next.
class TestLinkTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt can queue a signal argument between threads only if its type is registered. The name
        // is given without a namespace because Qt looks the type up by its spelling. This is done
        // before the worker starts.
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }

    void confirmedLinkHasTheDefaultsAndIsOneStep_data();
    void confirmedLinkHasTheDefaultsAndIsOneStep();
    void cancelLeavesDocumentAndUndoStack_data();
    void cancelLeavesDocumentAndUndoStack();
    void linkMenuEditIsUndoable();
    void linksFromSelectedText_data();
    void linksFromSelectedText();
    void typedTargetRoundTrips_data();
    void typedTargetRoundTrips();
    void editKeepsAnActionItCannotShow();

private:
    opentest::WorkerThread m_worker;
    // Incremented before every open, so each document gets an id of its own, starting at 601. A
    // test that opens two documents uses two ids.
    int m_id = 600;
};

void TestLinkTool::confirmedLinkHasTheDefaultsAndIsOneStep_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << QStringLiteral("pdf/minimal-document.pdf");
    QTest::newRow("ofd") << QStringLiteral("ofd/helloworld.ofd");
}

void TestLinkTool::confirmedLinkHasTheDefaultsAndIsOneStep()
{
    QFETCH(QString, fixture);
    ViewFixture f;
    QVERIFY(f.open(fixture, ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    // Counted first because a fixture may already contain links; later checks are relative to this
    // number.
    const int before = linksOf(page).size();
    CommandSteps steps(f.document.get());

    installLinkTool(f, LinkAnnotation::GoToPage);
    QString title;
    QString pageNumber;
    QStringList tabs;
    // Registered before the drag, since the editor opens as a result of the mouse release. The
    // handler writes to locals by reference, so it has to run before this function returns.
    onNextLinkDialog([&](LinkAnnotEditDialog* dialog) {
        auto* tabWidget = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        // If the tab widget is missing, the list stays empty and the comparison after the drag
        // fails, instead of a null pointer being used here.
        for (int i = 0; tabWidget && i < tabWidget->count(); ++i)
            tabs << tabWidget->tabText(i);
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("pageIndex")))
            pageNumber = label->text();
        clickButton(dialog, "accept");
    });
    viewDrag(f.view.get(), page, QPointF(150, 150), QPointF(260, 230));
    QVERIFY(steps.wait());

    // Compared here and not in the handler: a failing QCOMPARE returns only from the function it
    // stands in, so inside the handler it would skip the click that closes the editor.
    QCOMPARE(tabs, (QStringList{QStringLiteral("行动"), QStringLiteral("外观")}));
    QCOMPARE(pageNumber, QStringLiteral("1"));
    QCOMPARE(f.document->undoStack()->count(), 1);
    QVERIFY(f.document->isModified());
    // The link tool serves for one link; after it the document is back on the select tool.
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    const QList<PageAnnotation::Ptr> links = linksOf(page);
    QCOMPARE(links.size(), before + 1);
    const PageAnnotation::Ptr created = links.last();
    {
        // The braces end the read lock before the undo and redo below, so those do not run while
        // this test still holds the annotation.
        QReadLocker locker(created->lock());
        const auto link = created->createLinkAnnotation();
        QCOMPARE(link->actionKind(), int(LinkAnnotation::GoToPage));
        const PdfAutoPtr<IPDFDestination> destination = link->destination();
        QVERIFY(destination);
        QCOMPARE(destination->GetFitType(), 3);
        // The destination counts pages from 1: the link was drawn on pageItem(0) and targets its
        // own page by default, so 1 is the first page and agrees with the label "1" in the editor.
        QCOMPARE(destination->GetPageIndex(), int64_t(1));
    }
    const LinkLook look = lookOf(created);
    QCOMPARE(look.dashes, (QVector<int>{2, 2}));
    QCOMPARE(look.width, 1.0f);
    QVERIFY(!pageRectOf(created).isEmpty());

    // Undo and redo finish later than the call that starts them, so each is followed by a wait
    // before the links are counted again.
    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QCOMPARE(linksOf(page).size(), before);
    f.document->undoStack()->redo();
    QVERIFY(steps.wait());
    QCOMPARE(linksOf(page).size(), before + 1);
}

// The editor is closed without confirming; a drag over two pages makes the link on the page
// it started on, and that is the page it must be taken from.
void TestLinkTool::cancelLeavesDocumentAndUndoStack_data()
{
    QTest::addColumn<bool>("crossPages");
    QTest::addColumn<QString>("button");
    QTest::newRow("one page, cancel") << false << QStringLiteral("cancel");
    QTest::newRow("one page, close") << false << QString();
    QTest::newRow("two pages, cancel") << true << QStringLiteral("cancel");
}

void TestLinkTool::cancelLeavesDocumentAndUndoStack()
{
    QFETCH(bool, crossPages);
    QFETCH(QString, button);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("two-pages.pdf"), ++m_id, pdfWithPages({QSizeF(300, 300), QSizeF(300, 300)}),
                   QSize(1000, 800)));
    f.document->setView(f.view.get());
    PageGraphicsItem* first = f.scene->pageItem(0);
    PageGraphicsItem* second = f.scene->pageItem(1);
    QVERIFY(QTest::qWaitFor([first] { return first->isImageReady(); }, testwait::kStateTimeout));

    auto* tool = installLinkTool(f, LinkAnnotation::OpenWebPage);
    bool shown = false;
    onNextLinkDialog([&](LinkAnnotEditDialog* dialog) {
        shown = true;
        // A row without a button name closes the window itself, which must have the same result as
        // pressing cancel.
        if (button.isEmpty())
            dialog->close();
        else
            clickButton(dialog, qPrintable(button));
    });
    QWidget* viewport = f.view->viewport();
    const QPoint from = viewPoint(f.view.get(), first, QPointF(100, 100));
    const QPoint to = crossPages ? viewPoint(f.view.get(), second, QPointF(150, 80))
                                 : viewPoint(f.view.get(), first, QPointF(200, 180));
    // Guards the setup: if the layout put the end point outside the viewport, the drag would not
    // test what the row describes.
    QVERIFY(f.view->viewport()->rect().contains(to));
    // The drag is sent event by event, not with viewDrag, so that the tool can be checked between
    // press and release and the end point can lie on another page.
    viewMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Shows that the press started a drawing. The tool is checked now because the release ends
    // with the select tool installed in its place.
    QVERIFY(tool->drawingItem());
    // A move has no button that changed, but the left one is still held; for the release it is the
    // other way round.
    viewMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

    // Read straight after the release without waiting: the editor opens and closes while that
    // event is being handled. Without this check, a drag that opened no editor would also pass the
    // checks for no links and no undo steps.
    QVERIFY(shown);
    QVERIFY(linksOf(first).isEmpty());
    QVERIFY(linksOf(second).isEmpty());
    QCOMPARE(f.document->undoStack()->count(), 0);
    QVERIFY(!f.document->isModified());
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
}

// A link picked by a right click offers "编辑"; the change it makes is one undo step that
// marks the document modified.
void TestLinkTool::linkMenuEditIsUndoable()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    CommandSteps steps(f.document.get());
    installLinkTool(f, LinkAnnotation::GoToPage);
    onNextLinkDialog([](LinkAnnotEditDialog* dialog) { clickButton(dialog, "accept"); });
    viewDrag(f.view.get(), page, QPointF(150, 150), QPointF(260, 230));
    QVERIFY(steps.wait());
    const PageAnnotation::Ptr link = linksOf(page).last();
    QCOMPARE(lookOf(link).width, 1.0f);
    // Makes the state with the new link the clean one, so that a stack that is not clean later on
    // can be put down to the edit alone.
    f.document->undoStack()->setClean();
    QVERIFY(f.document->undoStack()->isClean());

    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool);
    // Nothing may be selected beforehand, since the right click itself has to pick the link.
    page->annotationLayerItem()->clearSelection(false);
    // The event goes directly to the tool and not through the scene, so the layer to work on is
    // set by hand.
    tool->setLayerItem(page->annotationLayerItem());
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    // The centre of the link drawn above: (150 + 260) / 2 = 205 and (150 + 230) / 2 = 190.
    event.setScenePos(page->mapToScene(QPointF(205, 190)));
    event.setScreenPos(QPoint(100, 100));
    QString menuName;
    onNextLinkDialog([](LinkAnnotEditDialog* dialog) {
        // The index is one less than the width: index 4 gives the width 5 checked below, as index
        // 2 gives 3 in linksFromSelectedText.
        dialog->findChild<QComboBox*>(QStringLiteral("lineWidthComboBox"))->setCurrentIndex(4);
        dialog->findChild<QComboBox*>(QStringLiteral("lineStyleComboBox"))->setCurrentIndex(0);
        clickButton(dialog, "accept");
    });
    // contextMenuEvent does not return while the menu is open, so the menu is operated from a
    // timer that fires during that call. It has to be set up before the call.
    QTimer::singleShot(0, this, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        // If no popup appears the name stays empty, and the comparison with "linkMenu" fails.
        menuName = popup->objectName();
        for (QAction* action : popup->actions()) {
            auto* styled = qobject_cast<StyledWidgetAction*>(action);
            if (styled && styled->textLabel()->text() == QStringLiteral("编辑") && action->isEnabled())
                action->trigger();
        }
        // Closing the popup lets the blocked contextMenuEvent call return, also when no entry
        // matched.
        popup->close();
    });
    QVERIFY(!tool->contextMenuEvent(&event));
    QCOMPARE(menuName, QStringLiteral("linkMenu"));
    // The edit arrives after the menu call has returned, hence the retry. It shows through the
    // pointer taken before the edit, so the same annotation object is changed and not replaced.
    QTRY_COMPARE(lookOf(link).width, 5.0f);
    QCOMPARE(lookOf(link).style, 3);
    // One step for making the link and one for the edit.
    QCOMPARE(f.document->undoStack()->count(), 2);
    QVERIFY(!f.document->undoStack()->isClean());
    QVERIFY(f.document->isModified());

    // A single undo takes back width and style together and leaves the link itself in place, so
    // the count stays at 1.
    f.document->undoStack()->undo();
    QTRY_COMPARE(lookOf(link).width, 1.0f);
    QCOMPARE(lookOf(link).dashes, (QVector<int>{2, 2}));
    QCOMPARE(linksOf(page).size(), 1);
}

// One link a page over text selected on two pages; confirmed, one "multiPageLink" step with
// the editor's settings; cancelled, no link stays and neither a step nor a change is left.
void TestLinkTool::linksFromSelectedText_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestLinkTool::linksFromSelectedText()
{
    QFETCH(bool, confirm);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool);
    PageGraphicsItem* first = f.scene->pageItem(0);
    PageGraphicsItem* second = f.scene->pageItem(1);
    QVERIFY(first->pdfTextSelector(true) && second->pdfTextSelector(true));
    const int before = linksOf(first).size() + linksOf(second).size();
    std::shared_ptr<MultiPageTextSelection> selection = tool->textSelection();
    const int count = first->pdfTextSelector(true)->GetCharCount();
    // The selection starts 20 characters before the end of the first page, so it takes in the tail
    // of that page and, once extended, the start of the second. begin() is given a point in the
    // page item's coordinates.
    QCOMPARE(selection->begin(first, charCentre(first, count - 20)), 1);
    // extendTo() takes a viewport point, which depends on the scroll position. The view therefore
    // moves to the second page, and pending events are handled, before the point is worked out.
    f.view->gotoPage(1, QPointF(0, 0));
    QApplication::processEvents();
    selection->extendTo(f.view->mapFromScene(second->mapToScene(charCentre(second, 10))));
    selection->finishSelecting();
    QVERIFY(selection->hasSelectedText());

    bool shown = false;
    onNextLinkDialog([&](LinkAnnotEditDialog* dialog) {
        shown = true;
        QCOMPARE(dialog->actionKind(), int(LinkAnnotation::GoToPage));
        dialog->findChild<QComboBox*>(QStringLiteral("lineWidthComboBox"))->setCurrentIndex(2);
        clickButton(dialog, confirm ? "accept" : "cancel");
    });
    tool->annotateSelectedLink(QPoint(100, 100));
    // Waits for both the editor and the end of the selection, as the selection is dropped whether
    // the links are confirmed or cancelled.
    QVERIFY(QTest::qWaitFor([&] { return shown && !selection->hasSelectedText(); }, testwait::kStateTimeout));
    if (confirm) {
        QTRY_COMPARE(f.document->undoStack()->count(), 1);
        QCOMPARE(f.document->undoStack()->text(0), QStringLiteral("multiPageLink"));
        // Two more links but one undo step: the pages are handled together, so one undo is enough
        // for both.
        QTRY_COMPARE(linksOf(first).size() + linksOf(second).size(), before + 2);
        for (PageGraphicsItem* page : {first, second}) {
            const LinkLook look = lookOf(linksOf(page).last());
            QCOMPARE(look.width, 3.0f);
            QCOMPARE(look.dashes, (QVector<int>{2, 2}));
        }
        QVERIFY(f.document->undoStack()->canUndo());
    } else {
        QTRY_COMPARE(linksOf(first).size() + linksOf(second).size(), before);
        QCOMPARE(f.document->undoStack()->count(), 0);
        // An empty stack with nothing to redo shows that cancelling did not take the links away by
        // undoing a step, which would have left one to redo.
        QVERIFY(!f.document->undoStack()->canRedo());
        QVERIFY(!f.document->isModified());
    }
}

// A web address or file typed in the editor stays the link's target on its page, through
// saving and opening again, and in the link's record.
void TestLinkTool::typedTargetRoundTrips_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target");
    const QString pdf = QStringLiteral("pdf/minimal-document.pdf");
    const QString ofd = QStringLiteral("ofd/helloworld.ofd");
    const int web = LinkAnnotation::OpenWebPage;
    // The addresses hold characters that need escaping in the file: parentheses delimit strings in
    // PDF, while & and < are special in the XML that OFD uses. The non-ASCII rows test the text
    // encoding.
    QTest::newRow("pdf, web") << pdf << web << QStringLiteral("https://example.com/a?b=1&c=(2)");
    QTest::newRow("ofd, web") << ofd << web << QStringLiteral("https://example.com/a?b=1&c=<2>");
    QTest::newRow("pdf, web, non-ASCII") << pdf << web << QStringLiteral("https://例子.测试/路径?名=值");
    QTest::newRow("ofd, web, non-ASCII") << ofd << web << QStringLiteral("https://例子.测试/路径?名=值");
    QTest::newRow("pdf, file") << pdf << int(LinkAnnotation::OpenFile) << QStringLiteral("附件/notes (1).txt");
    // A go-to link made on the first page targets it; its tip counts pages from 1.
    QTest::newRow("pdf, page") << pdf << int(LinkAnnotation::GoToPage) << QString();
    QTest::newRow("ofd, page") << ofd << int(LinkAnnotation::GoToPage) << QString();
}

void TestLinkTool::typedTargetRoundTrips()
{
    QFETCH(QString, fixture);
    QFETCH(int, kind);
    QFETCH(QString, target);
    ViewFixture f;
    QVERIFY(f.open(fixture, ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    const int before = linksOf(page).size();
    CommandSteps steps(f.document.get());

    installLinkTool(f, kind);
    onNextLinkDialog([&](LinkAnnotEditDialog* dialog) {
        // A go-to link gets no input here; its default target, the page it was drawn on, is
        // accepted as it is.
        if (kind == LinkAnnotation::OpenFile)
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(target);
        else if (kind == LinkAnnotation::OpenWebPage)
            dialog->findChild<QComboBox*>(QStringLiteral("linkUrlComboBox"))->setEditText(target);
        clickButton(dialog, "accept");
    });
    viewDrag(f.view.get(), page, QPointF(150, 150), QPointF(260, 230));
    QVERIFY(steps.wait());
    QCOMPARE(linksOf(page).size(), before + 1);
    // The target is appended only within the inner choice, so the page text stays "跳转到页面: 1" while
    // a web link gives "打开网页: " followed by its address.
    const QString shown = kind == LinkAnnotation::GoToPage ? QStringLiteral("跳转到页面: 1")
        : (kind == LinkAnnotation::OpenFile ? QStringLiteral("打开文档: ") : QStringLiteral("打开网页: ")) + target;
    // This one list is expected three times: from the link on the page, from the saved file opened
    // again, and from the record imported at the end.
    const QStringList made{QString::number(kind), target, shown};
    QCOMPARE(targetOf(linksOf(page).last()), made);
    // Serialized from the link on the page before saving, so the import at the end tests the
    // record separately from the file.
    const PdfAutoPtr<IPDFByteString> record(linksOf(page).last()->pdfAnnot()->Serialize());
    QVERIFY(record);

    f.document->save(false);
    QVERIFY(!f.document->needsSave());
    ViewFixture again;
    // The saved bytes are opened as a second document with its own id, while the first stays open.
    // The name keeps the fixture's extension, for example "reopened-helloworld.ofd".
    QVERIFY(again.open(QStringLiteral("reopened-") + QFileInfo(fixture).fileName(), ++m_id,
                       fileBytes(f.document->filePath()), QSize(1000, 800)));
    const QList<PageAnnotation::Ptr> reopened = linksOf(again.scene->pageItem(0));
    QCOMPARE(reopened.size(), before + 1);
    QCOMPARE(targetOf(reopened.last()), made);

    // The record taken for the clipboard and the journal keeps the target too.
    QByteArray bytes(record->GetData(), int(record->GetLength()));
    const PdfAutoPtr<IPDFPageAnnots> annots = again.scene->pageItem(0)->pdfPageAnnots(true);
    const PdfAutoPtr<IPDFPageAnnotIterator> end(annots->End());
    // The temporary buffer lives until the end of this statement and points to bytes, so the
    // import has to read all it needs during the call. The annotation is placed at the end of the
    // page's list.
    const PdfAutoPtr<IPDFPageAnnotIterator> placed(
        annots->ImportAnnot(end.get(), PdfAutoPtr<IPDFBuffer>(new PDFBuffer(&bytes)).get()));
    QVERIFY(placed);
    const PdfAutoPtr<IPDFPageAnnot> imported(placed->Current());
    QVERIFY(imported);
    // The imported annotation is wrapped with the reopened document, the one it now belongs to, so
    // that targetOf can read it like any other link.
    QCOMPARE(targetOf(std::make_shared<PageAnnotation>(imported, again.document->pdfDocument())), made);
}

// The editor shows only the look of a link whose action is none of its kinds (here a named
// action); editing that look leaves the action as it was.
void TestLinkTool::editKeepsAnActionItCannotShow()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("named-link.pdf"), ++m_id,
                   pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
                                   "<< /Type /Annot /Subtype /Link /Rect [50 50 150 100] /Border [0 0 1] "
                                   "/A << /S /Named /N /NextPage >> >>"}),
                   QSize(1000, 800)));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    QCOMPARE(linksOf(page).size(), 1);
    const PageAnnotation::Ptr link = linksOf(page).first();
    // Kind, address and description are all kept, so the comparison after the edit would notice a
    // change in any of them.
    const QStringList before = targetOf(link);
    QCOMPARE(before.first(), QString::number(LinkAnnotation::OtherAction));

    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool);
    QStringList tabs;
    onNextLinkDialog([&](LinkAnnotEditDialog* dialog) {
        auto* tabWidget = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        for (int i = 0; tabWidget && i < tabWidget->count(); ++i)
            tabs << tabWidget->tabText(i);
        dialog->findChild<QComboBox*>(QStringLiteral("lineWidthComboBox"))->setCurrentIndex(4);
        clickButton(dialog, "accept");
    });
    // The editor is opened directly, without the menu, and has been confirmed by the time the call
    // returns, so the tab names can be compared at once.
    QVERIFY(tool->editLink(link));
    // The "行动" tab is missing, so the editor offers no way to replace an action it cannot show.
    QCOMPARE(tabs, QStringList{QStringLiteral("外观")});
    // The new width is awaited first; comparing the target before the edit has been applied would
    // prove nothing.
    QTRY_COMPARE(lookOf(link).width, 5.0f);
    QCOMPARE(targetOf(link), before);
    QReadLocker locker(link->lock());
    // A named action has no destination, and changing the look must not have given it one.
    QVERIFY(!link->createLinkAnnotation()->destination());
}

// The test class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included
// here, after the class.
LEXVANE_VIEW_TEST_MAIN(TestLinkTool)
#include "tst_xvfb_linktool.moc"
