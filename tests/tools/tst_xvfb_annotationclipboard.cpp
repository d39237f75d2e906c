// Copying, pasting and cutting annotations through the system clipboard on real views: the
// paste place, one undo step per paste, kinds that are not copied, pasting from a PDF into an
// OFD document, crafted clipboard bytes, drawings too large for a record and pastes of more
// records than one paste takes.
#include "../view/ViewTestSupport.h"
#include "HostileAnnots.h"
#include "LinkTestSupport.h"
#include "PageAnnotationTestSupport.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationCreator.h"
#include "annotation/AnnotationHitTester.h"
#include "document/PageTransform.h"
#include "history/UndoStack.h"
#include "tools/AnnotationClipboard.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <QClipboard>
#include <QDataStream>
#include <QMimeData>
#include <QReadLocker>
#include <QtTest>

using namespace annotationtest;
using namespace viewtest;
using namespace nsKestrum;

namespace {

SelectModeCursorHandler* selectTool(ViewFixture& f, PageGraphicsItem* page)
{
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    if (tool)
        tool->setLayerItem(page->annotationLayerItem());
    return tool;
}

QByteArray clipboardBytes()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data ? data->data(AnnotationClipboard::mimeType()) : QByteArray();
}

void setClipboardBytes(const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData(AnnotationClipboard::mimeType(), bytes);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace

class TestAnnotationClipboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void craftedBytesAreBounded_data();
    void craftedBytesAreBounded();
    void pastesAreOffsetAndUndoneOneByOne();
    void markupIsNotCopied();
    void nothingPickedLeavesTheClipboard();
    void pdfAnnotationPastesIntoOfd();
    void craftedClipboardPastesNothing();
    void drawingTooLargeIsNotCopied();
    void pasteBeyondItsLimitIsRefused_data();
    void pasteBeyondItsLimitIsRefused();

private:
    opentest::WorkerThread m_worker;
};

void TestAnnotationClipboard::craftedBytesAreBounded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("records");
    const QByteArray two = AnnotationClipboard::encode({QByteArray("abc"), QByteArray("defg")});
    QTest::newRow("well formed") << two << 2;
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("zero count") << AnnotationClipboard::encode({}) << 0;
    QTest::newRow("truncated second record") << two.left(two.size() - 2) << 1;
    QTest::newRow("truncated length") << two.left(4 + 4 + 3 + 2) << 1;
    QByteArray huge;
    {
        QDataStream stream(&huge, QIODevice::WriteOnly);
        stream << qint32(0x7fffffff) << QByteArray("x");
    }
    QTest::newRow("count 2^31 - 1") << huge << 1;
    QByteArray negative;
    {
        QDataStream stream(&negative, QIODevice::WriteOnly);
        stream << qint32(-2147483647 - 1) << QByteArray("x");
    }
    QTest::newRow("count -2^31") << negative << 0;
    QByteArray longRecord;
    {
        QDataStream stream(&longRecord, QIODevice::WriteOnly);
        stream << qint32(1) << quint32(0x7ffffff0);
        stream.writeRawData("abc", 3);
    }
    QTest::newRow("record longer than the bytes") << longRecord << 0;
}

void TestAnnotationClipboard::craftedBytesAreBounded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, records);
    QCOMPARE(AnnotationClipboard::decode(bytes).size(), records);
}

