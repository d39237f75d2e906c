// The document body manager panel over packages made at test time.
#include "OfdPanelTestSupport.h"

#include "app/Application.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "ofd/OFDDocBodyState.h"
#include "ofd/OFDVersionManagerWidget.h"
#include "widgets/Menu.h"
#include "window/DocumentTabs.h"

#include <kestrum/document.h>
#include <kestrum/security.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTextStream>
#include <QUndoCommand>
#include <QPointer>
#include <QProcess>
#include <QToolButton>

using namespace ofdtest;
using namespace nsKestrum;

namespace {

QTableWidget* shownTable(PanelWindow& window, DocumentDetail* document)
{
    return window.shownTable<OFDDocBodyManagerWidget>(document, &NavigationBar::showDocBodyManager);
}

// Runs the table's context menu and answers the enabled state of its three actions.
QList<bool> contextMenuActions(QTableWidget* table)
{
    // The lambda keeps a reference to this local list, so it has to run before the function
    // returns. That holds as long as the emit below stays in the menu until the shot closes it.
    QList<bool> enabled;
    QTimer::singleShot(50, [&enabled] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (!menu || menu->objectName() != QLatin1String("contextMenu"))
                continue;
            // The order here is the order of the result: open, add, delete. A missing action reads
            // as disabled.
            for (const char* name : {"openDocAction", "addOFDFileAction", "deleteDocAction"}) {
                auto* action = menu->findChild<QAction*>(QLatin1String(name));
                enabled << (action && action->isEnabled());
            }
            menu->close();
        }
    });
    emit table->customContextMenuRequested(QPoint(5, 5));
    return enabled;
}

// Body names a fresh process reads from the package at path.
QStringList bodiesInFreshProcess(const QString& path)
{
    // Starts this same test program again; main sees the variable and runs listBodies instead of
    // the tests. The names thus come from what is on disk, not from state held in this process.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIST_BODIES_OF"), path);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), QStringList());
    // A run that doesn't end within a minute gives an empty list, as does one whose listBodies
    // can't open the package, so the caller's comparison fails.
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// A one-body package saved in a fresh process with the open password "secret": this process
// has not learned its key.
QString protectedInFreshProcess(const QString& name)
{
    const QString path = QDir::current().absoluteFilePath(name);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MAKE_PROTECTED_OFD"), path);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), QStringList());
    // All three must hold: the run ended in time, makeProtected returned 0 and the file is there.
    // Otherwise the null string tells the caller to stop.
    return process.waitForFinished(60000) && process.exitCode() == 0 && QFileInfo::exists(path) ? path : QString();
}

// Answers the modal boxes as they come: a password box gets the next password (a null one
// cancels it), any other box is acknowledged. Keeps the labels of each box.
class PasswordScript : public QObject {
public:
    explicit PasswordScript(QStringList passwords) : m_passwords(std::move(passwords))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }
    // One entry per box in order of appearance, password prompts and plain messages alike.
    QList<QStringList> seen;

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QDialog*>(widget);
            // The click comes later than this tick, so a box may still be visible at the next one;
            // m_handled keeps it from being recorded and answered twice.
            if (!box || !box->isVisible() || m_handled.contains(box))
                continue;
            m_handled << box;
            QStringList labels;
            // Labels hidden in the box are left out, so an error text that is there but not shown
            // doesn't count as seen.
            for (QLabel* label : box->findChildren<QLabel*>())
                if (!label->text().isEmpty() && label->isVisibleTo(box))
                    labels << label->text();
            seen << labels;
            QString button = QStringLiteral("知道了");
            // A line edit is what marks a box as a password prompt. Null and empty differ here: an
            // empty password would be confirmed with "确定", a null one presses "取消". Once the list
            // is used up the answer is null, so further prompts are cancelled.
            if (QLineEdit* edit = box->findChild<QLineEdit*>()) {
                const QString password = m_passwords.isEmpty() ? QString() : m_passwords.takeFirst();
                edit->setText(password);
                button = password.isNull() ? QStringLiteral("取消") : QStringLiteral("确定");
            }
            // The box may be gone before the deferred call runs; the guard turns null then.
            QPointer<QDialog> guarded(box);
            QTimer::singleShot(0, this, [guarded, button] {
                if (!guarded)
                    return;
                for (QPushButton* b : guarded->findChildren<QPushButton*>())
                    if (b->text() == button)
                        return b->click();
                // Reached when no button has the wanted text; rejecting the box keeps its modal
                // loop from holding up the test.
                guarded->reject();
            });
        }
        // Pointers of destroyed boxes have turned null and are dropped.
        m_handled.removeAll(nullptr);
    }

    QTimer m_timer;
    QStringList m_passwords;
    QList<QPointer<QDialog>> m_handled;
};

} // namespace

