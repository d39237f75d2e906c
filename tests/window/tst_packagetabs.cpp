// The tabs of one OFD package (its own tab and a tab of another of its bodies) write one file:
// whatever is answered, the file reopened by the engine holds exactly that.
#include "WindowTestSupport.h"
#include "ZipBytes.h"

#include "annotation/AnnotationCreator.h"
#include "app/Application.h"
#include "document/DocumentFiles.h"
#include "document/DocumentNames.h"
#include "document/DocumentWorker.h"
#include "document/PDFFileStream.h"
#include "document/SaveTargetChooser.h"
#include "history/AnnotationCommands.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "ofd/OFDDocBodyState.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/AnnotationNoteBinding.h"
#include "window/DocumentTabs.h"
#include "window/MainWindow.h"

#include <kestrum/docbody.h>

#include <QShortcut>
#include <QTableWidget>

#include <unistd.h>

using namespace windowtest;
using namespace nsKestrum;

namespace {

const QString kPackageTab = QStringLiteral("package");
const QString kBodyTab = QStringLiteral("body");
const QString kWindow = QStringLiteral("window");

// Doc_0 of two pages, Doc_1 of one, each page empty.
QString writePackage(const QString& name)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    const auto body = [](const QByteArray& root) {
        return "<ofd:DocBody><ofd:DocInfo><ofd:DocID>" + root + "</ofd:DocID></ofd:DocInfo><ofd:DocRoot>" + root +
               "/Document.xml</ofd:DocRoot></ofd:DocBody>";
    };
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns + " Version=\"1.0\" DocType=\"OFD\">" +
                       body("Doc_0") + body("Doc_1") + "</ofd:OFD>";
    for (const auto& folder : {qMakePair(QStringLiteral("Doc_0"), 2), qMakePair(QStringLiteral("Doc_1"), 1)}) {
        QByteArray pages;
        for (int i = 0; i < folder.second; ++i) {
            pages += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                     "/Content.xml\"/>";
            files[folder.first + QStringLiteral("/Pages/Page_%1/Content.xml").arg(i)] =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
                "><ofd:Content><ofd:Layer ID=\"" + QByteArray::number(5 + i) + "\"/></ofd:Content></ofd:Page>";
        }
        files[folder.first + "/Document.xml"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
            "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
            "<ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>" +
            pages + "</ofd:Pages></ofd:Document>";
    }
    const QString path = QDir::current().absoluteFilePath(name);
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(enginetest::zipArchive(files)) <= 0)
        return QString();
    return path;
}

// What the file holds, read by a fresh engine document: its bodies, Doc_0's page count and the
// annotations on Doc_1's first page (-1 where there is none).
struct Saved {
    QStringList bodies;
    int pages = -1;
    int annotations = -1;
};

Saved savedFile(const QString& path)
{
    Saved saved;
    DocumentWorker::instance()->sync<void>([&] {
        const PdfAutoPtr<IPDFFactory> factory = AppServices::current()->pdfFactory();
        const PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
        const PdfAutoPtr<PDFFileStream> stream(new PDFFileStream(path));
        if (!stream->open(QIODevice::ReadOnly) || document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess)
            return;
        const PdfAutoPtr<IOFDDocBodyManager> manager(document->GetDocBodyManager());
        const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager ? manager->GetDocBodies() : nullptr);
        const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
        while (it && it->MoveNext())
            saved.bodies << DocumentNames::bodyName(PdfAutoPtr<IOFDDocBody>(it->Current()));
        const auto pagesOf = [&document](const char* name) {
            const PdfAutoPtr<IOFDDocBody> body = DocumentNames::bodyNamed(document.get(), QLatin1String(name));
            const PdfAutoPtr<IPDFDocument> engine(body ? body->GetDocument() : nullptr);
            return PdfAutoPtr<IPDFDocPages>(engine ? engine->GetPages() : nullptr);
        };
        if (const PdfAutoPtr<IPDFDocPages> pages = pagesOf("Doc_0"))
            saved.pages = pages->GetCount();
        const PdfAutoPtr<IPDFDocPages> pages = pagesOf("Doc_1");
        const PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(0) : nullptr);
        const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
        if (annots)
            saved.annotations = annots->GetCount();
        document->Close();
    });
    return saved;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PageGraphicsItem* firstPage(DocumentDetail* document)
{
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    return scene ? scene->pageItem(0) : nullptr;
}

