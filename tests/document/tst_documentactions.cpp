// Open, page and link actions, overlap print markers and OFD document bodies.
#include "OpenTestSupport.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/PdfCollections.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyState.h"
#include "view/DisplayController.h"

#include <QGraphicsRectItem>
#include <QUndoCommand>
#include <QtTest>

using namespace opentest;
using nsKestrum::IPDFAction;
using nsKestrum::IPDFActionList;
using nsKestrum::IPDFByteString;
using nsKestrum::IPDFDestination;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFObjectFactory;
using nsKestrum::PdfAutoPtr;

namespace {

// Relative fixture names; open() resolves them through fixture().
const QString kPdf = QStringLiteral("pdf/pdflatex-4-pages.pdf");
const QString kOfd = QStringLiteral("ofd/helloworld.ofd");
// Absolute because it is built from the test data directory, so open() takes it as it stands
// instead of looking among the fixtures.
const QString kActions = QStringLiteral(LEXVANE_TEST_DATA_DIR "/document/actions.pdf");

// Makes an action of type 2, the number readList() later reports for it. The result is null if the
// factory gives no action, so a caller that needs the link has to check it. The temporary byte
// string lives until the end of the SetWebAddress statement, which is as long as its raw pointer
// is used.
PdfAutoPtr<IPDFAction> webLink(IPDFObjectFactory* factory, const QString& address)
{
    PdfAutoPtr<IPDFAction> action(factory->CreateAction(2));
    if (action)
        action->SetWebAddress(toPdfByteString(address).get());
    return action;
}

// Makes an action of type 0 with a fit type 1 destination. Despite the setter's name, the page
// passed in counts from 1: clickedActions() builds goTo(factory, 3, 2) and then expects display
// index 2 and a scale of 200 percent.
PdfAutoPtr<IPDFAction> goTo(IPDFObjectFactory* factory, int pageNumber, float zoom)
{
    PdfAutoPtr<IPDFAction> action(factory->CreateAction(0));
    if (!action)
        return action;
    const PdfAutoPtr<nsPdfProtocol::CPdfDestination> destination(new nsPdfProtocol::CPdfDestination);
    destination->setPageIndex(pageNumber);
    destination->setFitType(1);
    destination->setZoom(zoom);
    action->SetDestination(destination.get());
    return action;
}

// Wraps the actions in a list that outlives this function. The local pointer gives up its hold on
// return, so the returned one is built from the raw pointer with its flag set while the local is
// still alive. An empty vector gives an empty list, which is a different input from a null list
// pointer.
PdfAutoPtr<IPDFActionList> listOf(const std::vector<PdfAutoPtr<IPDFAction>>& actions)
{
    const PdfAutoPtr<nsPdfProtocol::CPdfActionList> list(new nsPdfProtocol::CPdfActionList(actions));
    return PdfAutoPtr<IPDFActionList>(list.get(), true);
}

// Type, page number, left and top of each action, first to last.
struct ActionRow {
    int type;
    // Stays 0, like left and top, for an action without a destination, such as a web link.
    int pageNumber;
    float left;
    float top;
};

// Flattens a list into plain rows that can be compared after the engine objects are released. A
// null list gives no rows, just as an empty one does, so a size check on the result can't tell the
// two apart.
QVector<ActionRow> readList(IPDFActionList* list)
{
    QVector<ActionRow> rows;
    const PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list ? list->Begin() : nullptr);
    // The iterator starts before the first action, so MoveNext() has to succeed before Current()
    // is read.
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IPDFAction> action(it->Current());
        if (!action)
            continue;
        ActionRow row{action->GetType(), 0, 0, 0};
        // The pointer in the condition owns the destination for the length of the branch; without
        // a destination the zeros set above remain.
        if (const PdfAutoPtr<IPDFDestination> destination{action->GetDestination()}) {
            row.pageNumber = int(destination->GetPageIndex());
            row.left = destination->GetLeft();
            row.top = destination->GetTop();
        }
        rows << row;
    }
    return rows;
}

} // namespace

class TestDocumentActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void readsOpenAction();
    void writesNewOpenAction();
    void replacesGoToKeepingOrder();
    void pageOpenActions();
    void clickedActions_data();
    void clickedActions();
    void overlapPrintAreas();
    void documentBody();
    void noBodyToLoad();

private:
    std::unique_ptr<DocumentDetail> open(const QString& source, const QString& name);

    // Runs from initTestCase() to cleanupTestCase() and is shared by the tests, while documents
    // are created anew in the tests that need them.
    WorkerThread m_worker;
};

void TestDocumentActions::initTestCase()
{
    m_worker.start();
}

void TestDocumentActions::cleanupTestCase()
{
    m_worker.stop();
}

// Qt Test calls this before each test function and before each data row, so a file saved by one
// run can't be picked up by the next. The result of the removal is ignored, but a work directory
// that can't be created stops the test.
void TestDocumentActions::init()
{
    QDir(work(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(work(QString())));
}

// Opens a writable copy of the source under the work directory, so saving leaves the fixture as it
// was. Returns null if the copy, the permissions, the start of the open or its result fails, which
// is why callers check the pointer first.
std::unique_ptr<DocumentDetail> TestDocumentActions::open(const QString& source, const QString& name)
{
    const QString path = work(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy() refuses to overwrite, so an earlier file of that name has to go first.
    QFile::remove(path);
    const QString from = QFileInfo(source).isAbsolute() ? source : fixture(source);
    // The copy takes over the permissions of its source, and a read-only fixture would give a
    // document that can't be saved in place.
    if (!QFile::copy(from, path) || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return nullptr;
    auto document = std::make_unique<DocumentDetail>(nullptr);
    // The spy has to be connected before the open starts, or a result sent early would be missed.
    // A true return from openDocument() does not yet mean success; the result 1 does.
    QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
    if (!document->openDocument(path, false) || waitForOpenResult(spy) != 1)
        return nullptr;
    return document;
}

// The list (go-to page 5, go-to page 2) is read from its end: the first go-to wins.
void TestDocumentActions::readsOpenAction()
{
    auto document = open(kActions, QStringLiteral("actions.pdf"));
    QVERIFY(document);
    const DocumentOpenAction::Ptr action = document->documentOpenAction();
    QVERIFY(action);
    QCOMPARE(action->pageNumber, 5);
    QCOMPARE(action->fitType, 1);
    QCOMPARE(action->zoom, 2.0f);

    // A document without an open action answers with a null pointer, not with a record of default
    // values.
    auto plain = open(kPdf, QStringLiteral("plain.pdf"));
    QVERIFY(plain);
    QVERIFY(!plain->documentOpenAction());
}

// Checks the open action twice: in memory right after it is set, then from disk after save and
// reopen. The inner scope destroys the first document before the second one opens the same path.
void TestDocumentActions::writesNewOpenAction()
{
    const QString path = work(QStringLiteral("plain.pdf"));
    {
        auto document = open(kPdf, QStringLiteral("plain.pdf"));
        QVERIFY(document);
        DocumentOpenAction action;
        action.pageNumber = 2;
        action.fitType = 1;
        action.zoom = 0.75f;
        action.left = 36;
        action.top = 700;
        document->setDocumentOpenAction(action);
        const DocumentOpenAction::Ptr read = document->documentOpenAction();
        QVERIFY(read);
        QVERIFY(read->sameAs(action));
        // The bare command does nothing when run, but pushing it marks the document as changed
        // before the save.
        QVERIFY(document->pushCommand(new QUndoCommand));
        document->save(false);
    }
    // Opened directly and not through open(), which would replace the saved file with a fresh copy
    // of the fixture.
    auto reopened = std::make_unique<DocumentDetail>(nullptr);
    QSignalSpy spy(reopened.get(), &DocumentDetail::openResultNotify);
    QVERIFY(reopened->openDocument(path, false));
    QCOMPARE(waitForOpenResult(spy), 1);
    const DocumentOpenAction::Ptr read = reopened->documentOpenAction();
    QVERIFY(read);
    QCOMPARE(read->pageNumber, 2);
    QCOMPARE(read->zoom, 0.75f);
    QCOMPARE(read->left, 36.0f);
    QCOMPARE(read->top, 700.0f);
}

// Other actions keep their place, and a replaced go-to carries the whole destination.
void TestDocumentActions::replacesGoToKeepingOrder()
{
    auto document = open(kPdf, QStringLiteral("plain.pdf"));
    QVERIFY(document);
    const PdfAutoPtr<IPDFObjectFactory> factory(document->pdfDocument()->GetObjectFactory());
    QVERIFY(factory);
    // The link comes first and the go-to second, so a replacement that rebuilt the list or
    // appended to it would show up in the order or the count. The temporary list lives until
    // SetOpenAction() returns.
    document->pdfDocument()->SetOpenAction(
        listOf({webLink(factory.get(), QStringLiteral("https://example.com/a")), goTo(factory.get(), 1, 1)}).get());
    QCOMPARE(readList(PdfAutoPtr<IPDFActionList>(document->pdfDocument()->GetOpenAction()).get()).size(), 2);

    DocumentOpenAction action;
    action.pageNumber = 3;
    action.zoom = 2;
    action.left = 50;
    action.top = 600;
    document->setDocumentOpenAction(action);

    const QVector<ActionRow> rows =
        readList(PdfAutoPtr<IPDFActionList>(document->pdfDocument()->GetOpenAction()).get());
    // Two rows, not three: the go-to for page 1 was replaced by the one for page 3, and the link
    // of type 2 still stands ahead of it.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).type, 2);
    QCOMPARE(rows.at(1).type, 0);
    QCOMPARE(rows.at(1).pageNumber, 3);
    QCOMPARE(rows.at(1).left, 50.0f);
    QCOMPARE(rows.at(1).top, 600.0f);
    QVERIFY(document->documentOpenAction()->sameAs(action));

    // Equal within float precision: the list is left as it is.
    DocumentOpenAction same = action;
    // Floats between 2 and 4 lie about 0.00000024 apart, so this literal rounds to 2.0f and the
    // action equals the one already stored.
    same.zoom = 2.0000001f;
    document->setDocumentOpenAction(same);
    QCOMPARE(readList(PdfAutoPtr<IPDFActionList>(document->pdfDocument()->GetOpenAction()).get()).size(), 2);
}

void TestDocumentActions::pageOpenActions()
{
    auto document = open(kActions, QStringLiteral("actions.pdf"));
    QVERIFY(document);
    DisplayController* display = document->displayController();
    QSignalSpy pageChanged(display, &DisplayController::pageIndexChanged);
    // The actions are read on the worker: the call returns at once and the record follows.
    // Gives whether the record came, and the record.
    const auto pageOpenAction = [&document](int index) {
        // Shared with the callback so that the storage outlives this lambda: if the wait times
        // out, a late answer still writes into live memory. The flag is needed because a null
        // record is a valid answer and must be told from no answer.
        auto done = std::make_shared<std::pair<bool, PageOpenAction::Ptr>>(false, nullptr);
        document->pageOpenAction(index, [done](const PageOpenAction::Ptr& found) { *done = {true, found}; });
        (void)QTest::qWaitFor([&done] { return done->first; }, testwait::kStateTimeout);
        return *done;
    };

    // A web link followed by a go-to: the go-to moves the view, the link is reported.
    const auto [firstCame, first] = pageOpenAction(0);
    QVERIFY(firstCame);
    QVERIFY(first);
    QCOMPARE(first->kind, int(PageOpenAction::WebLink));
    QCOMPARE(first->linkText, QStringLiteral("https://example.com/start"));
    // One record carries both the link and the go-to's page. The page number counts from 1 and the
    // display index from 0, so page 3 becomes index 2.
    QCOMPARE(first->pageNumber, 3);
    QCOMPARE(display->pageIndex(), 2);
    QCOMPARE(display->scaleMode(), 4); // the go-to's fit page
    // Retries while events are processed, since the signal may arrive after the record does.
    QTRY_COMPARE(pageChanged.count(), 1);

    const auto [secondCame, second] = pageOpenAction(1);
    QVERIFY(secondCame);
    QVERIFY(second);
    QCOMPARE(second->kind, int(PageOpenAction::MediaOther));

    // The callback ran and brought null, so nothing was found for this page; a timeout would have
    // left the flag false.
    const auto [noneCame, none] = pageOpenAction(2);
    QVERIFY(noneCame);
    QVERIFY(!none);
}

// The last action in the list decides, and just that one takes effect, unlike a page's open
// actions, where the go-to and the link both count. The scale is in percent: the go-to's zoom of 2
// gives 200, while 100 with index 0 means the view has not moved.
void TestDocumentActions::clickedActions_data()
{
    QTest::addColumn<QStringList>("actions"); // "web" or "goto"
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<int>("scale");

    QTest::newRow("web, go-to: the go-to runs") << QStringList{"web", "goto"} << 0 << 2 << 200;
    QTest::newRow("go-to, web: the link is reported") << QStringList{"goto", "web"} << 1 << 0 << 100;
    QTest::newRow("empty list") << QStringList{} << 0 << 0 << 100;
    // The word "none" stands for a null list pointer. It must give the same record as the empty
    // list above.
    QTest::newRow("no list") << QStringList{"none"} << 0 << 0 << 100;
}

void TestDocumentActions::clickedActions()
{
    QFETCH(QStringList, actions);
    QFETCH(int, kind);
    QFETCH(int, pageIndex);
    QFETCH(int, scale);

    auto document = open(kPdf, QStringLiteral("plain.pdf"));
    QVERIFY(document);
    const PdfAutoPtr<IPDFObjectFactory> factory(document->pdfDocument()->GetObjectFactory());
    std::vector<PdfAutoPtr<IPDFAction>> list;
    // "none" matches neither name and adds nothing; the call below turns it into a null pointer.
    for (const QString& name : actions) {
        if (name == QLatin1String("web"))
            list.push_back(webLink(factory.get(), QStringLiteral("https://example.com/b")));
        else if (name == QLatin1String("goto"))
            list.push_back(goTo(factory.get(), 3, 2));
    }
    QSignalSpy clicked(document.get(), &DocumentDetail::sigPageClickAction);
    document->performAnnotationAction(actions == QStringList{"none"} ? PdfAutoPtr<IPDFActionList>() : listOf(list));

    // Checked without waiting, so the signal has to be sent before performAnnotationAction()
    // returns. One record is expected even when there was nothing to do.
    QCOMPARE(clicked.count(), 1);
    const auto record = clicked.first().first().value<PageOpenAction::Ptr>();
    QVERIFY(record);
    QCOMPARE(record->kind, kind);
    if (kind == PageOpenAction::WebLink)
        QCOMPARE(record->linkText, QStringLiteral("https://example.com/b"));
    QCOMPARE(document->displayController()->pageIndex(), pageIndex);
    QCOMPARE(document->displayController()->scaleFactor(), scale);
}

// Markers are kept per page as a set of item and number pairs, and this works without an open
// file.
void TestDocumentActions::overlapPrintAreas()
{
    DocumentDetail document(nullptr);
    QGraphicsRectItem first;
    QGraphicsRectItem second;

    document.removeOverlapPrintArea(0, &first); // a page without markers
    QVERIFY(document.overlapPrintAreas(0).isEmpty());

    document.addOverlapPrintArea(0, {&first, 10});
    // An equal pair is dropped: three additions on page 0 leave two markers.
    document.addOverlapPrintArea(0, {&first, 10});
    document.addOverlapPrintArea(0, {&second, 11});
    document.addOverlapPrintArea(2, {&second, 12});
    QCOMPARE(document.overlapPrintAreas(0).size(), 2);

    // Removal goes by the item alone; the number paired with it isn't needed.
    document.removeOverlapPrintArea(0, &first);
    QCOMPARE(document.overlapPrintAreas(0), (QSet<DocumentDetail::OverlapPrintArea>{{&second, 11}}));
    document.clearOverlapPrintAreas(0);
    QVERIFY(document.overlapPrintAreas(0).isEmpty());
    // Clearing page 0 leaves page 2 alone, although the same item was marked on both.
    QCOMPARE(document.overlapPrintAreas(2).size(), 1);
}

// A document on the package's first body shares the package and leaves it to its root.
void TestDocumentActions::documentBody()
{
    auto root = open(kOfd, QStringLiteral("root.ofd"));
    QVERIFY(root);
    const PdfAutoPtr<nsKestrum::IOFDDocBody> body = root->docBody();
    QVERIFY(body);
    const QString name = toQString(PdfAutoPtr<IPDFByteString>(body->GetName()));
    // A null body gives an empty path; a real one gives the package's file path, a slash and the
    // body's name.
    QVERIFY(root->docBodyPath(nullptr).isEmpty());
    QCOMPARE(root->docBodyPath(body), root->filePath() + QLatin1Char('/') + name);

    {
        // The inner scope ends this document before the root is used again below, so those checks
        // show that its destruction did not close the shared package.
        DocumentDetail bodyDocument(nullptr, body, root.get());
        QCOMPARE(bodyDocument.rootDocument(), root.get());
        QSignalSpy opened(&bodyDocument, &DocumentDetail::openResultNotify);
        QVERIFY(bodyDocument.loadByDocBody());
        // Loading from a body reports its result before the call returns, so there is no wait here
        // as there is for openDocument().
        QCOMPARE(opened.count(), 1);
        QCOMPARE(bodyDocument.filePath(), root->filePath());
        QVERIFY(bodyDocument.isOfd());
        QCOMPARE(bodyDocument.pageCount(), root->pageCount());
        QCOMPARE(bodyDocument.displayController()->pageCount(), root->pageCount());
        QCOMPARE(bodyDocument.displayName(), QStringLiteral("root.ofd/") + name);
        QVERIFY(bodyDocument.permission());

        // Its edits mark the body modified.
        const QSharedPointer<OFDDocBodyState> state =
            OFDDocBodyStateManager::instance()->docBodyState(bodyDocument.currentDocBodyPath());
        // The state is looked up by body path. The shared pointer is fetched before the edit, so
        // the change must reach this same object.
        QVERIFY(state);
        QVERIFY(bodyDocument.pushCommand(new QUndoCommand));
        QVERIFY(state->isModified());
    }

    // The root document still works and saves once the body's document is gone.
    QVERIFY(root->pageCount() > 0);
    root->setTitle(QStringLiteral("after body"));
    QVERIFY(root->pushCommand(new QUndoCommand));
    root->save(false);
    // The whole state word is compared, so a flag left over from the edit or the save would fail
    // here as well.
    QCOMPARE(root->stateWord(), quint32(DocumentDetail::Clean));
    // Opens a copy under another name, which reads back what was written while the root still has
    // its own file open.
    auto reopened = open(root->filePath(), QStringLiteral("copy.ofd"));
    QVERIFY(reopened);
    QCOMPARE(reopened->title(), QStringLiteral("after body"));
}

// With neither body nor root the load returns false and sends no signal, so a caller has to look
// at the return value and not wait for a result.
void TestDocumentActions::noBodyToLoad()
{
    DocumentDetail document(nullptr, nullptr, nullptr);
    QSignalSpy opened(&document, &DocumentDetail::openResultNotify);
    QVERIFY(!document.loadByDocBody());
    QVERIFY(opened.isEmpty());
    QVERIFY(!document.pdfDocument());
}

int main(int argc, char** argv)
{
    // The application object has to exist before the documents and their event handling, and it is
    // destroyed after the test object.
    Application app(argc, argv);
    TestDocumentActions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentactions.moc"