// Each test writes its own packages into the current directory, opens one in a PanelWindow and
// works the panel by emitting the table's signals or calling the panel, then compares rows, tabs
// and message texts. One worker thread runs from before the first test until after the last.
// Results on disk are read back by a second run of this program.
class TestDocBodyManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void tableFollowsTheStates();
    void importReportsUnreadableFilesAndAddsTheRest();
    void importSaysWhyBodiesStayOut();
    void importAsksThePasswordOfAProtectedFile_data();
    void importAsksThePasswordOfAProtectedFile();
    void removalAsksMarksModifiedAndClosesTabs();
    void panelsFollowASaveAs();

private:
    WorkerThread m_worker;
};

void TestDocBodyManager::tableFollowsTheStates()
{
    PanelWindow window;
    DocumentDetail* document = window.open(writeFile("three.ofd", threeBodies()));
    QVERIFY(document);
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    // The columns are name, tab state and edit state. "激活" is the body whose tab is in front, "打开"
    // one open in a tab behind it, "关闭" one without a tab.
    QCOMPARE(rows(table), QStringList({"Doc_0|激活|未修改", "Doc_1|关闭|未修改", "Doc_2|关闭|未修改"}));

    auto* remove = table->parentWidget()->findChild<QToolButton*>(QStringLiteral("deleteFileBtn"));
    QVERIFY(remove);
    // With no row selected just adding is possible, in the menu as well; selecting a row enables
    // the rest.
    QVERIFY(!remove->isEnabled());
    QCOMPARE(contextMenuActions(table), QList<bool>({false, true, false}));
    table->selectRow(1);
    QVERIFY(remove->isEnabled());
    QCOMPARE(contextMenuActions(table), QList<bool>({true, true, true}));

    // An empty command is enough to make the document modified, and it touches just the row of the
    // body this tab shows.
    document->pushCommand(new QUndoCommand(QStringLiteral("edit")));
    QCOMPARE(rows(table).first(), QStringLiteral("Doc_0|激活|已修改"));

    // A double-click opens the body in a tab of its own; a second one switches back to it.
    emit table->cellDoubleClicked(2, 1);
    QTRY_COMPARE(window.window->documentCount(), 2);
    // Bringing Doc_2 to the front turns Doc_0 from "激活" to "打开", while its "已修改" stays.
    QTRY_COMPARE(rows(table), QStringList({"Doc_0|打开|已修改", "Doc_1|关闭|未修改", "Doc_2|激活|未修改"}));
    // The first tab is that of Doc_0; a click on its title brings it back to the front.
    window.window->documentTabs()->tabItems().first()->titleButton()->click();
    QTRY_COMPARE(rows(table).at(2), QStringLiteral("Doc_2|打开|未修改"));
    emit table->cellDoubleClicked(2, 0);
    // Still two tabs: the double-click on an open body must not open it again.
    QCOMPARE(window.window->documentCount(), 2);
    QTRY_COMPARE(rows(table).at(2), QStringLiteral("Doc_2|激活|未修改"));
}