// The annotations on the first page the document shows.
int shownAnnotations(DocumentDetail* document)
{
    int count = -1;
    DocumentWorker::instance()->sync<void>([&] {
        const PdfAutoPtr<IPDFDocPage> page = document->page(0);
        const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
        if (annots)
            count = annots->GetCount();
    });
    return count;
}

bool marked(MainWindow* window, DocumentDetail* document)
{
    DocumentTabItem* item = window->documentTabs()->tabItem(document);
    return item && item->titleButton()->text().endsWith(QLatin1String(" *"));
}

} // namespace

class PackageTabsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void closingHoldsWhatWasAnswered_data();
    void closingHoldsWhatWasAnswered();
    void savingFromABodyTabCleansBothTabs();
    void removedBodyLeavesTheFileOnlyWhenAnswered_data();
    void removedBodyLeavesTheFileOnlyWhenAnswered();
    void bodyTabsFollowThePackageSavedAs_data();
    void bodyTabsFollowThePackageSavedAs();
    void tabsLeftOnTheOldFileNeverWriteIt_data();
    void tabsLeftOnTheOldFileNeverWriteIt();
    void bodyTabSavedAsKeepsItsBody_data();
    void bodyTabSavedAsKeepsItsBody();
    void bodyStatesStayWithTheirPackage();

private:
    // Opens the package in a new window, deletes Doc_0's second page in the package tab and
    // adds a rectangle on Doc_1's first page in a tab of that body.
    bool openEdited(const QString& name, bool deletePage);
    bool addRectangle(DocumentDetail* document);
    // 另存为 from the document's tab, answered with target; true once its save has finished.
    bool saveAs(DocumentDetail* document, const QString& target);
    // Ctrl+S in the document's tab; true once its save has finished (when waited for), or once
    // the shortcut ran.
    bool pressSave(DocumentDetail* document, bool wait = true);

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    QString m_path;
    QPointer<DocumentDetail> m_root;
    QPointer<DocumentDetail> m_body;
};

void PackageTabsTest::initTestCase()
{
    m_worker.start();
    AnnotationNoteBinding::installAsCurrent();
}

void PackageTabsTest::cleanupTestCase()
{
    m_worker.stop();
}

void PackageTabsTest::init()
{
    m_window = new MainWindow(nullptr);
    m_window->show();
}

void PackageTabsTest::cleanup()
{
    BoxAnswerer discard({QStringLiteral("reject"), QStringLiteral("reject")});
    delete m_window;
    m_window = nullptr;
}

bool PackageTabsTest::openEdited(const QString& name, bool deletePage)
{
    m_path = writePackage(name);
    const QList<DocumentDetail*> documents = openAndWait(m_window, {m_path});
    if (documents.size() != 1)
        return false;
    m_root = documents.first();
    if (!QTest::qWaitFor([this] { return firstPage(m_root) != nullptr; }, testwait::kStateTimeout))
        return false;
    if (deletePage) {
        auto* view = qobject_cast<DocumentGraphicsView*>(m_root->view());
        if (!view)
            return false;
        view->onDeletePage({1});
        if (!QTest::qWaitFor([this] { return m_root->isModified() && m_root->pageCount() == 1; },
                             testwait::kStateTimeout))
            return false;
    }

    m_window->openDocumentBody(m_root, DocumentNames::bodyNamed(m_root->pdfDocument().get(), QStringLiteral("Doc_1")));
    m_body = m_window->activeDocument();
    if (!m_body || m_body == m_root)
        return false;
    return addRectangle(m_body) && m_body->needsSave() && (!deletePage || m_root->needsSave());
}

