// The semantic-tree panel over real and hand-made OFD documents: what it lists, what a click
// highlights, renaming and reshaping the tree, the official-document tree, the XML export, the
// tagged-text lookup, the edit right, and tag files it must leave alone.
#include "PanelTestSupport.h"

#include "document/DocumentPermission.h"
#include "history/UndoStack.h"
#include "ofd/OFDCustomTagsModel.h"
#include "panels/OFDCustomTagsWidget.h"
#include "view/PageContextMenus.h"
#include "view/PageGraphicsItem.h"
#include "view/TextSearchGraphicsItem.h"

#include "../engine/ZipTestReader.h"

#include <QLabel>
#include <QProcess>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>
#include <QtTest>

using namespace paneltest;
using namespace enginetest;
using nsKestrum::PdfAutoPtr;

namespace {

// Spliced into each hand-made root whose content uses the ofd: prefix, because a namespace-aware
// reader rejects an undeclared prefix. The roots named <a> and <Root> use no prefix and do without
// it.
const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// helloworld.ofd's one page (text object 4) with a tag file; the index and file paths as given.
QByteArray withTags(const QByteArray& tagFile, const QByteArray& fileLoc = "Tag.xml",
                    const QByteArray& index = QByteArray())
{
    // Gives back an empty array when the fixture can't be read. Nothing fails at this point; the
    // caller notices only through what it does with the bytes.
    QFile hello(windowtest::fixture("ofd/helloworld.ofd"));
    if (!hello.open(QIODevice::ReadOnly))
        return QByteArray();
    // Works on the unpacked entries, so the package differs from the fixture in just three parts:
    // Document.xml, the index and the tag file.
    QMap<QString, QByteArray> files = zipEntries(hello.readAll());
    // Tags/CustomTags.xml is relative to Doc_0, where Document.xml lies. If the closing CommonData
    // tag were missing, replace() would change nothing and the index would stay unreferenced.
    files["Doc_0/Document.xml"].replace("</ofd:CommonData>",
                                        "</ofd:CommonData><ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>");
    // Tests isNull(), not isEmpty(): the default argument is null and asks for a well-formed index
    // with one FileLoc. A given index is stored as it is, and fileLoc then goes unused. FileLoc
    // counts from the index's own folder, so Tag.xml means Doc_0/Tags/Tag.xml.
    files["Doc_0/Tags/CustomTags.xml"] = index.isNull() ? "<ofd:CustomTags " + kNs + "><ofd:CustomTag><ofd:FileLoc>" +
                                                              fileLoc + "</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>"
                                                        : index;
    // Stored under this name even when fileLoc points elsewhere, so a test can compare the same
    // entry before and after a save.
    files["Doc_0/Tags/Tag.xml"] = tagFile;
    return zipArchive(files);
}

// The official-document layout with 标题 tagging the page's text and 份号 tagging nothing.
QByteArray officialTags()
{
    // The root 电子公文 is not a row in the panel, so paths used by the tests start at 公文体. No element
    // uses the od prefix; its declaration is there for the export test, which looks for it in the
    // written file.
    return withTags("<电子公文 xmlns:od=\"urn:od\" " + kNs + "><公文体><版头><份号/></版头><主体>"
                    "<标题><ofd:ObjectRef PageRef=\"1\">4</ofd:ObjectRef></标题></主体></公文体></电子公文>");
}

// Pipes the XML through the external xmllint tool: "-" reads standard input and --noout suppresses
// the echo. No schema is passed, so this checks well-formedness only. Where xmllint isn't
// installed the result is false, and the calling test fails just as it would for bad XML.
bool xmllintAccepts(const QByteArray& xml)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
    if (!lint.waitForStarted(20000))
        return false;
    lint.write(xml);
    // Signals the end of the input. Without it xmllint would go on waiting for more data until the
    // 60 second limit below ran out.
    lint.closeWriteChannel();
    // exitStatus() is checked as well because the exit code means nothing after a crash.
    return lint.waitForFinished(60000) && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

// Takes one name per level and scans the rows in order, so the first of several equal names wins.
// The result is invalid when a step has no match, and also for an empty path.
QModelIndex find(QAbstractItemModel* model, const QStringList& path)
{
    QModelIndex at;
    for (const QString& name : path) {
        QModelIndex next;
        for (int row = 0; row < model->rowCount(at) && !next.isValid(); ++row)
            if (model->index(row, 0, at).data().toString() == name)
                next = model->index(row, 0, at);
        // Has to stop here: an invalid index stands for the top level, so carrying on would look
        // for the next name among the top rows and could return an unrelated node.
        if (!next.isValid())
            return QModelIndex();
        at = next;
    }
    return at;
}

// Names of the tree, depth first, each indented by its level.
void listTree(nsKestrum::IOFDCustomTagNode* node, int depth, QStringList* out, int* branches)
{
    // Calls itself for the children with depth + 1, so the leading spaces in the result show the
    // level: none for the root, one for its children.
    out->append(QString(depth, QLatin1Char(' ')) + toQString(node->GetName()));
    // Type 1 is a branch, and a leaf reports 2. The cast to IOFDCustomTagBranch below is valid
    // only after this check.
    if (node->GetNodeType() != 1)
        return;
    ++*branches;
    // The list, the iterator and each node are held in auto pointers for as long as they are used.
    // A branch without a child list gives a null iterator and ends the walk.
    PdfAutoPtr<nsKestrum::IOFDCustomTagNodeList> children(static_cast<nsKestrum::IOFDCustomTagBranch*>(node)->GetChildren());
    PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    // MoveNext() comes before the first Current(). The temporary auto pointer lives until the end
    // of the whole statement, so the node outlasts the recursive call that uses it.
    while (it && it->MoveNext())
        listTree(PdfAutoPtr<nsKestrum::IOFDCustomTagNode>(it->Current()).get(), depth + 1, out, branches);
}

} // namespace

