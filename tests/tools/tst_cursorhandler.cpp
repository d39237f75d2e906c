// The tool protocol's shared behaviour: edit commands, finishing a tool, and the select tool's
// text selection, on a real document view.
#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DocumentGraphicsView.h"

#include <QtTest>

namespace {

// Answers copy as told and records what ran.
class EditTool : public CursorHandler {
public:
    using CursorHandler::CursorHandler;
    int kind() override { return ShapeKind; }
    bool copy() override
    {
        // The call is noted before the result is known, so a refused copy shows up in the list as
        // well.
        calls << QStringLiteral("copy");
        return copied;
    }
    bool remove() override
    {
        calls << QStringLiteral("remove");
        return true;
    }
    QStringList calls;
    // The answer copy() gives. It stays false unless a test sets it, and so decides which way
    // cut() goes.
    bool copied = false;
};

// A tool of a chosen kind and sub-kind that notes when it loses the focus of its item.
class KindTool : public CursorHandler {
public:
    // The view goes to the base class; kind, sub-kind and log are fixed for the tool's life.
    KindTool(QGraphicsView* view, int kind, int subKind, QStringList* log)
        : CursorHandler(view), m_kind(kind), m_subKind(subKind), m_log(log)
    {
    }
    int kind() override { return m_kind; }
    int subKind() override { return m_subKind; }
    // Writes the tool's own kind, so an entry such as "focus out 5" tells which of two tools
    // sharing a log was notified.
    void onItemFoucsOut() override { *m_log << QStringLiteral("focus out %1").arg(m_kind); }

private:
    int m_kind;
    int m_subKind;
    // Not owned: the test keeps the list and hands the same one to both tools, which puts their
    // entries in one sequence.
    QStringList* m_log;
};

} // namespace

// Each slot with a _data partner runs once per row of it, and QFETCH reads that row's columns by
// name and type. A column renamed or retyped in one of the two has to change in the other.
class TestCursorHandler : public QObject {
    Q_OBJECT

private slots:
    void cutIsCopyThenRemove_data();
    void cutIsCopyThenRemove();
    void finishingReturnsToSelectUnlessKept_data();
    void finishingReturnsToSelectUnlessKept();
    void selectToolOwnsItsTextSelection();
    void replacingTheTool_data();
    void replacingTheTool();
    void pixmapCursors_data();
    void pixmapCursors();
};

void TestCursorHandler::cutIsCopyThenRemove_data()
{
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("copied") << true << QStringList({"copy", "remove"});
    // Remove must be missing here: removing after a failed copy would lose the content.
    QTest::newRow("nothing copied") << false << QStringList({"copy"});
}

void TestCursorHandler::cutIsCopyThenRemove()
{
    QFETCH(bool, copied);
    QFETCH(QStringList, calls);
    EditTool tool(nullptr);
    tool.copied = copied;
    // cut() comes from the base class and reaches the two overrides above. Its result has to match
    // copy()'s: with copied false it returns false and the list holds just "copy".
    QCOMPARE(tool.cut(), copied);
    QCOMPARE(tool.calls, calls);
}

void TestCursorHandler::finishingReturnsToSelectUnlessKept_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("one job") << false;
    QTest::newRow("kept") << true;
}

void TestCursorHandler::finishingReturnsToSelectUnlessKept()
{
    QFETCH(bool, keep);
    DocumentDetail document(nullptr);
    DocumentGraphicsView view(&document, nullptr);
    // The raw pointer is kept for the identity check in the kept case. The other branch doesn't
    // touch it, since the document has let go of the tool by then.
    auto* tool = new EditTool(&view);
    tool->setKeepTool(keep);
    document.setCursorHandler(CursorHandler::Ptr(tool));
    // Attached after the tool is installed, so that first change is not counted.
    QSignalSpy changed(&document, &DocumentDetail::cursorHandlerChanged);

    tool->finishTool();
    if (keep) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(document.cursorHandler().data(), tool);
    } else {
        QCOMPARE(changed.count(), 1);
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(document.cursorHandler()->kind(), int(CursorHandler::SelectKind));
        QCOMPARE(document.cursorHandler()->view(), &view);
        QVERIFY(!document.cursorHandler()->keepTool());
    }
}