bool PackageTabsTest::addRectangle(DocumentDetail* document)
{
    if (!QTest::qWaitFor([document] { return firstPage(document) != nullptr; }, testwait::kStateTimeout))
        return false;
    PageAnnotation::Ptr rectangle;
    DocumentWorker::instance()->sync<void>([&] {
        rectangle =
            AnnotationCreator(document->pdfDocument(), firstPage(document)).createRectangle(QRectF(40, 50, 90, 60));
    });
    return rectangle && document->pushCommand(new AddAnnotationCommand(document, rectangle, nullptr, true));
}

bool PackageTabsTest::saveAs(DocumentDetail* document, const QString& target)
{
    SaveTargetChooser::setAsker([target](const QString&, const QString&, const QString&, QString*) { return target; });
    QSignalSpy finished(document, &DocumentDetail::savingFinished);
    m_window->documentTabs()->tabItem(document)->titleButton()->click();
    if (m_window->activeDocument() != document)
        return false;
    m_window->saveAs();
    const bool saved = QTest::qWaitFor([&finished] { return finished.count() == 1; }, testwait::kStateTimeout);
    SaveTargetChooser::setAsker({});
    return saved;
}

bool PackageTabsTest::pressSave(DocumentDetail* document, bool wait)
{
    m_window->documentTabs()->tabItem(document)->titleButton()->click();
    if (m_window->activeDocument() != document)
        return false;
    QShortcut* save = nullptr;
    for (QShortcut* shortcut : m_window->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_S))
            save = shortcut;
    }
    if (!save)
        return false;
    QSignalSpy finished(document, &DocumentDetail::savingFinished);
    emit save->activated();
    return !wait || QTest::qWaitFor([&finished] { return finished.count() == 1; }, testwait::kStateTimeout);
}

void PackageTabsTest::closingHoldsWhatWasAnswered_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("rootCloses");
    QTest::addColumn<bool>("bodyCloses");
    // The file right after the answer: Doc_0's pages, Doc_1's annotations.
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("annotations");
    // The file once what stayed open is closed answering 是.
    QTest::addColumn<int>("finalPages");
    QTest::addColumn<int>("finalAnnotations");

    for (const QString& target : {kPackageTab, kWindow}) {
        QTest::addRow("%s 是", qPrintable(target)) << target << "accept" << true << true << 1 << 1 << 1 << 1;
        QTest::addRow("%s 否", qPrintable(target)) << target << "reject" << true << true << 2 << 0 << 2 << 0;
        QTest::addRow("%s 取消", qPrintable(target)) << target << "cancel" << false << false << 2 << 0 << 1 << 1;
    }
    // The package tab stays open with its own change, neither lost nor written unasked.
    QTest::newRow("body 是") << kBodyTab << "accept" << false << true << 1 << 1 << 1 << 1;
    QTest::newRow("body 否") << kBodyTab << "reject" << false << true << 2 << 0 << 1 << 0;
    QTest::newRow("body 取消") << kBodyTab << "cancel" << false << false << 2 << 0 << 1 << 1;
}

void PackageTabsTest::closingHoldsWhatWasAnswered()
{
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(bool, rootCloses);
    QFETCH(bool, bodyCloses);
    QFETCH(int, pages);
    QFETCH(int, annotations);
    QFETCH(int, finalPages);
    QFETCH(int, finalAnnotations);

    QVERIFY(openEdited(QStringLiteral("package.ofd"), true));
    const QString question = QStringLiteral("你要在关闭前保存 \"%1\"、\"%2\" 吗?").arg(m_root->displayName(), m_body->displayName());
    {
        BoxAnswerer answerer({answer});
        if (target == kWindow)
            QCOMPARE(m_window->close(), rootCloses);
        else
            m_window->closeTab(target == kBodyTab ? m_body.data() : m_root.data());
        // One question names both modified tabs: an answer of yes writes them both.
        QCOMPARE(answerer.prompts().size(), 1);
        QVERIFY2(answerer.prompts().first().contains(question), qPrintable(answerer.prompts().first()));
        QVERIFY(answerer.tips().isEmpty());
    }
    QCOMPARE(m_root.isNull(), rootCloses);
    QCOMPARE(m_body.isNull(), bodyCloses);
    const Saved saved = savedFile(m_path);
    QCOMPARE(saved.pages, pages);
    QCOMPARE(saved.annotations, annotations);

    // A tab that stayed is modified as long as the file lacks what it shows.
    if (m_root)
        QCOMPARE(m_root->needsSave(), pages == 2);
    if (m_body)
        QCOMPARE(m_body->needsSave(), annotations == 0);
    if (m_root) {
        BoxAnswerer answerer({QStringLiteral("accept")});
        m_window->closeTab(m_root);
        QTRY_VERIFY(!m_root && !m_body);
    }
    const Saved final = savedFile(m_path);
    QCOMPARE(final.pages, finalPages);
    QCOMPARE(final.annotations, finalAnnotations);
    QCOMPARE(final.bodies, QStringList({"Doc_0", "Doc_1"}));
}