// The worker thread runs for the whole test class, while each test opens its own window and
// document, so edits in one test don't reach the next. cleanup() closes whatever the test left
// open.
class CustomTagsPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup()
    {
        // Must exist before the window is reset, because closing a document with unsaved edits
        // brings up the question during the reset.
        BoxAnswerer answerer({QStringLiteral("否")}); // the close question: discard
        m_window.reset();
        m_document = nullptr;
    }

    void invoiceTreeIsListedAndALeafHighlightsItsText();
    void renaming_data();
    void renaming();
    void addingAndRemovingReshapeTheTree();
    void deletingTheWholeTreeLeavesNoTags();
    void defaultTreeIsWrittenIntoADocumentWithoutTags();
    void exportWritesTheTaggedTexts();
    void exportRefusesANameXmlCannotCarry();
    void taggedTextByPath_data();
    void taggedTextByPath();
    void taggedTextBeforeThePanelShows();
    void editsNeedTheEditRight();
    void aTreeTooDeepForTheDocumentIsRefused();
    void aRefusedChangeLeavesTheTreeAsItWas();
    void unreadableTagsAreLeftAlone_data();
    void unreadableTagsAreLeftAlone();

private:
    // Passing bytes opens a hand-made package, and those callers leave the fixture name empty.
    OFDCustomTagsWidget* open(const QString& name, const QString& fixture, const QByteArray& bytes = QByteArray());
    // Looks the button up by object name. An unknown name gives null, which the tests would
    // dereference directly.
    QToolButton* button(const char* name) const { return m_panel->findChild<QToolButton*>(QLatin1String(name)); }
    void click(const QStringList& path);
    // Saves in place and reads the saved file's entries.
    QMap<QString, QByteArray> saveAndRead();

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    // Obtained from m_window and used only while that window exists, which is why cleanup() clears
    // it after the reset.
    DocumentDetail* m_document = nullptr;
    OFDCustomTagsWidget* m_panel = nullptr;
};

// Replaces the window of an earlier call, so a test can open several packages in turn; the depth
// test does this once per depth tried.
OFDCustomTagsWidget* CustomTagsPanelTest::open(const QString& name, const QString& fixture, const QByteArray& bytes)
{
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(name, fixture, bytes);
    if (!m_document)
        return nullptr;
    m_window->showRole(m_document, LeftSideBar::SemanticsTreeRole);
    m_panel = m_window->bar(m_document)->customTags();
    // The panel gets its model only once its tab is shown, so this waits for both the visibility
    // and the model. On a timeout the caller gets null, which its QVERIFY reports.
    const bool shown = m_panel
        && QTest::qWaitFor([this] { return m_panel->isVisible() && m_panel->model(); }, testwait::kStateTimeout);
    return shown ? m_panel : nullptr;
}

