// The tabs of one OFD package (its own tab and a tab of another of its bodies) write one file:
// whatever is answered, the file reopened by the engine holds exactly that.
#include "WindowTestSupport.h"
#include "ZipBytes.h"

#include "annotation/AnnotationCreator.h"
#include "app/Application.h"
#include "document/DocumentNames.h"
#include "document/DocumentWorker.h"
#include "document/PDFFileStream.h"
#include "history/AnnotationCommands.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/AnnotationNoteBinding.h"
#include "window/DocumentTabs.h"
#include "window/MainWindow.h"

#include <kestrum/docbody.h>

#include <QShortcut>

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

PageGraphicsItem* firstPage(DocumentDetail* document)
{
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    return scene ? scene->pageItem(0) : nullptr;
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

private:
    // Opens the package in a new window, deletes Doc_0's second page in the package tab and
    // adds a rectangle on Doc_1's first page in a tab of that body.
    bool openEdited(const QString& name, bool deletePage);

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
    if (!QTest::qWaitFor([this] { return firstPage(m_root) != nullptr; }, 20000))
        return false;
    if (deletePage) {
        auto* view = qobject_cast<DocumentGraphicsView*>(m_root->view());
        if (!view)
            return false;
        view->onDeletePage({1});
        if (!QTest::qWaitFor([this] { return m_root->isModified() && m_root->pageCount() == 1; }, 20000))
            return false;
    }

    m_window->openDocumentBody(m_root, DocumentNames::bodyNamed(m_root->pdfDocument().get(), QStringLiteral("Doc_1")));
    m_body = m_window->activeDocument();
    if (!m_body || m_body == m_root || !QTest::qWaitFor([this] { return firstPage(m_body) != nullptr; }, 20000))
        return false;
    PageAnnotation::Ptr rectangle;
    DocumentWorker::instance()->sync<void>([&] {
        rectangle = AnnotationCreator(m_body->pdfDocument(), firstPage(m_body)).createRectangle(QRectF(40, 50, 90, 60));
    });
    return rectangle && m_body->pushCommand(new AddAnnotationCommand(m_body, rectangle, nullptr, true)) &&
           m_body->needsSave() && (!deletePage || m_root->needsSave());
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
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 20000);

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

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    PackageTabsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_packagetabs.moc"
