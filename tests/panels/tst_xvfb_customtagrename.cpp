// Renaming a node of the semantic tree in place, as a user does: the editor, typed text and
// Enter. A refused name is told in a warning box after the editor has closed.
#include "PanelTestSupport.h"

#include "ofd/OFDCustomTagsModel.h"
#include "panels/OFDCustomTagsWidget.h"

#include <QLineEdit>
#include <QTreeView>
#include <QtTest>

using namespace paneltest;

class CustomTagRenameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void refusedNameThroughTheEditor_data();
    void refusedNameThroughTheEditor();

private:
    windowtest::WorkerThread m_worker;
};

void CustomTagRenameTest::refusedNameThroughTheEditor_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("prefixed name") << "ofd:Remark" << "节点名称不能包含特殊字符！";
    QTest::newRow("empty") << "" << "节点名称不能为空！";
}

void CustomTagRenameTest::refusedNameThroughTheEditor()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    auto window = std::make_unique<PanelWindow>();
    DocumentDetail* document = window->open(QStringLiteral("signed.ofd"), QStringLiteral("ofd/signedFile.ofd"));
    QVERIFY(document);
    window->showRole(document, LeftSideBar::SemanticsTreeRole);
    OFDCustomTagsWidget* panel = window->bar(document)->customTags();
    QVERIFY(panel);
    QTRY_VERIFY(panel->isVisible() && panel->model());
    window->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window->window.get(), testwait::kStateTimeout));

    QTreeView* tree = panel->treeView();
    const QModelIndex index = panel->model()->index(0, 0);
    QCOMPARE(index.data().toString(), QStringLiteral("InvoiceCode"));
    tree->setCurrentIndex(index);
    tree->edit(index);
    QPointer<QLineEdit> editor = tree->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    editor->selectAll();
    if (typed.isEmpty())
        QTest::keyClick(editor, Qt::Key_Backspace);
    else
        QTest::keyClicks(editor, typed);

    BoxAnswerer answerer;
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QVERIFY2(answerer.boxes().first().contains(message), qPrintable(answerer.boxes().first()));
    QVERIFY2(answerer.boxes().first().contains(QStringLiteral("警告")), qPrintable(answerer.boxes().first()));
    // The box came after the editor had closed; the node keeps its name.
    QTRY_VERIFY(editor.isNull() || !editor->isVisible());
    QCOMPARE(panel->model()->index(0, 0).data().toString(), QStringLiteral("InvoiceCode"));
    QVERIFY(!document->needsSave());
    // The tree is still there to be worked with.
    tree->edit(panel->model()->index(0, 0));
    QTRY_VERIFY(tree->findChild<QLineEdit*>() && tree->findChild<QLineEdit*>()->isVisible());

    BoxAnswerer discard({QStringLiteral("否")});
    window.reset();
}

LEXVANE_PANEL_TEST_MAIN(CustomTagRenameTest)
#include "tst_xvfb_customtagrename.moc"