// Sends a real mouse click to the tree's viewport, so the selection, the buttons and the
// highlights react as they would for a user.
void CustomTagsPanelTest::click(const QStringList& path)
{
    QTreeView* tree = m_panel->treeView();
    // Order matters: a row under a collapsed parent has no visual rectangle, and a row scrolled
    // out of view has its centre outside the viewport. Expand, scroll, and only then ask for the
    // rectangle.
    tree->expandAll();
    const QModelIndex index = find(tree->model(), path);
    // A failure here leaves only this helper. The calling test is marked as failed but runs on.
    QVERIFY2(index.isValid(), qPrintable(path.join('/')));
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(index).center());
}

// Gives an empty map if the file can't be opened, and value() then returns empty bytes for any
// part asked for.
QMap<QString, QByteArray> CustomTagsPanelTest::saveAndRead()
{
    m_document->save(false);
    QFile file(m_document->fileName());
    return file.open(QIODevice::ReadOnly) ? zipEntries(file.readAll()) : QMap<QString, QByteArray>();
}

void CustomTagsPanelTest::invoiceTreeIsListedAndALeafHighlightsItsText()
{
    QVERIFY(open("signed.ofd", "ofd/signedFile.ofd"));
    QCOMPARE(m_panel->title(), QStringLiteral("公文语义树"));
    QAbstractItemModel* model = m_panel->treeView()->model();
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("InvoiceCode")); // the root ":eInvoice" is not a row
    QVERIFY(find(model, {"Buyer", "BuyerName"}).isValid());
    QVERIFY(button("exportCustomTagsBtn")->isEnabled());

    PageGraphicsItem* page = m_window->pageItem(m_document, 0);
    click({"Buyer", "BuyerName"}); // object 65: the buyer's name
    // Polled, since the hits may arrive after the click has returned.
    QTRY_COMPARE(page->textSearchItem()->hits().size(), 1);
    const QRectF hit = page->textSearchItem()->hits().first();
    const double pt = 72 / 25.4;
    // Page positions are in points and the object's place is given in millimetres: 36 mm is about
    // 102 pt and 82.5 mm about 234 pt. Both may be off by less than 2 pt.
    QVERIFY2(qAbs(hit.left() - 36 * pt) < 2 && qAbs(hit.width() - 82.5 * pt) < 2, qPrintable(QString::number(hit.left())));
    QVERIFY(button("deleteCustomTagsBtn")->isEnabled());

    click({"Buyer"}); // a branch clears the highlights
    QTRY_VERIFY(page->textSearchItem()->hits().isEmpty());
}

// The first row is InvoiceCode. "stored" is the name it should have after the attempt, and an
// empty "message" means that no box may appear.
void CustomTagsPanelTest::renaming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");
    QTest::newRow("spaces trimmed") << "  标题  " << "标题" << QString();
    QTest::newRow("empty") << "" << "InvoiceCode" << "节点名称不能为空！";
    // Spaces around a name are trimmed, yet a lone space counts as a special character and not as
    // an empty name.
    QTest::newRow("only a space") << " " << "InvoiceCode" << "节点名称不能包含特殊字符！";
    QTest::newRow("full stop") << "." << "InvoiceCode" << "节点名称不能包含特殊字符！";
    QTest::newRow("full-width parentheses") << "（）" << "InvoiceCode" << "节点名称不能包含特殊字符！";
    // Entering the same name is no change: setData() returns false without a message, and the
    // document stays clean.
    QTest::newRow("unchanged") << "InvoiceCode" << "InvoiceCode" << QString();
}