void TestDocBodyManager::importReportsUnreadableFilesAndAddsTheRest()
{
    const QString target = writeFile("target.ofd", threeBodies());
    QMap<QString, QByteArray> one;
    one["OFD.xml"] = ofdXml(docBody("Doc_0"));
    addRoot(&one, QStringLiteral("Doc_0/"), 1);
    const QString good = writeFile("one.ofd", zipArchive(one));
    // Exists and begins like an archive but isn't one, so it leads to the format message and not
    // to the one for a missing file.
    const QString broken = writeFile("broken.ofd", "PK not really");
    const QString missing = QDir::current().absoluteFilePath(QStringLiteral("missing.ofd"));
    {
        PanelWindow window;
        DocumentDetail* document = window.open(target);
        QVERIFY(document);
        QTableWidget* table = shownTable(window, document);
        QVERIFY(table);
        auto* panel = qobject_cast<OFDDocBodyManagerWidget*>(table->parentWidget());
        // No answers given, so the boxes are dismissed by their default or sole button.
        BoxScript boxes;
        panel->importDocBodies({missing, broken, good});
        // One box for each of the two unreadable files, in the order of the list; the good file
        // after them raises none.
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY(boxes.texts.at(0).contains(QStringLiteral("文件打开失败：%1\n文件不存在").arg(missing)));
        QVERIFY(boxes.texts.at(1).contains(QStringLiteral("文件打开失败：%1\n文件格式错误").arg(broken)));
        QVERIFY(document->isModified());
        QTRY_COMPARE(table->rowCount(), 4);
        // The body was Doc_0 in its own package. Doc_0 to Doc_2 are taken in the target, so it
        // shows up as Doc_3.
        QCOMPARE(rows(table).at(3), QStringLiteral("Doc_3|关闭|未修改"));
        // States are kept under the package path followed by '/' and the body name.
        QVERIFY(OFDDocBodyStateManager::instance()->contains(document->filePath() + QStringLiteral("/Doc_3")));

        QSignalSpy saved(document, &DocumentDetail::savedNotify);
        document->save(false);
        // Checked without waiting, so save(false) has to send the signal before it returns.
        QCOMPARE(saved.count(), 1);
    }
    // The block above has ended and with it the window, so the file is read with no document open
    // on it here.
    QCOMPARE(bodiesInFreshProcess(target), QStringList({"Doc_0", "Doc_1", "Doc_2", "Doc_3"}));
}

// The engine's reason for leaving a file or one of its bodies out is shown: a package with two
// entries of one name adds nothing; of two bodies, the one drawing from outside its folder stays
// out while the other is added.
void TestDocBodyManager::importSaysWhyBodiesStayOut()
{
    const QString target = writeFile("target.ofd", threeBodies());
    QMap<QString, QByteArray> twins;
    twins["OFD.xml"] = ofdXml(docBody("Doc_0"));
    addRoot(&twins, QStringLiteral("Doc_0/"), 1);
    // Differs from the real page part in letter case alone. The map treats the two names as
    // separate keys, so both are handed to the archive.
    twins["Doc_0/PAGES/Page_0/Content.xml"] = twins["Doc_0/Pages/Page_0/Content.xml"];
    const QString ambiguous = writeFile("twins.ofd", zipArchive(twins));
    QMap<QString, QByteArray> two;
    two["OFD.xml"] = ofdXml(docBody("Doc_0") + docBody("Doc_1"));
    addRoot(&two, QStringLiteral("Doc_0/"), 1);
    addRoot(&two, QStringLiteral("Doc_1/"), 1);
    // The leading '/' makes the path count from the top of the package, so Doc_1 now needs a part
    // outside its own folder. Doc_0 is left as it was.
    two["Doc_1/Pages/Page_0/Content.xml"].replace("<ofd:Content>", "<ofd:PageRes>/Shared/Res.xml</ofd:PageRes><ofd:Content>");
    // The resource does exist and is well formed, so its place is the reason for the refusal and
    // not its absence.
    two["Shared/Res.xml"] = "<?xml version=\"1.0\"?><ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\"/>";
    const QString partly = writeFile("partly.ofd", zipArchive(two));

    PanelWindow window;
    DocumentDetail* document = window.open(target);
    QVERIFY(document);
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    auto* panel = qobject_cast<OFDDocBodyManagerWidget*>(table->parentWidget());
    BoxScript boxes;
    panel->importDocBodies({ambiguous});
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.at(0).contains(QStringLiteral("文件打开失败：%1\n文档包中有重复或仅写法不同的同名部分：").arg(ambiguous)),
             qPrintable(boxes.texts.at(0)));
    // A file refused as a whole must leave the package unmodified and the table at its three rows.
    QVERIFY(!document->isModified());
    QCOMPARE(table->rowCount(), 3);

    panel->importDocBodies({partly});
    // The same script keeps counting: entry 0 belongs to the first import, entry 1 to this one.
    QCOMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.at(1).contains(QStringLiteral("文件中有文档未添加：%1\n").arg(partly)) &&
                 boxes.texts.at(1).contains(QStringLiteral("引用了其文档文件夹之外的 Shared/Res.xml")),
             qPrintable(boxes.texts.at(1)));
    QVERIFY(document->isModified());
    // Three rows plus Doc_0 of the second file make four; its Doc_1 is the one left out.
    QTRY_COMPARE(table->rowCount(), 4);
}