// Three pastes of a copied rectangle at one place: the first centred there, the next two
// (8, −8) and (16, −16) aside; each is one undo step, and a new copy starts at the place again.
void TestAnnotationClipboard::pastesAreOffsetAndUndoneOneByOne()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 120));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const QRectF drawn(100, 500, 60, -40);
    const PageAnnotation::Ptr rectangle = AnnotationCreator(f.document->pdfDocument(), page).createRectangle(drawn);
    QVERIFY(rectangle);
    page->annotationLayerItem()->selectAnnotation(rectangle);
    SelectModeCursorHandler* tool = selectTool(f, page);
    QVERIFY(tool);
    QVERIFY(tool->copy());
    QCOMPARE(AnnotationClipboard::decode(clipboardBytes()).size(), 1);
    QVERIFY(tool->canPaste());

    const QPointF place(300, 400);
    const QPoint at = f.view->mapFromScene(page->mapToScene(page->pageContext()->mapPointFromPage(place)));
    const QPointF target = page->pageContext()->mapPointFToPage(page->mapFromScene(f.view->mapToScene(at)));
    auto centredAt = [page](const QPointF& centre) {
        int found = 0;
        for (const PageAnnotation::Ptr& annotation : annotationsOf(page)) {
            const QPointF d = rectOf(annotation).center() - centre;
            found += qAbs(d.x()) < 0.01 && qAbs(d.y()) < 0.01 ? 1 : 0;
        }
        return found;
    };
    const auto stack = f.document->undoStack();
    const int steps = stack->count();
    for (int n = 1; n <= 3; ++n) {
        QVERIFY(tool->pasteAt(at));
        QCOMPARE(stack->count(), steps + n);
        QCOMPARE(annotationsOf(page).size(), 1 + n);
        QVERIFY2(centredAt(target + QPointF(8, -8) * (n - 1)) == 1, qPrintable(QStringLiteral("paste %1").arg(n)));
    }
    stack->undo();
    QVERIFY(QTest::qWaitFor([page] { return annotationsOf(page).size() == 3; }, testwait::kStateTimeout));
    QCOMPARE(centredAt(target + QPointF(16, -16)), 0);

    page->annotationLayerItem()->selectAnnotation(rectangle);
    QVERIFY(tool->copy());
    QVERIFY(tool->pasteAt(at));
    QCOMPARE(annotationsOf(page).size(), 4);
    QCOMPARE(centredAt(target), 2);
}

// A highlight among the picked annotations: nothing is copied, the clipboard keeps its text,
// and cut removes nothing.
void TestAnnotationClipboard::markupIsNotCopied()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 121));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const QList<PageAnnotation::Ptr> all = annotationsOf(page);
    QCOMPARE(all.size(), 3);
    page->annotationLayerItem()->selectAnnotations(all);
    SelectModeCursorHandler* tool = selectTool(f, page);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    QVERIFY(!tool->copy());
    QVERIFY(!tool->cut());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(!tool->canPaste());
    QVERIFY(!tool->paste());
    QCOMPARE(f.document->undoStack()->count(), 0);
    QCOMPARE(annotationsOf(page).size(), 3);
}

// With nothing picked, copy and cut leave the clipboard's text alone and the paste that
// follows adds nothing; an empty list that another copy left behind pastes no step either.
void TestAnnotationClipboard::nothingPickedLeavesTheClipboard()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 122));
    PageGraphicsItem* page = f.scene->pageItem(0);
    page->annotationLayerItem()->clearSelection(false);
    SelectModeCursorHandler* tool = selectTool(f, page);
    QGuiApplication::clipboard()->setText(QStringLiteral("from another program"));
    QVERIFY(!tool->copy());
    QVERIFY(!tool->cut());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("from another program"));
    QVERIFY(!tool->paste());

    setClipboardBytes(AnnotationClipboard::encode({}));
    tool->paste();
    QCOMPARE(f.document->undoStack()->count(), 0);
    QCOMPARE(annotationsOf(page).size(), 3);
}

// The ink of a PDF goes into an OFD page and is undone there in one step.
void TestAnnotationClipboard::pdfAnnotationPastesIntoOfd()
{
    ViewFixture pdf;
    QVERIFY(pdf.open(QStringLiteral("pdf/annotated_pdf.pdf"), 123));
    PageGraphicsItem* source = pdf.scene->pageItem(0);
    PageAnnotation::Ptr ink;
    for (const PageAnnotation::Ptr& annotation : annotationsOf(source)) {
        if (annotation->type() == AnnotationType::Ink)
            ink = annotation;
    }
    QVERIFY(ink);
    source->annotationLayerItem()->selectAnnotation(ink);
    QVERIFY(selectTool(pdf, source)->copy());

    ViewFixture ofd;
    QVERIFY(ofd.open(QStringLiteral("ofd/helloworld.ofd"), 124));
    PageGraphicsItem* target = ofd.scene->pageItem(0);
    const int before = annotationsOf(target).size();
    SelectModeCursorHandler* tool = selectTool(ofd, target);
    QVERIFY(tool->paste());
    const QList<PageAnnotation::Ptr> after = annotationsOf(target);
    QCOMPARE(after.size(), before + 1);
    QCOMPARE(after.last()->type(), AnnotationType::Ink);
    QCOMPARE(ofd.document->undoStack()->count(), 1);
    ofd.document->undoStack()->undo();
    QVERIFY(QTest::qWaitFor([&] { return annotationsOf(target).size() == before; }, testwait::kStateTimeout));
}