void CustomTagsPanelTest::renaming()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    QVERIFY(open("signed.ofd", "ofd/signedFile.ofd"));
    BoxAnswerer answerer;
    OFDCustomTagsModel* model = m_panel->model();
    const QModelIndex index = model->index(0, 0);
    const bool changed = model->setData(index, text, Qt::EditRole);
    // Only the row that ends with another name may report a change, so the expected result follows
    // from "stored" and needs no column of its own.
    QCOMPARE(changed, stored != QStringLiteral("InvoiceCode"));
    QCOMPARE(index.data().toString(), stored);
    QTRY_COMPARE(answerer.boxes().size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(answerer.boxes().first().contains(message), qPrintable(answerer.boxes().first()));
    // A refused name must not mark the document as changed.
    QCOMPARE(m_document->needsSave(), changed);
    QCOMPARE(m_document->undoStack()->count(), 0); // not an undo step
    if (changed) {
        const QByteArray tagFile = saveAndRead().value("Doc_0/Tags/CustomTag.xml");
        // Renaming replaces the element name only; the reference to text object 64 has to survive
        // it.
        QVERIFY(tagFile.contains("<标题><ofd:ObjectRef PageRef=\"1\">64</ofd:ObjectRef></标题>"));
    }
}

void CustomTagsPanelTest::addingAndRemovingReshapeTheTree()
{
    QVERIFY(open("signed.ofd", "ofd/signedFile.ofd"));
    BoxAnswerer answerer;
    OFDCustomTagsModel* model = m_panel->model();
    QTreeView* tree = m_panel->treeView();
    click({"Buyer", "BuyerName"});
    QVERIFY(button("addCustomTagsBtn")->isEnabled());
    QTest::mouseClick(button("addCustomTagsBtn"), Qt::LeftButton);
    // Looked up again because the insertion reshaped the model, and an index taken before it need
    // not be valid any more.
    const QModelIndex name = find(model, {"Buyer", "BuyerName"});
    // The leaf has turned into a branch, since only a branch can hold children.
    QCOMPARE(model->nodeFromIndex(name)->realize()->GetNodeType(), 1);
    QCOMPARE(model->rowCount(name), 1);
    QCOMPARE(model->index(0, 0, name).data().toString(), QStringLiteral("新节点"));
    QVERIFY(m_document->needsSave());

    // Removing the only child makes the branch a leaf again; Delete asks nothing.
    tree->setCurrentIndex(model->index(0, 0, name));
    tree->setFocus();
    QTest::keyClick(m_panel, Qt::Key_Delete);
    QCOMPARE(model->rowCount(find(model, {"Buyer", "BuyerName"})), 0);
    QCOMPARE(model->nodeFromIndex(find(model, {"Buyer", "BuyerName"}))->realize()->GetNodeType(), 2);
    // The reference to object 65 was lost when the leaf became a branch, and removing the child
    // doesn't bring it back, so an empty element is saved. The save also gives the next step a
    // clean starting point.
    QVERIFY(saveAndRead().value("Doc_0/Tags/CustomTag.xml").contains("<BuyerName/>"));
    // An unrelated undo back to clean does not hide the change from the close question.
    QVERIFY(m_document->pushCommand(new QUndoCommand));
    // The rename stays off the undo stack. Undoing the empty command returns the stack to its
    // saved position, so needsSave() can stay true only if tag changes are tracked separately.
    QVERIFY(model->setData(find(model, {"InvoiceCode"}), QStringLiteral("Code"), Qt::EditRole));
    m_document->undo();
    QVERIFY(m_document->needsSave());
    // None of these edits, the Delete key included, may have opened a box.
    QCOMPARE(answerer.boxes(), QStringList());
}

void CustomTagsPanelTest::deletingTheWholeTreeLeavesNoTags()
{
    QVERIFY(open("signed.ofd", "ofd/signedFile.ofd"));
    {
        BoxAnswerer answerer({QStringLiteral("是")});
        // With no current row the delete button means the whole tree, and unlike the removal of a
        // single node it asks first.
        m_panel->treeView()->setCurrentIndex(QModelIndex());
        QTest::mouseClick(button("deleteCustomTagsBtn"), Qt::LeftButton);
        QCOMPARE(answerer.boxes().value(0).contains(QStringLiteral("是否删除整个语义树?")), true);
    }
    QVERIFY(!m_panel->model()->rootRealize());
    // Adding stays possible without a tree, because the button then offers to create the default
    // one.
    QVERIFY(button("addCustomTagsBtn")->isEnabled());
    QVERIFY(!button("deleteCustomTagsBtn")->isEnabled());
    QVERIFY(!button("exportCustomTagsBtn")->isEnabled());
    const QMap<QString, QByteArray> saved = saveAndRead();
    // The bare word matches both the element name and the path inside it, so neither may remain in
    // Document.xml.
    QVERIFY(!saved.value("Doc_0/Document.xml").contains("CustomTags"));
    // The signature still names the tag file: it stays, listed by no tree.
    QVERIFY(saved.contains("Doc_0/Tags/CustomTag.xml"));
    QVERIFY(!saved.contains("Doc_0/Tags/CustomTags.xml"));
}