// Ctrl+S in the body tab writes the package with both tabs' changes; neither tab is marked
// modified after, and closing asks nothing.
void PackageTabsTest::savingFromABodyTabCleansBothTabs()
{
    QVERIFY(openEdited(QStringLiteral("shortcut.ofd"), true));
    QVERIFY(marked(m_window, m_root) && marked(m_window, m_body));
    QCOMPARE(m_window->activeDocument(), m_body.data());
    QShortcut* save = nullptr;
    for (QShortcut* shortcut : m_window->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_S))
            save = shortcut;
    }
    QVERIFY(save);
    QSignalSpy saved(m_body.data(), &DocumentDetail::savingFinished);
    emit save->activated();
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);

    QVERIFY(!m_root->needsSave() && !m_body->needsSave());
    QVERIFY(!marked(m_window, m_root));
    QVERIFY(!marked(m_window, m_body));
    QVERIFY(m_root->undoStack()->isClean() && m_body->undoStack()->isClean());
    const Saved file = savedFile(m_path);
    QCOMPARE(file.pages, 1);
    QCOMPARE(file.annotations, 1);

    // Both tabs take changes again once the save is over.
    QVERIFY(m_root->mayEdit() && m_body->mayEdit());
    BoxAnswerer answerer;
    m_window->closeTab(m_root);
    QTRY_VERIFY(!m_root && !m_body);
    QVERIFY(answerer.prompts().isEmpty());
}

void PackageTabsTest::removedBodyLeavesTheFileOnlyWhenAnswered_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("bodies");
    QTest::newRow("是") << "accept" << QStringList({"Doc_0"});
    QTest::newRow("否") << "reject" << QStringList({"Doc_0", "Doc_1"});
}

// The body of a modified tab is removed through the package's panel: its tab closes without
// writing anything; the package tab holds the removal, written only when its question is
// answered 是.
void PackageTabsTest::removedBodyLeavesTheFileOnlyWhenAnswered()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, bodies);

    QVERIFY(openEdited(QStringLiteral("removal.ofd"), false));
    QVERIFY(!m_root->needsSave());
    ageFile(m_path);
    const QDateTime before = QFileInfo(m_path).lastModified();
    {
        OFDDocBodyManagerWidget panel(m_root, nullptr);
        ButtonPresser<WarningMessageBox> confirm(QStringLiteral("确定"));
        BoxAnswerer answerer({QStringLiteral("accept")});
        panel.deleteDocBodies({m_body->docBody()});
        QTRY_VERIFY(!m_body);
        QCOMPARE(confirm.texts().size(), 1);
        QVERIFY(answerer.prompts().isEmpty());
    }
    QCOMPARE(QFileInfo(m_path).lastModified(), before);
    QCOMPARE(savedFile(m_path).bodies, QStringList({"Doc_0", "Doc_1"}));
    QVERIFY(m_root->needsSave());

    {
        BoxAnswerer answerer({answer});
        m_window->closeTab(m_root);
        QCOMPARE(answerer.prompts().size(), 1);
        QVERIFY2(answerer.prompts().first().contains(QStringLiteral("你要在关闭前保存 \"removal.ofd\" 吗?")),
                 qPrintable(answerer.prompts().first()));
    }
    QVERIFY(!m_root);
    const Saved saved = savedFile(m_path);
    QCOMPARE(saved.bodies, bodies);
    QCOMPARE(saved.annotations, bodies.size() == 2 ? 0 : -1);
}