// Bytes from another process that claim 2^31 records or break off: the good record before
// the fault is pasted, records the engine refuses are skipped; with none imported no step is
// pushed.
void TestAnnotationClipboard::craftedClipboardPastesNothing()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 125));
    PageGraphicsItem* page = f.scene->pageItem(0);
    SelectModeCursorHandler* tool = selectTool(f, page);
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << qint32(0x7fffffff) << QByteArray("not an annotation") << QByteArray() << quint32(1000);
    }
    setClipboardBytes(bytes);
    QVERIFY(tool->paste());
    QCOMPARE(annotationsOf(page).size(), 0);
    QCOMPARE(f.document->undoStack()->count(), 0);

    // After refused records a good one is still imported.
    const PageAnnotation::Ptr rectangle =
        AnnotationCreator(f.document->pdfDocument(), page).createRectangle(QRectF(100, 500, 60, -40));
    QVERIFY(rectangle);
    const QByteArray good = rectangle->exportData();
    setClipboardBytes(AnnotationClipboard::encode({QByteArray("junk"), good, QByteArray("junk"), good}));
    QVERIFY(tool->paste());
    QCOMPARE(annotationsOf(page).size(), 3);
    QCOMPARE(f.document->undoStack()->count(), 1);
}

// A stamp whose forms fan out 4^14 times has no record: copy and cut tell so in a tip and
// leave the clipboard and the page as they were.
void TestAnnotationClipboard::drawingTooLargeIsNotCopied()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("woven.pdf"), 126, hostileannots::pdfWithFanOutStamp(14), QSize(1000, 800)));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const QList<PageAnnotation::Ptr> all = annotationsOf(page);
    QCOMPARE(all.size(), 1);
    page->annotationLayerItem()->selectAnnotation(all.first());
    SelectModeCursorHandler* tool = selectTool(f, page);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    for (bool cut : {false, true}) {
        linktest::SeenBox seen;
        linktest::answerNextBox(&seen, QStringLiteral("知道了"));
        QVERIFY(cut ? !tool->cut() : !tool->copy());
        QCOMPARE(seen.kind, QStringLiteral("tip"));
        QVERIFY2(seen.labels.contains(QStringLiteral("注释过于复杂，无法复制")), qPrintable(seen.labels.join('|')));
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(!tool->canPaste());
    QCOMPARE(annotationsOf(page).size(), 1);
    QCOMPARE(f.document->undoStack()->count(), 0);
}

void TestAnnotationClipboard::pasteBeyondItsLimitIsRefused_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("refused");
    QTest::newRow("20000") << 20000 << true;
    QTest::newRow("1001") << AnnotationClipboard::kMaxPasted + 1 << true;
    QTest::newRow("1000") << AnnotationClipboard::kMaxPasted << false;
}

// More records than one paste takes: a tip says so and nothing is imported, at once; as many
// as it takes are pasted in one step.
void TestAnnotationClipboard::pasteBeyondItsLimitIsRefused()
{
    QFETCH(int, records);
    QFETCH(bool, refused);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 127));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const PageAnnotation::Ptr rectangle =
        AnnotationCreator(f.document->pdfDocument(), page).createRectangle(QRectF(100, 500, 60, -40));
    QVERIFY(rectangle);
    setClipboardBytes(AnnotationClipboard::encode(QVector<QByteArray>(records, rectangle->exportData()).toList()));
    SelectModeCursorHandler* tool = selectTool(f, page);
    linktest::SeenBox seen;
    if (refused)
        linktest::answerNextBox(&seen, QStringLiteral("知道了"));
    QVERIFY(tool->paste());
    if (refused) {
        QVERIFY2(seen.labels.contains(QStringLiteral("一次最多粘贴1000个注释")), qPrintable(seen.labels.join('|')));
        QCOMPARE(annotationsOf(page).size(), 1);
        QCOMPARE(f.document->undoStack()->count(), 0);
    } else {
        QCOMPARE(annotationsOf(page).size(), 1 + records);
        QCOMPARE(f.document->undoStack()->count(), 1);
    }
}

LEXVANE_VIEW_TEST_MAIN(TestAnnotationClipboard)
#include "tst_xvfb_annotationclipboard.moc"