void CustomTagsPanelTest::defaultTreeIsWrittenIntoADocumentWithoutTags()
{
    QVERIFY(open("hello.ofd", "ofd/helloworld.ofd"));
    QVERIFY(!button("exportCustomTagsBtn")->isEnabled());
    {
        BoxAnswerer answerer({QStringLiteral("是")});
        QTest::mouseClick(button("addCustomTagsBtn"), Qt::LeftButton);
        QCOMPARE(answerer.boxes().value(0).contains(QStringLiteral("确定要创建默认语义树吗?")), true);
    }
    QAbstractItemModel* model = m_panel->model();
    // A single row, as the root 电子公文 is not shown; its only child 公文体 is.
    QCOMPARE(model->rowCount(), 1);
    const QModelIndex body = model->index(0, 0);
    QCOMPARE(body.data().toString(), QStringLiteral("公文体"));
    QCOMPARE(model->rowCount(find(model, {"公文体", "版头"})), 5);
    QVERIFY(m_document->needsSave());
    QVERIFY(button("exportCustomTagsBtn")->isEnabled());

    const QMap<QString, QByteArray> saved = saveAndRead();
    // A new index is written directly into Doc_0, while the tag file goes into its Tags folder.
    QVERIFY(xmllintAccepts(saved.value("Doc_0/CustomTags.xml")));
    QVERIFY(xmllintAccepts(saved.value("Doc_0/Tags/CustomTag.xml")));
    // A fresh engine document over the saved file holds the same tree.
    auto factory = Application::instance()->pdfFactory();
    int result = 0;
    // The saved entries are zipped again and opened apart from the window, so the check rests on
    // the written file and not on the panel's model. A result of 1 means that it opened.
    const auto reread = enginetest::openBytes(factory.get(), zipArchive(saved), QByteArray(), &result);
    QCOMPARE(result, 1);
    const PdfAutoPtr<nsKestrum::IOFDCustomTagNode> root(reread->GetCustomTags());
    QVERIFY(root);
    QStringList names;
    int branches = 0;
    listTree(root.get(), 0, &names, &branches);
    // Counts the root too, since listTree() starts there: 26 names with 9 branches leaves 17
    // leaves.
    QCOMPARE(names.size(), 26);
    QCOMPARE(branches, 9);
    QCOMPARE(names.first(), QStringLiteral("电子公文"));
    // The leading spaces are part of the comparison: 公文体 is on level 1, 版头 on level 2, 份号 and
    // 密级和保密期限 on level 3.
    QCOMPARE(names.mid(1, 4), (QStringList{" 公文体", "  版头", "   份号", "   密级和保密期限"}));
    QCOMPARE(names.last(), QStringLiteral("    印发日期"));
}