// A package under a password is imported once its password was given, as opening asks for it;
// giving up after a wrong one says why.
void TestDocBodyManager::importAsksThePasswordOfAProtectedFile_data()
{
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<bool>("imported");
    QTest::newRow("right password") << QStringList({"secret"}) << true;
    QTest::newRow("wrong, then right") << QStringList({"wrong", "secret"}) << true;
    // The null string stands for pressing cancel, see PasswordScript.
    QTest::newRow("wrong, then cancelled") << QStringList({"wrong", QString()}) << false;
    QTest::newRow("cancelled") << QStringList({QString()}) << false;
}

void TestDocBodyManager::importAsksThePasswordOfAProtectedFile()
{
    QFETCH(QStringList, passwords);
    QFETCH(bool, imported);
    // The row's name goes into the file name, so each row works on a locked package of its own.
    const QString locked = protectedInFreshProcess(QStringLiteral("locked-%1.ofd").arg(QTest::currentDataTag()));
    QVERIFY(!locked.isEmpty());
    const QString target = writeFile("target.ofd", threeBodies());
    PanelWindow window;
    DocumentDetail* document = window.open(target);
    QVERIFY(document);
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    auto* panel = qobject_cast<OFDDocBodyManagerWidget*>(table->parentWidget());

    PasswordScript script(passwords);
    panel->importDocBodies({locked});
    const int asked = passwords.size();
    // One prompt per listed password, plus a closing message when the user gives up after a wrong
    // one. "wrong" then cancel gives 2 + 1 = 3 boxes, "wrong" then "secret" 2, and cancelling at
    // once 1, with no message.
    QCOMPARE(script.seen.size(), asked + (passwords.contains(QStringLiteral("wrong")) && !imported ? 1 : 0));
    for (int i = 0; i < asked; ++i) {
        QVERIFY(script.seen.at(i).contains(QStringLiteral("请输入文档密码")));
        // The hint about a wrong password belongs to repeated prompts: in these rows a second
        // prompt always follows a wrong entry.
        QCOMPARE(script.seen.at(i).contains(QStringLiteral("密码错误，请重新输入")), i > 0);
    }
    if (script.seen.size() > asked)
        QVERIFY2(script.seen.last().contains(QStringLiteral("文件打开失败：%1\n密码错误").arg(locked)),
                 qPrintable(script.seen.last().join('|')));
    QCOMPARE(document->isModified(), imported);
    QTRY_COMPARE(table->rowCount(), imported ? 4 : 3);
    if (imported) {
        QSignalSpy saved(document, &DocumentDetail::savedNotify);
        document->save(false);
        QCOMPARE(saved.count(), 1);
        // listBodies opens with an empty password, so this also shows that the imported file's
        // password didn't pass to the target.
        QCOMPARE(bodiesInFreshProcess(target), QStringList({"Doc_0", "Doc_1", "Doc_2", "Doc_3"}));
    }
}

void TestDocBodyManager::removalAsksMarksModifiedAndClosesTabs()
{
    PanelWindow window;
    const QString path = writeFile("remove.ofd", threeBodies());
    DocumentDetail* document = window.open(path);
    QVERIFY(document);
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    // Guarded because the last block destroys the panel along with its tab and then checks that
    // this turned null.
    QPointer<OFDDocBodyManagerWidget> panel = qobject_cast<OFDDocBodyManagerWidget*>(table->parentWidget());
    emit table->cellDoubleClicked(1, 0);
    QTRY_COMPARE(window.window->documentCount(), 2);
    // Puts the panel's own tab in front again, leaving Doc_1 open behind it.
    window.window->documentTabs()->tabItems().first()->titleButton()->click();
    // Column 0 carries the body itself in a user role. It is looked up by row at each call, so row
    // 1 means Doc_1 now and Doc_2 after the first removal.
    const auto bodyAt = [&](int row) { return table->item(row, 0)->data(Qt::UserRole + 1).value<IOFDDocBodyPtr>(); };

    {
        // Declining must change nothing: rows, tabs and the modified state stay.
        BoxScript boxes({QStringLiteral("取消")});
        panel->deleteDocBodies({bodyAt(1)});
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().contains(QStringLiteral("是否确定移除文档？")));
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(window.window->documentCount(), 2);
        QVERIFY(!document->isModified());
    }
    {
        // The body shown in its own tab: that tab closes, the package counts as modified.
        BoxScript boxes({QStringLiteral("确定")});
        panel->deleteDocBodies({bodyAt(1)});
        QTRY_COMPARE(table->rowCount(), 2);
        QTRY_COMPARE(window.window->documentCount(), 1);
        QVERIFY(document->isModified());
        // Doc_2 moves up to row 1, and the removal shows as an edit on the row of Doc_0.
        QCOMPARE(rows(table), QStringList({"Doc_0|激活|已修改", "Doc_2|关闭|未修改"}));
        QVERIFY(!OFDDocBodyStateManager::instance()->contains(document->filePath() + QStringLiteral("/Doc_1")));
    }
    {
        // The body of the panel's own tab first: the tab asks, closes and takes the panel with it,
        // and the rest of the list is still handled.
        BoxScript boxes({QStringLiteral("确定"), QStringLiteral("否")});
        // Both bodies are fetched before the call begins, as the table may be gone before it ends.
        // "确定" answers the single question about the removal of both, "否" the question about
        // saving when the tab closes.
        panel->deleteDocBodies({bodyAt(0), bodyAt(1)});
        QTRY_COMPARE(window.window->documentCount(), 0);
        QTRY_VERIFY(panel.isNull());
        QCOMPARE(boxes.texts.size(), 2);
        QVERIFY(boxes.texts.at(1).contains(QStringLiteral("你要在关闭前保存")));
        // The document closed with its tab, so the key is built from the path instead of
        // document->filePath().
        QVERIFY(!OFDDocBodyStateManager::instance()->contains(QFileInfo(path).absoluteFilePath() + "/Doc_2"));
    }
}