void PackageTabsTest::bodyTabsFollowThePackageSavedAs_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("ownFile"); // the target is the package's own file, however it is spelt
    QTest::newRow("another file") << "sa-new.ofd" << false;
    QTest::newRow("its own file") << "sa.ofd" << true;
    QTest::newRow("its own file through a folder and back") << "sub/../sa.ofd" << true;
    QTest::newRow("its own file through a symbolic link") << "link.ofd" << true;
    // The save puts a new file in the place of that name only: the other name keeps the old one.
    QTest::newRow("a second name of its file") << "hard.ofd" << false;
}

// Both tabs of sa.ofd edited, 另存为 from the package tab: the body's tab goes on in the new
// file, which holds both edits, without a question; Ctrl+S there writes the new file, never the
// one the edits left.
void PackageTabsTest::bodyTabsFollowThePackageSavedAs()
{
    QFETCH(QString, target);
    QFETCH(bool, ownFile);
    QVERIFY(openEdited(QStringLiteral("sa.ofd"), true));
    const QDir folder = QFileInfo(m_path).absoluteDir();
    QVERIFY(folder.mkpath(QStringLiteral("sub")));
    for (const char* name : {"link.ofd", "hard.ofd", "sa-new.ofd"})
        QFile::remove(folder.filePath(QLatin1String(name)));
    QVERIFY(QFile::link(m_path, folder.filePath(QStringLiteral("link.ofd"))));
    QCOMPARE(::link(QFile::encodeName(m_path).constData(),
                    QFile::encodeName(folder.filePath(QStringLiteral("hard.ofd"))).constData()),
             0);
    const QByteArray original = bytesOf(m_path);
    const QString newPath = folder.filePath(target);

    BoxAnswerer answerer;
    QVERIFY(saveAs(m_root, newPath));
    QTRY_VERIFY(!m_body);
    QCOMPARE(m_root->filePath(), newPath);
    QCOMPARE(m_window->documentCount(), 2);
    QPointer<DocumentDetail> body = m_window->documents().last();
    QCOMPARE(body->rootDocument(), m_root.data());
    QCOMPARE(DocumentNames::bodyName(body->docBody()), QStringLiteral("Doc_1"));
    QCOMPARE(body->filePath(), newPath);
    QCOMPARE(m_window->activeDocument(), m_root.data());
    QVERIFY(!m_root->needsSave() && !body->needsSave());
    QVERIFY(!marked(m_window, m_root) && !marked(m_window, body));
    Saved saved = savedFile(newPath);
    QCOMPARE(saved.pages, 1);
    QCOMPARE(saved.annotations, 1);
    // The old file holds neither edit, and the package no longer holds it open.
    if (!ownFile) {
        QCOMPARE(bytesOf(m_path), original);
        QVERIFY(!FileClaim::isClaimed(m_path));
    }

    QVERIFY(addRectangle(body));
    QVERIFY(pressSave(body));
    QVERIFY(!m_root->needsSave() && !body->needsSave());
    saved = savedFile(newPath);
    QCOMPARE(saved.pages, 1);
    QCOMPARE(saved.annotations, 2);
    if (!ownFile)
        QCOMPARE(bytesOf(m_path), original);
    QVERIFY2(answerer.prompts().isEmpty() && answerer.tips().isEmpty(),
             qPrintable((answerer.prompts() + answerer.tips()).join('|')));
    // One package: its tab takes the body's along without a question.
    m_window->closeTab(m_root);
    QTRY_VERIFY(!m_root && !body);
    QVERIFY(answerer.prompts().isEmpty());
}

void PackageTabsTest::tabsLeftOnTheOldFileNeverWriteIt_data()
{
    QTest::addColumn<bool>("fromBody"); // 另存为 from the body's tab, else the package's
    QTest::addColumn<QString>("target");
    QTest::newRow("package saved as PDF") << false << "sa.pdf";
    QTest::newRow("body tab saved under a new name") << true << "sb.ofd";
}