void CustomTagsPanelTest::exportWritesTheTaggedTexts()
{
    QVERIFY(open("tagged.ofd", QString(), officialTags()));
    // Given without a suffix on purpose: exportTo() adds .xml, so the file read below is tags.xml.
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("tags"));
    QVERIFY(m_panel->exportTo(path));
    QFile file(path + QStringLiteral(".xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // 版头 is on level 2 and gets 8 spaces, 份号 on level 3 gets 12. A leaf that tags nothing is
    // written as an opening and a closing tag.
    QVERIFY(xml.contains("\n        <版头>\n            <份号></份号>")); // 4 spaces a level, empty leaf
    // The export holds the text of the tagged object in place of its ObjectRef, with the ampersand
    // escaped.
    QVERIFY(xml.contains("<标题>你好呀，OFD Reader&amp;Writer！</标题>"));
    QVERIFY(xml.contains("xmlns:od=\"urn:od\""));
    QVERIFY(xmllintAccepts(xml));
}

void CustomTagsPanelTest::exportRefusesANameXmlCannotCarry()
{
    QVERIFY(open("tagged.ofd", QString(), officialTags()));
    OFDCustomTagsModel* model = m_panel->model();
    // The rename rule lets a leading digit through; the export names the node it refuses.
    QVERIFY(model->setData(find(model, {"公文体", "版头", "份号"}), QStringLiteral("1abc"), Qt::EditRole));
    // Created after the rename, so the one box counted below can only come from the export.
    BoxAnswerer answerer;
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("bad.xml"));
    QVERIFY(!m_panel->exportTo(path));
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QVERIFY2(answerer.boxes().first().contains(QStringLiteral("1abc")), qPrintable(answerer.boxes().first()));
    // The refusal must not leave a partly written file behind.
    QVERIFY(!QFile::exists(path));
}

// A path lists child names separated by slashes, starting below the root. A leaf without objects,
// a branch and an unknown name all give an empty text, so the caller can't tell them apart.
void CustomTagsPanelTest::taggedTextByPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    const QString title = QStringLiteral("你好呀，OFD Reader&Writer！");
    QTest::newRow("leaf") << "公文体/主体/标题" << title;
    QTest::newRow("trailing slash") << "公文体/主体/标题/" << title;
    QTest::newRow("empty leaf") << "公文体/版头/份号" << QString();
    QTest::newRow("branch") << "公文体/主体" << QString();
    QTest::newRow("missing") << "公文体/主体/正文" << QString();
    // 公文体 has no child of the same name, so the second step already fails. The row makes sure that
    // a very long path ends in an empty text too.
    QTest::newRow("10000 steps") << QStringLiteral("公文体/").repeated(10000) << QString();
    // Read as XPath, the wildcard, the double slash, the predicate and the parent step would all
    // reach 标题. A path is not XPath, so these rows must find nothing.
    QTest::newRow("wildcard") << "公文体/*/标题" << QString();
    QTest::newRow("descendant") << "公文体//标题" << QString();
    QTest::newRow("predicate") << "公文体/主体[1]/标题" << QString();
    QTest::newRow("quote") << "公文体/主体/标题' or '1'='1" << QString();
    QTest::newRow("parent") << "公文体/主体/../主体/标题" << QString();
    QTest::newRow("empty") << "" << QString();
}

void CustomTagsPanelTest::taggedTextByPath()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QVERIFY(open("tagged.ofd", QString(), officialTags()));
    QCOMPARE(m_window->area->taggedText(path, m_document), text);
}

void CustomTagsPanelTest::taggedTextBeforeThePanelShows()
{
    // Doesn't use open(), which would show the semantic-tree tab and so create the model that has
    // to be absent here.
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open("tagged.ofd", QString(), officialTags());
    QVERIFY(m_document);
    // Checked before the lookup, to prove that the text is found without the panel's model.
    QVERIFY(!m_window->bar(m_document)->customTags()->model());
    QCOMPARE(m_window->area->taggedText(QStringLiteral("公文体/主体/标题"), m_document),
             QStringLiteral("你好呀，OFD Reader&Writer！"));
}

void CustomTagsPanelTest::editsNeedTheEditRight()
{
    QVERIFY(open("signed.ofd", "ofd/signedFile.ofd"));
    click({"InvoiceCode"});
    QVERIFY(button("addCustomTagsBtn")->isEnabled());
    // Takes effect at once: the buttons are checked straight after it, without waiting.
    m_document->permission()->setEditable(false);
    QVERIFY(!button("addCustomTagsBtn")->isEnabled());
    QVERIFY(!button("deleteCustomTagsBtn")->isEnabled());
    // Disabled buttons don't cover editing in the tree itself, so the model has to refuse the
    // rename as well.
    QVERIFY(!m_panel->model()->setData(find(m_panel->model(), {"InvoiceCode"}), QStringLiteral("x"), Qt::EditRole));
    TextSelectionContextMenu menu(m_document, nullptr);
    QAction* bind = nullptr;
    for (QAction* action : menu.actions()) {
        auto* widget = qobject_cast<QWidgetAction*>(action);
        // The entry's caption is a label inside a widget action, so it is searched for among the
        // labels. For an ordinary action the cast gives null and the list is empty.
        for (QLabel* label : widget ? widget->defaultWidget()->findChildren<QLabel*>() : QList<QLabel*>())
            if (label->text() == QStringLiteral("关联到语义树"))
                bind = action;
    }
    QVERIFY(bind);
    // Without the right the entry is still in the menu, but disabled.
    QVERIFY(!bind->isEnabled());
    QVERIFY(!m_document->needsSave());
}