void TestCursorHandler::selectToolOwnsItsTextSelection()
{
    DocumentDetail document(nullptr);
    DocumentGraphicsView view(&document, nullptr);
    // Switched off first, so the check after construction shows that the tool itself turned
    // tracking on.
    view.setMouseTracking(false);
    SelectModeCursorHandler tool(&view);
    QVERIFY(view.hasMouseTracking());
    QCOMPARE(view.dragMode(), QGraphicsView::NoDrag);
    QVERIFY(tool.textSelection());
    QCOMPARE(tool.textSelection()->view(), &view);
    QVERIFY(!tool.hasTextSelection());
    tool.clearTemporaryItem();
    QVERIFY(!tool.textSelection());
    // Asked again after the selection object is gone: the answer must be false, not a null access.
    QVERIFY(!tool.hasTextSelection());
    // Without a view there is no selection to hold.
    QVERIFY(!SelectModeCursorHandler(nullptr).textSelection());
}

void TestCursorHandler::replacingTheTool_data()
{
    QTest::addColumn<int>("oldKind");
    QTest::addColumn<int>("newKind");
    QTest::addColumn<int>("newSubKind");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("same kind and sub-kind keeps the tool") << 3 << 3 << 0 << false << QStringList();
    QTest::newRow("other sub-kind replaces") << 3 << 3 << 1 << true << QStringList();
    QTest::newRow("other kind replaces") << 3 << 4 << 0 << true << QStringList();
    // The old tool has kind 5 and the new one kind 1, so the old one is told to drop its focus and
    // logs "focus out 5". The kind 3 rows above replace a tool too but log nothing.
    QTest::newRow("outgoing text tool commits first") << 5 << 1 << 0 << true << QStringList{"focus out 5"};
    QTest::newRow("text tool kept is not told") << 5 << 5 << 0 << false << QStringList();
}

void TestCursorHandler::replacingTheTool()
{
    QFETCH(int, oldKind);
    QFETCH(int, newKind);
    QFETCH(int, newSubKind);
    QFETCH(bool, replaced);
    QFETCH(QStringList, log);
    DocumentDetail document(nullptr);
    DocumentGraphicsView view(&document, nullptr);
    QStringList calls;
    // The first tool has sub-kind 0 in each row, so newSubKind 1 alone makes the pair differ when
    // the kinds are equal.
    CursorHandler::Ptr first(new KindTool(&view, oldKind, 0, &calls));
    document.setCursorHandler(first);
    QSignalSpy changed(&document, &DocumentDetail::cursorHandlerChanged);
    CursorHandler::Ptr second(new KindTool(&view, newKind, newSubKind, &calls));
    document.setCursorHandler(second);
    // Compares which object is held, not its kind: in the rows that keep the tool, both have the
    // same kind and sub-kind.
    QCOMPARE(document.cursorHandler(), replaced ? second : first);
    QCOMPARE(changed.count(), replaced ? 1 : 0);
    QCOMPARE(calls, log);
}

void TestCursorHandler::pixmapCursors_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QPoint>("hotSpot");
    QTest::newRow("26 black arrow") << 26 << ":/Cursor/BlackArrow.png" << QPoint(4, 4);
    QTest::newRow("27 cross") << 27 << ":/Cursor/Cross.png" << QPoint(16, 16);
    QTest::newRow("28 dashed box") << 28 << ":/Cursor/DashedBox.png" << QPoint(8, 8);
    QTest::newRow("29 pen") << 29 << ":/Cursor/Pen.png" << QPoint(8, 22);
    QTest::newRow("30 eraser") << 30 << ":/Cursor/Eraser.png" << QPoint(4, 4);
    QTest::newRow("31 size all") << 31 << ":/Cursor/SizeAllCursor.png" << QPoint(10, 10);
    // Shares its picture with 26, so only the hot spot, (16, 16) against (4, 4), tells the two
    // apart.
    QTest::newRow("32 no tool") << 32 << ":/Cursor/BlackArrow.png" << QPoint(16, 16);
}

void TestCursorHandler::pixmapCursors()
{
    QFETCH(int, id);
    QFETCH(QString, picture);
    QFETCH(QPoint, hotSpot);
    DocumentDetail document(nullptr);
    DocumentGraphicsView view(&document, nullptr);
    QStringList calls;
    KindTool tool(&view, 3, 0, &calls);
    tool.setCursor(id);
    // Read from the viewport, the widget on which the tool sets the cursor.
    const QCursor cursor = view.viewport()->cursor();
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), hotSpot);
    const QPixmap expected(picture);
    // Without this check, a picture missing from the resources could compare equal to an equally
    // empty cursor image.
    QVERIFY(!expected.isNull());
    QCOMPARE(cursor.pixmap().toImage(), expected.toImage());
    // Values below 26 are Qt's own shapes.
    tool.setCursor(Qt::IBeamCursor);
    QCOMPARE(view.viewport()->cursor().shape(), Qt::IBeamCursor);
}

int main(int argc, char** argv)
{
    // Created before the tests run, because widgets and pixmaps need a running application object.
    Application app(argc, argv);
    TestCursorHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cursorhandler.moc"