// A tab the save under a new name left on the old file holds edits that went with the other tab:
// Ctrl+S there, or 是 on closing it, is refused with the reason and goes on to 另存为, where the
// old file itself is refused again; the old file keeps its bytes and the edits stay until
// another file takes them.
void PackageTabsTest::tabsLeftOnTheOldFileNeverWriteIt()
{
    QFETCH(bool, fromBody);
    QFETCH(QString, target);
    QVERIFY(openEdited(QStringLiteral("sa.ofd"), true));
    const QByteArray original = bytesOf(m_path);
    const QDir folder = QFileInfo(m_path).absoluteDir();
    QPointer<DocumentDetail> mover = fromBody ? m_body : m_root;
    QPointer<DocumentDetail> left = fromBody ? m_root : m_body;
    QVERIFY(saveAs(mover, folder.filePath(target)));
    QVERIFY(mover && left);
    QTest::qWait(100); // nothing follows: the queued answer to the move has run
    QVERIFY(left);
    QVERIFY(left->needsSave());

    const QString refusal = QStringLiteral("文档包已另存为其他文件，不能再保存到原文件，请另存为新文件");
    const QString elsewhere = folder.filePath(QStringLiteral("left.ofd"));
    QFile::remove(elsewhere);
    // The old file, nothing (cancelled), another file.
    QStringList targets{m_path, QString(), elsewhere};
    // How many refusals had been told each time a target was asked for.
    QList<int> toldWhenAsked;
    BoxAnswerer answerer({QStringLiteral("accept")});
    // The asker's captures go with this test, whatever ends it.
    struct AskerReset {
        ~AskerReset() { SaveTargetChooser::setAsker({}); }
    } askerReset;
    SaveTargetChooser::setAsker([&](const QString&, const QString&, const QString&, QString*) {
        toldWhenAsked << answerer.tips().filter(refusal).size();
        return targets.isEmpty() ? QString() : targets.takeFirst();
    });
    QVERIFY(pressSave(left, false));
    QTRY_COMPARE(answerer.tips().filter(refusal).size(), 2);
    QCOMPARE(toldWhenAsked, QList<int>{1});
    QVERIFY(left && left->needsSave());
    QCOMPARE(bytesOf(m_path), original);

    QVERIFY(!m_window->confirmCloseDocument(left));
    QCOMPARE(answerer.prompts().size(), 1);
    QCOMPARE(toldWhenAsked, (QList<int>{1, 3}));
    QVERIFY(left && left->needsSave());

    QSignalSpy savedAs(left.data(), &DocumentDetail::savedAsNotify);
    QVERIFY(pressSave(left, false));
    QTRY_COMPARE_WITH_TIMEOUT(savedAs.count(), 1, testwait::kStateTimeout);
    QCOMPARE(toldWhenAsked, (QList<int>{1, 3, 4}));
    QVERIFY2(answerer.tips().size() == 4, qPrintable(answerer.tips().join('|')));
    QVERIFY(left && !left->needsSave());
    QCOMPARE(left->filePath(), elsewhere);
    QCOMPARE(bytesOf(m_path), original);
}

void PackageTabsTest::bodyTabSavedAsKeepsItsBody_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("title");
    QTest::newRow("OFD") << "sb.ofd" << "sb.ofd/Doc_1";
    QTest::newRow("PDF") << "sb.pdf" << "sb.pdf";
}