void CustomTagsPanelTest::aTreeTooDeepForTheDocumentIsRefused()
{
    // The deepest chain the document keeps, found by the engine's own refusal.
    int depth = 260;
    QByteArray chain;
    for (; depth > 2; --depth) {
        chain = QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
        // A refused tree leaves the model without rows. An accepted one has exactly one: the outer
        // <a> is the hidden root and its only child is the row.
        if (open("deep.ofd", QString(), withTags(chain)) && m_panel->model()->rowCount() == 1)
            break;
    }
    // Fails if the loop ran out at 2 without an accepted tree, and also if the limit is 64 levels
    // or fewer.
    QVERIFY(depth > 64);
    // Each level has one child, so following row 0 leads to the innermost node.
    QModelIndex deepest = m_panel->model()->index(0, 0);
    while (m_panel->model()->rowCount(deepest) > 0)
        deepest = m_panel->model()->index(0, 0, deepest);
    m_panel->treeView()->setCurrentIndex(deepest);
    {
        BoxAnswerer answerer;
        QTest::mouseClick(button("addCustomTagsBtn"), Qt::LeftButton);
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY2(answerer.boxes().first().contains(QStringLiteral("语义树层级过深，无法添加节点！")),
                 qPrintable(answerer.boxes().first()));
    }
    QCOMPARE(m_panel->model()->rowCount(deepest), 0);
    // The document keeps the tree last written.
    QVERIFY(m_document->pushCommand(new QUndoCommand));
    // Compared byte for byte: the innermost <a></a> would probably look different if the refused
    // node had caused the file to be written anew.
    QCOMPARE(saveAndRead().value("Doc_0/Tags/Tag.xml"), chain);

    // One level up a node is added and written: the panel and the document share one limit.
    const QModelIndex above = deepest.parent();
    m_panel->treeView()->setCurrentIndex(above);
    {
        BoxAnswerer answerer;
        QTest::mouseClick(button("addCustomTagsBtn"), Qt::LeftButton);
        // The old child and the new node beside it. The new node is as deep as the deepest one
        // already accepted, so the limit isn't crossed.
        QCOMPARE(m_panel->model()->rowCount(above), 2);
        QCOMPARE(answerer.boxes(), QStringList());
    }
    // The closing bracket is left out so that the check doesn't depend on how an empty element is
    // written.
    QVERIFY(saveAndRead().value("Doc_0/Tags/Tag.xml").contains("<新节点"));
}

