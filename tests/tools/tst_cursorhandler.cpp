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
        calls << QStringLiteral("copy");
        return copied;
    }
    bool remove() override
    {
        calls << QStringLiteral("remove");
        return true;
    }
    QStringList calls;
    bool copied = false;
};

} // namespace

class TestCursorHandler : public QObject {
    Q_OBJECT

private slots:
    void cutIsCopyThenRemove_data();
    void cutIsCopyThenRemove();
    void finishingReturnsToSelectUnlessKept_data();
    void finishingReturnsToSelectUnlessKept();
    void selectToolOwnsItsTextSelection();
};

void TestCursorHandler::cutIsCopyThenRemove_data()
{
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("copied") << true << QStringList({"copy", "remove"});
    QTest::newRow("nothing copied") << false << QStringList({"copy"});
}

void TestCursorHandler::cutIsCopyThenRemove()
{
    QFETCH(bool, copied);
    QFETCH(QStringList, calls);
    EditTool tool(nullptr);
    tool.copied = copied;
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
    auto* tool = new EditTool(&view);
    tool->setKeepTool(keep);
    document.setCursorHandler(CursorHandler::Ptr(tool));
    QSignalSpy changed(&document, &DocumentDetail::cursorHandlerChanged);

    tool->finishTool();
    if (keep) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(document.cursorHandler().data(), tool);
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(document.cursorHandler()->kind(), int(CursorHandler::SelectKind));
        QCOMPARE(document.cursorHandler()->view(), &view);
        QVERIFY(!document.cursorHandler()->keepTool());
    }
}

void TestCursorHandler::selectToolOwnsItsTextSelection()
{
    DocumentDetail document(nullptr);
    DocumentGraphicsView view(&document, nullptr);
    view.setMouseTracking(false);
    SelectModeCursorHandler tool(&view);
    QVERIFY(view.hasMouseTracking());
    QCOMPARE(view.dragMode(), QGraphicsView::NoDrag);
    QVERIFY(tool.textSelection());
    QCOMPARE(tool.textSelection()->view(), &view);
    QVERIFY(!tool.hasTextSelection());
    tool.clearTemporaryItem();
    QVERIFY(!tool.textSelection());
    QVERIFY(!tool.hasTextSelection());
    // Without a view there is no selection to hold.
    QVERIFY(!SelectModeCursorHandler(nullptr).textSelection());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestCursorHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cursorhandler.moc"