// 另存为 from Doc_1's tab: the tab goes on in the new file showing Doc_1 (one page, the
// rectangle drawn there), not the new file's first body; its edits and saves are Doc_1's.
void PackageTabsTest::bodyTabSavedAsKeepsItsBody()
{
    QFETCH(QString, target);
    QFETCH(QString, title);
    QVERIFY(openEdited(QStringLiteral("sa.ofd"), false));
    const QByteArray original = bytesOf(m_path);
    const QString newPath = QFileInfo(m_path).absoluteDir().filePath(target);
    QFile::remove(newPath);
    QPointer<DocumentDetail> moved = m_body;
    QVERIFY(saveAs(moved, newPath));
    QTest::qWait(100); // the queued answer to the move has run
    QVERIFY(moved && m_root);
    QCOMPARE(moved->filePath(), newPath);
    QCOMPARE(m_window->activeDocument(), moved.data());
    QCOMPARE(m_window->documentTabs()->tabItem(moved)->titleButton()->text(), title);
    QCOMPARE(moved->pageCount(), 1);
    QCOMPARE(shownAnnotations(moved), 1);
    QTRY_VERIFY(firstPage(moved));
    QVERIFY(!moved->needsSave());
    QCOMPARE(bytesOf(m_path), original);
    if (!target.endsWith(QLatin1String(".ofd")))
        return;

    QCOMPARE(DocumentNames::bodyName(moved->docBody()), QStringLiteral("Doc_1"));
    QCOMPARE(moved->docBodyState()->state(), OFDDocBodyState::kActive);
    {
        OFDDocBodyManagerWidget panel(moved, nullptr);
        panel.show();
        auto* table = panel.findChild<QTableWidget*>();
        QVERIFY(table);
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row)
            rows << table->item(row, 0)->text() + QLatin1Char('|') + table->item(row, 1)->text();
        QCOMPARE(rows, QStringList({"Doc_0|关闭", "Doc_1|激活"}));
    }
    QVERIFY(addRectangle(moved));
    QVERIFY(pressSave(moved));
    QVERIFY(!moved->needsSave());
    const Saved saved = savedFile(newPath);
    QCOMPARE(saved.bodies, QStringList({"Doc_0", "Doc_1"}));
    QCOMPARE(saved.pages, 2);
    QCOMPARE(saved.annotations, 2);
    QCOMPARE(bytesOf(m_path), original);
}

// The body tab saved under its own file's very name is a package of its own, showing that body;
// the package tab left on the old one is known by the state it was given, not by the path and
// name it shares with the new package's first body: switching to it and closing it leave that
// body's state alone.
void PackageTabsTest::bodyStatesStayWithTheirPackage()
{
    QVERIFY(openEdited(QStringLiteral("sa.ofd"), false));
    QVERIFY(saveAs(m_body, m_path));
    QPointer<DocumentDetail> moved = m_body;
    QVERIFY(moved && m_root && !moved->rootDocument());
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    QCOMPARE(moved->currentDocBodyPath(), m_path + QStringLiteral("/Doc_1"));
    const QSharedPointer<OFDDocBodyState> state = moved->docBodyState();
    QVERIFY(state);
    QCOMPARE(states->docBodyState(moved->currentDocBodyPath()), state);
    QCOMPARE(state->state(), OFDDocBodyState::kActive);
    const QSharedPointer<OFDDocBodyState> first = states->docBodyState(m_root->currentDocBodyPath());
    QVERIFY(first && first != m_root->docBodyState());
    QCOMPARE(first->state(), OFDDocBodyState::kClose);

    m_window->documentTabs()->tabItem(m_root)->titleButton()->click();
    QCOMPARE(m_window->activeDocument(), m_root.data());
    QCOMPARE(state->state(), OFDDocBodyState::kOpen);
    QCOMPARE(m_root->docBodyState()->state(), OFDDocBodyState::kActive);
    QCOMPARE(first->state(), OFDDocBodyState::kClose);
    m_window->documentTabs()->tabItem(moved)->titleButton()->click();
    QCOMPARE(state->state(), OFDDocBodyState::kActive);
    QCOMPARE(m_root->docBodyState()->state(), OFDDocBodyState::kOpen);
    // The old package's tab closes in the background.
    {
        BoxAnswerer answerer({QStringLiteral("reject")});
        m_window->closeTab(m_root);
    }
    QTRY_VERIFY(!m_root);
    QCOMPARE(m_window->activeDocument(), moved.data());
    QCOMPARE(state->state(), OFDDocBodyState::kActive);
    QCOMPARE(first->state(), OFDDocBodyState::kClose);
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    PackageTabsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_packagetabs.moc"