void CustomTagsPanelTest::aRefusedChangeLeavesTheTreeAsItWas()
{
    // As many nodes and tagged objects as the document reads (200000); a tree of one more node
    // is refused when written.
    const QByteArray tree = "<电子公文 " + kNs + "><公文体><主体><标题><ofd:ObjectRef PageRef=\"1\">4</ofd:ObjectRef>"
                            "</标题></主体>" + QByteArray("<a/>").repeated(199995) + "</公文体></电子公文>";
    // The tree has 199999 nodes: the four named ones and 199995 empty ones. The first insertion
    // below makes 200000 and is accepted; the second would make 200001.
    QVERIFY(open("full.ofd", QString(), withTags(tree)));
    OFDCustomTagsModel* model = m_panel->model();
    const QString title = QStringLiteral("公文体/主体/标题");
    const QString text = QStringLiteral("你好呀，OFD Reader&Writer！");
    // Taken before any change, as the value the lookup must still return after the refusal.
    QCOMPARE(m_panel->taggedText(title), text);
    BoxAnswerer answerer;
    // The last node the document takes.
    QVERIFY(model->insertRows(model->rowCount(find(model, {"公文体", "主体"})), 1, find(model, {"公文体", "主体"})));
    QCOMPARE(answerer.boxes(), QStringList());
    // Then a child of the tagged leaf: the leaf would become a branch and lose its objects.
    const QModelIndex leaf = find(model, {"公文体", "主体", "标题"});
    QVERIFY(!model->insertRows(0, 1, leaf));
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QVERIFY2(answerer.boxes().first().contains(QStringLiteral("修改未写入文档")), qPrintable(answerer.boxes().first()));

    // The panel, the lookup and the export show the tree the document kept.
    QCOMPARE(model->rowCount(find(model, {"公文体", "主体", "标题"})), 0);
    // 标题 and the one node that was accepted. The indexes are looked up afresh, since the refusal
    // may have rebuilt the rows.
    QCOMPARE(model->rowCount(find(model, {"公文体", "主体"})), 2);
    QCOMPARE(m_panel->taggedText(title), text);
    const QString exported = QDir::current().absoluteFilePath(QStringLiteral("kept.xml"));
    QVERIFY(m_panel->exportTo(exported));
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // Exactly one: the accepted node is exported and the refused one is not.
    QCOMPARE(xml.count("<新节点"), 1);
    QVERIFY(xml.contains(QStringLiteral("<标题>你好呀，OFD Reader&amp;Writer！</标题>").toUtf8()));
    // And so does the saved file.
    const QByteArray saved = saveAndRead().value("Doc_0/Tags/Tag.xml");
    // The leaf must have kept its object reference, not just its name.
    QVERIFY(saved.contains("<标题><ofd:ObjectRef PageRef=\"1\">4</ofd:ObjectRef></标题>"));
    QCOMPARE(saved.count("<新节点"), 1);
}

void CustomTagsPanelTest::unreadableTagsAreLeftAlone_data()
{
    QTest::addColumn<QByteArray>("package");
    // A well-formed tag file, so that in the rows using it only the index or its FileLoc is at
    // fault.
    const QByteArray good = "<Root><Leaf/></Root>";
    QTest::newRow("malformed index") << withTags(good, "Tag.xml", "<ofd:CustomTags " + kNs + "><ofd:CustomTag>");
    QTest::newRow("malformed tag file") << withTags("<Root><Leaf></Root>");
    // Two levels up from Doc_0/Tags is the package root, so this names a part that exists but
    // isn't a tag file.
    QTest::newRow("FileLoc to OFD.xml") << withTags(good, "../../OFD.xml");
    QTest::newRow("FileLoc out of the package") << withTags(good, "../../x");
    // Far beyond the 260 levels at which the depth test starts its search.
    QTest::newRow("10000 levels") << withTags(QByteArray("<a>").repeated(10000) + QByteArray("</a>").repeated(10000));
}

void CustomTagsPanelTest::unreadableTagsAreLeftAlone()
{
    QFETCH(QByteArray, package);
    QVERIFY(open("broken.ofd", QString(), package));
    QCOMPARE(m_panel->model()->rowCount(), 0);
    // Differs from a document without tags, where adding is enabled: a default tree created here
    // would replace tags that merely couldn't be read.
    QVERIFY(!button("addCustomTagsBtn")->isEnabled());
    QVERIFY(!button("deleteCustomTagsBtn")->isEnabled());
    // Would say yes to any question, so a default tree offered by mistake would really be created
    // and show up in the comparison below.
    BoxAnswerer answerer({QStringLiteral("是")});
    QTest::mouseClick(button("addCustomTagsBtn"), Qt::LeftButton);
    QVERIFY(m_document->pushCommand(new QUndoCommand)); // something to save
    // Taken from the package as it was built, so the saved parts are compared with the original
    // bytes.
    const QMap<QString, QByteArray> before = zipEntries(package);
    const QMap<QString, QByteArray> saved = saveAndRead();
    for (const char* part : {"Doc_0/Tags/CustomTags.xml", "Doc_0/Tags/Tag.xml"})
        QCOMPARE(saved.value(part), before.value(part));
    // Checked last, so it covers both the click and the save.
    QVERIFY(answerer.boxes().isEmpty());
}

LEXVANE_PANEL_TEST_MAIN(CustomTagsPanelTest)
#include "tst_customtagspanel.moc"