void TestDocBodyManager::panelsFollowASaveAs()
{
    PanelWindow window;
    // Doc_0 with its three versions and Doc_1 and Doc_2 beside it, so both panels have rows to
    // show.
    DocumentDetail* document = window.open(writeFile("before.ofd", versionedBody(2)));
    QVERIFY(document);
    // Both tables are fetched once, before saving, and used to the end: the panels have to outlive
    // the save and refill themselves.
    QTableWidget* versions = window.shownTable<OFDVersionManagerWidget>(document, &NavigationBar::showVersionManager);
    QTableWidget* table = shownTable(window, document);
    QVERIFY(versions && table);
    QVERIFY(document->pushCommand(new QUndoCommand(QStringLiteral("edit"))));
    QCOMPARE(rows(table), QStringList({"Doc_0|激活|已修改", "Doc_1|关闭|未修改", "Doc_2|关闭|未修改"}));

    const QString target = QDir::current().absoluteFilePath(QStringLiteral("after.ofd"));
    // Stands in for the question where to save, so no file dialog appears. It is reset below, or
    // it would answer for later tests in this process.
    SaveTargetChooser::setAsker([target](const QString&, const QString&, const QString&, QString*) { return target; });
    QSignalSpy savedAs(document, &DocumentDetail::savedAsNotify);
    document->saveAs();
    QTRY_COMPARE(savedAs.count(), 1);
    SaveTargetChooser::setAsker({});
    QCOMPARE(document->filePath(), target);

    // The reopened package's bodies have states of their own, which follow its edits.
    QCOMPARE(rows(table), QStringList({"Doc_0|激活|未修改", "Doc_1|关闭|未修改", "Doc_2|关闭|未修改"}));
    // The path is part of the key, so saving under a new name needs new entries for all three
    // bodies.
    for (const char* body : {"/Doc_0", "/Doc_1", "/Doc_2"})
        QVERIFY(OFDDocBodyStateManager::instance()->contains(target + QLatin1String(body)));
    QVERIFY(document->pushCommand(new QUndoCommand(QStringLiteral("edit"))));
    QCOMPARE(rows(table).first(), QStringLiteral("Doc_0|激活|已修改"));
    // The command was the one edit since the save, so undoing it leads back to "未修改".
    document->undo();
    QCOMPARE(rows(table).first(), QStringLiteral("Doc_0|激活|未修改"));

    // Its bodies open, and a removed one loses its row.
    emit table->cellDoubleClicked(2, 0);
    QTRY_COMPARE(window.window->documentCount(), 2);
    QTRY_COMPARE(rows(table), QStringList({"Doc_0|打开|未修改", "Doc_1|关闭|未修改", "Doc_2|激活|未修改"}));
    // Returns to the tab of Doc_0, so that Doc_2 is removed while open in the background.
    window.window->documentTabs()->tabItems().first()->titleButton()->click();
    QTRY_COMPARE(rows(table).first(), QStringLiteral("Doc_0|激活|未修改"));
    {
        BoxScript boxes({QStringLiteral("确定")});
        auto* panel = qobject_cast<OFDDocBodyManagerWidget*>(table->parentWidget());
        panel->deleteDocBodies({table->item(2, 0)->data(Qt::UserRole + 1).value<IOFDDocBodyPtr>()});
        QTRY_COMPARE(rows(table), QStringList({"Doc_0|激活|已修改", "Doc_1|关闭|未修改"}));
        QTRY_COMPARE(window.window->documentCount(), 1);
    }

    // The versions are those of the reopened body, and a double-click makes one current.
    QCOMPARE(rows(versions), QStringList({"1.0|未激活|初稿|2024-01-01", "2.0|激活|定稿|2024-02-01", "3.0|未激活||"}));
    BoxScript boxes({QStringLiteral("是")});
    emit versions->cellDoubleClicked(0, 0);
    // The root of "1.0" has two pages and that of "2.0" one, so the count proves that another root
    // was loaded.
    QTRY_COMPARE(document->pageCount(), 2);
    QCOMPARE(rows(versions).mid(0, 2), QStringList({"1.0|激活|初稿|2024-01-01", "2.0|未激活|定稿|2024-02-01"}));
    // No save is called here after the removal of Doc_2, yet the row reads "未修改" and the file
    // lists two bodies: switching the version has to write the package, pending edits included.
    QCOMPARE(rows(table), QStringList({"Doc_0|激活|未修改", "Doc_1|关闭|未修改"}));
    QCOMPARE(bodiesInFreshProcess(target), QStringList({"Doc_0", "Doc_1"}));
}

