// The semantic-tree leaf picker over a real tagged invoice: what can be chosen, and how the
// chosen leaf takes the selected page objects in update and append mode.
#include "../view/ViewTestSupport.h"

#include "dialogs/OFDCustomTagSetterDialog.h"
#include "history/UndoStack.h"
#include "ofd/OFDCustomTagsModel.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace viewtest;
using nsKestrum::PdfAutoPtr;

namespace {

// Walks down one level per name, comparing the display text of column 0 and taking the first match
// among siblings. The invalid index it starts from stands for the model's root, so an empty path
// returns an invalid index too.
QModelIndex find(QAbstractItemModel* model, const QStringList& path)
{
    QModelIndex at;
    for (const QString& name : path) {
        QModelIndex next;
        for (int row = 0; row < model->rowCount(at); ++row) {
            if (model->index(row, 0, at).data().toString() == name) {
                next = model->index(row, 0, at);
                break;
            }
        }
        // Stops at the first name that is not found, since going on with an invalid index would
        // restart the search at the root.
        if (!next.isValid())
            return QModelIndex();
        at = next;
    }
    return at;
}

void clickNode(QTreeView* tree, const QStringList& path)
{
    const QModelIndex index = find(tree->model(), path);
    QVERIFY2(index.isValid(), qPrintable(path.join('/')));
    // scrollTo() also expands the collapsed parents of the node. Without it a nested leaf could
    // have an empty visualRect() and the click would miss it.
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(index).center());
}

// "page:object" of each data record of the leaf.
QStringList datasOf(nsKestrum::IOFDCustomTagNode* node)
{
    // The list stays empty for a branch, for a leaf without records and for a null node, because
    // dynamic_cast passes null through.
    QStringList list;
    auto* leaf = dynamic_cast<nsPdfProtocol::OFDCustomTagLeafRealize*>(node);
    if (!leaf || !leaf->datas)
        return list;
    for (const auto& data : leaf->datas->items())
        list << QStringLiteral("%1:%2").arg(data->GetPageId()).arg(data->GetObjectId());
    return list;
}

// The engine's node reached by the names below the root.
nsKestrum::IOFDCustomTagNode* engineNode(DocumentDetail* document, const QStringList& path)
{
    PdfAutoPtr<nsKestrum::IOFDCustomTagNode> root(document->pdfDocument()->GetCustomTags());
    // A model of its own, built only so that find() can walk the engine's tags. The tests thus
    // read what the engine holds and do not depend on the dialog's model.
    OFDCustomTagsModel model(root, document, nullptr);
    const QModelIndex index = find(&model, path);
    return index.isValid() ? model.nodeFromIndex(index)->realize() : nullptr;
}

} // namespace

class TestCustomTagSetter : public QObject {
    Q_OBJECT

private slots:
    // Started once for the whole class, because the tests open their documents and save them
    // through this worker.
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void onlyLeavesCanBeChosen();
    void chosenLeafTakesTheObjects_data();
    void chosenLeafTakesTheObjects();
    void bindingDuringSaveMarksTheDocumentAfterIt();

private:
    opentest::WorkerThread m_worker;
    // Raised before each use, so the first document gets 901 and no two tests share an id. The
    // same id takes the document off the worker at the end of a test.
    int m_nextId = 900;
};

void TestCustomTagSetter::onlyLeavesCanBeChosen()
{
    auto document = openDocument(QStringLiteral("tags.ofd"), ++m_nextId, QStringLiteral("ofd/1.ofd"));
    QVERIFY(document);
    OFDCustomTagSetterDialog dialog(document.get(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), QStringLiteral("选择语义树节点"));
    QTreeView* tree = dialog.treeView();
    QCOMPARE(find(tree->model(), {"Buyer", "BuyerTaxID"}).isValid(), true);
    auto* update = dialog.findChild<QToolButton*>(QStringLiteral("applyBtn"));
    QVERIFY(!update->isEnabled());

    clickNode(tree, {"Buyer", "BuyerName"});
    QVERIFY(update->isEnabled());
    QVERIFY(dialog.chosenLeaf());
    // Choosing a branch must also drop the leaf chosen before it; otherwise a later binding would
    // go to a node that is no longer selected.
    clickNode(tree, {"Buyer"}); // a branch
    QVERIFY(!update->isEnabled());
    QVERIFY(!dialog.chosenLeaf());

    // Without a leaf nothing is bound.
    dialog.applyToSelection({{0, {1}}});
    QCOMPARE(document->undoStack()->count(), 0);
    DocumentWorker::instance()->removeDocument(document->id());
}