// Run with LIST_BODIES_OF set, the program prints the body names of that package and ends.
static int listBodies(const QString& path)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
    PdfAutoPtr<PDFFileStream> stream(new PDFFileStream(path));
    // Opens with an empty password. On failure nothing is printed, which bodiesInFreshProcess
    // turns into an empty list.
    if (!stream->open(QIODevice::ReadOnly) || document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess)
        return 1;
    PdfAutoPtr<IOFDDocBodyManager> manager(document->GetDocBodyManager());
    PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager ? manager->GetDocBodies() : nullptr);
    PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
    QTextStream out(stdout);
    while (it && it->MoveNext()) {
        IOFDDocBodyPtr body(it->Current());
        // One name per line, the form bodiesInFreshProcess splits; a change here needs one there.
        out << toQString(body->GetName()) << '\n';
    }
    return 0;
}

// Run with MAKE_PROTECTED_OFD set, the program saves a one-body package there under the open
// password "secret" and ends.
static int makeProtected(const QString& path)
{
    QMap<QString, QByteArray> one;
    one["OFD.xml"] = ofdXml(docBody("Doc_0"));
    addRoot(&one, QStringLiteral("Doc_0/"), 1);
    // The engine encrypts while saving an opened document, so the package is first written in
    // plain form under a name of its own and stays there beside the result.
    const QString plain = path + QStringLiteral(".plain");
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly) || file.write(zipArchive(one)) < 0)
        return 1;
    // Closed first so that buffered bytes reach the disk before the engine reads the file.
    file.close();
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
    PdfAutoPtr<PDFFileStream> in(new PDFFileStream(plain));
    if (!in->open(QIODevice::ReadOnly) || document->Open(in.get(), "", 0) != IPDFDocument::OpenSuccess)
        return 1;
    PdfAutoPtr<IOFDSecurity> security(document->GetOfdSecurity());
    PdfAutoPtr<IOFDEncryptionInfo> info(security ? security->CreateEncryption(0) : nullptr);
    if (!info)
        return 1;
    // The user name is empty and the password is the "secret" that the import test types.
    info->AddUser(toPdfByteString(QString()).get(), toPdfByteString(QStringLiteral("secret")).get(), 0);
    PdfAutoPtr<PDFFileStream> out(new PDFFileStream(path));
    // The result becomes the exit code: 0 if the stream opened and Save succeeded, which
    // protectedInFreshProcess checks.
    return out->open(QIODevice::ReadWrite) && document->Save(out.get(), nullptr) ? 0 : 1;
}

int main(int argc, char** argv)
{
    // Both helper runs branch off before the Application exists, so they neither create windows
    // nor run tests, and no run starts a further one.
    if (qEnvironmentVariableIsSet("LIST_BODIES_OF"))
        return listBodies(qEnvironmentVariable("LIST_BODIES_OF"));
    if (qEnvironmentVariableIsSet("MAKE_PROTECTED_OFD"))
        return makeProtected(qEnvironmentVariable("MAKE_PROTECTED_OFD"));
    Application app(argc, argv);
    TestDocBodyManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_docbodymanager.moc"