void TestCustomTagSetter::chosenLeafTakesTheObjects_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<QStringList>("datas");
    QTest::newRow("update") << false << QStringList{"0:4", "2:7", "2:12"};
    // The leaf already holds 0:82 and 0:83. Append keeps them in front of the new records, while
    // update replaces them. The selection is passed as page 2 with 12 and 7, then page 0 with 4,
    // yet the records are expected by rising page and object.
    QTest::newRow("append") << true << QStringList{"0:82", "0:83", "0:4", "2:7", "2:12"};
}

void TestCustomTagSetter::chosenLeafTakesTheObjects()
{
    QFETCH(bool, append);
    QFETCH(QStringList, datas);
    auto document = openDocument(QStringLiteral("tags.ofd"), ++m_nextId, QStringLiteral("ofd/1.ofd"));
    QVERIFY(document);
    QSignalSpy changed(document.get(), &DocumentDetail::customTagChanged);
    // Leaves the undo stack unclean with one command, which the end of the test undoes to separate
    // the stack's state from the tag change.
    QVERIFY(document->pushCommand(new QUndoCommand)); // an unrelated edit
    {
        OFDCustomTagSetterDialog dialog(document.get(), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
        clickNode(dialog.treeView(), {"TaxInclusiveTotalAmount"});
        // Append is called by name through the meta-object system, so appendNode has to stay a
        // slot or an invokable method.
        if (append)
            QMetaObject::invokeMethod(&dialog, "appendNode");
        else
            QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("applyBtn")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Closing the dialog only settles the leaf and the mode; the objects are bound by this
        // call, made after the dialog was accepted.
        dialog.applyToSelection({{2, {12, 7}}, {0, {4}}});
    }
    // Three objects are bound, but the change is announced once for the whole selection.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(datasOf(engineNode(document.get(), {"TaxInclusiveTotalAmount"})), datas);
    // Not an undo step: the document counts as modified outside its undo stack, also once the
    // unrelated edit is undone back to clean.
    QCOMPARE(document->undoStack()->count(), 1);
    document->undo();
    QVERIFY(document->undoStack()->isClean());
    // The stack is clean at this point, so the need to save can come only from the binding.
    QVERIFY(document->needsSave());
    DocumentWorker::instance()->removeDocument(document->id());
}

void TestCustomTagSetter::bindingDuringSaveMarksTheDocumentAfterIt()
{
    auto document = openDocument(QStringLiteral("tags.ofd"), ++m_nextId, QStringLiteral("ofd/1.ofd"));
    QVERIFY(document);
    // Gives the save a pending edit, so that the document has something to lose its modified state
    // for.
    QVERIFY(document->pushCommand(new QUndoCommand));
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);
    QSignalSpy finished(document.get(), &DocumentDetail::savingFinished);
    // Taken before the dialog opens, as the reference that the refused binding must leave
    // untouched.
    const QStringList before = datasOf(engineNode(document.get(), {"InvoiceNo"}));
    {
        OFDCustomTagSetterDialog dialog(document.get(), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
        clickNode(dialog.treeView(), {"InvoiceNo"});
        auto* apply = dialog.findChild<QToolButton*>(QStringLiteral("applyBtn"));
        // Settles leaf and mode before the save begins. Both later calls to applyToSelection()
        // build on this one click.
        QTest::mouseClick(apply, Qt::LeftButton);
        document->save(true); // on the worker; no edits are taken meanwhile
        // Holds right after save() returns, so the flag has to be set by the call itself and not
        // later by the worker.
        QVERIFY(document->stateWord() & DocumentDetail::Saving);
        QVERIFY(!apply->isEnabled());
        dialog.applyToSelection({{0, {70}}}); // refused
        QCOMPARE(datasOf(engineNode(document.get(), {"InvoiceNo"})), before);
        // Waiting runs the event loop, which lets the signals of the save arrive. Both must have
        // come exactly once before the state is checked.
        QVERIFY(QTest::qWaitFor([&] { return saved.count() == 1 && finished.count() == 1; }, testwait::kStateTimeout));
        QVERIFY(!document->needsSave()); // the save holds no part of the refused binding
        // Retried, because the button may be enabled again slightly after the two signals.
        QTRY_VERIFY(apply->isEnabled());
        dialog.applyToSelection({{0, {70}}});
    }
    // The same call that was refused during the save now works, and in update mode it leaves 0:70
    // as the only record.
    QCOMPARE(datasOf(engineNode(document.get(), {"InvoiceNo"})), QStringList{"0:70"});
    QVERIFY(document->needsSave());
    // Zero also means that the command pushed at the start is no longer on the stack after the
    // save.
    QCOMPARE(document->undoStack()->count(), 0); // the binding is no undo step
    DocumentWorker::instance()->removeDocument(document->id());
}

LEXVANE_VIEW_TEST_MAIN(TestCustomTagSetter)
#include "tst_xvfb_customtagsetter.moc"
