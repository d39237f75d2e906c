/*
 * Checks the state a document object keeps around its engine document: flags, undo stack, current
 * tool, names and clones. Several tests need no file at all and drive the object through its
 * public calls, watching its signals with spies. Others open a path that does not exist, which
 * leaves the path set but no document loaded, and the clone test opens a real copy. A worker
 * thread started before the first test and stopped after the last serves these opens.
 */
#include "OpenTestSupport.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/ShadowDocManager.h"
#include "history/UndoStack.h"
#include "tools/CursorHandler.h"
#include "view/DisplayController.h"

#include <QUndoCommand>
#include <QtTest>

using namespace opentest;

namespace {

// A tool of a given kind that counts the calls the document makes on it.
class CountingTool : public CursorHandler {
public:
    // Kind and sub-kind are fixed at construction, because setCursorHandler() compares the pair to
    // decide whether a tool is replaced.
    CountingTool(int kind, int subKind) : CursorHandler(nullptr), m_kind(kind), m_subKind(subKind) {}
    int kind() override { return m_kind; }
    int subKind() override { return m_subKind; }
    void onItemFoucsOut() override { ++focusOuts; }
    int focusOuts = 0;

private:
    int m_kind;
    int m_subKind;
};

// Keeps a net count in the caller's integer: a push runs redo and gives 1, an undo brings it back
// to 0. The command doesn't own the integer and doesn't touch it when destroyed.
class NoteCommand : public QUndoCommand {
public:
    explicit NoteCommand(int* runs) : m_runs(runs) {}
    void redo() override { ++*m_runs; }
    void undo() override { --*m_runs; }

private:
    int* m_runs;
};

// Sets the document's state word through its public operations.
void setSaving(DocumentDetail& document, bool on)
{
    document.setStateFlag(DocumentDetail::Saving, on);
}

} // namespace

class TestDocumentDetail : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void freshDocument();
    void documentTypeBySuffix_data();
    void documentTypeBySuffix();
    void pushCommandRefusedWhileSaving();
    void modifiedOutsideUndoStack();
    void cursorHandlerReplacement();
    void names_data();
    void names();
    void cloneSharesEngineDocumentAndClosesNothing();

private:
    WorkerThread m_worker;
};

void TestDocumentDetail::initTestCase()
{
    m_worker.start();
}

void TestDocumentDetail::cleanupTestCase()
{
    m_worker.stop();
}

// Pins down what callers may rely on before an open: no pages, no engine document and no
// permission object, but an undo stack and a display controller that already exist.
void TestDocumentDetail::freshDocument()
{
    DocumentDetail document(nullptr);
    QCOMPARE(document.id(), -1);
    QCOMPARE(document.pageCount(), 0);
    QCOMPARE(document.documentType(), int(DocumentDetail::PdfDocument));
    // With nothing loaded documentType() already answers PDF, while isPdf() is false, so the type
    // alone doesn't tell whether a document is open.
    QVERIFY(!document.isOfd() && !document.isPdf());
    QVERIFY(!document.pdfDocument());
    QVERIFY(!document.page(0));
    QVERIFY(!document.permission());
    QVERIFY(document.undoStack());
    QVERIFY(document.isClean());
    QVERIFY(!document.needsSave());
    // The controller is a QObject child of the document and is therefore deleted with it.
    QCOMPARE(document.displayController()->parent(), &document);
    QCOMPARE(document.displayController()->pageMode(), 3);
    QCOMPARE(document.displayController()->scaleFactor(), 100);
}

// The suffix is compared without regard to case, and whatever isn't OFD counts as PDF. In "/d/ofd"
// the word is the file's name and not a suffix, so the type is 1.
void TestDocumentDetail::documentTypeBySuffix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("type");
    QTest::newRow("ofd") << "/d/a.ofd" << 0;
    QTest::newRow("Ofd") << "/d/a.Ofd" << 0;
    QTest::newRow("pdf") << "/d/a.pdf" << 1;
    QTest::newRow("no suffix") << "/d/ofd" << 1;
}

void TestDocumentDetail::documentTypeBySuffix()
{
    QFETCH(QString, path);
    QFETCH(int, type);
    // Before the open has stored a type, the suffix decides. The open itself is refused by
    // the missing file, which is shown and acknowledged.
    DocumentDetail document(nullptr);
    ModalDriver driver;
    // The answer is set up before the open, because a modal message would otherwise block the test
    // with nobody to close it.
    driver.answer(ModalDriver::acknowledge());
    QSignalSpy spy(&document, &DocumentDetail::openResultNotify);
    // True even though the file is missing: the call reports that the open has started, and the
    // failure comes later as result 0.
    QVERIFY(document.openDocument(path, false));
    QCOMPARE(document.documentType(), type);
    // Waiting here also lets the message be closed before the document and the spy go out of
    // scope.
    QCOMPARE(waitForOpenResult(spy), 0);
}

// Covers both outcomes of a push. While saving, the command is neither run nor stored and stays
// with the caller; otherwise the stack takes it over and runs it at once.
void TestDocumentDetail::pushCommandRefusedWhileSaving()
{
    DocumentDetail document(nullptr);
    int runs = 0;
    setSaving(document, true);
    auto* refused = new NoteCommand(&runs);
    QVERIFY(!document.pushCommand(refused));
    QCOMPARE(document.undoStack()->count(), 0);
    QCOMPARE(runs, 0);
    delete refused; // still the caller's

    setSaving(document, false);
    // Set by hand so that the following push has a clean state to leave.
    document.setStateFlag(DocumentDetail::Clean, true);
    QSignalSpy clean(&document, &DocumentDetail::cleanChanged);
    QVERIFY(document.pushCommand(new NoteCommand(&runs)));
    QCOMPARE(runs, 1);
    QCOMPARE(document.stateWord() & DocumentDetail::Clean, 0u);
    QVERIFY(document.stateWord() & DocumentDetail::Changed);
    QVERIFY(document.isModified());
    // Looks at the last signal, as the push may send more than one; what counts is the value
    // listeners end up with.
    QVERIFY(!clean.isEmpty() && !clean.last().first().toBool());

    document.undo();
    QCOMPARE(runs, 0);
    document.redo();
    QCOMPARE(runs, 1);
    // Drops the signals from the push, undo and redo, so that what is checked next comes from the
    // reset.
    clean.clear();
    document.resetUndoStack();
    QCOMPARE(document.undoStack()->count(), 0);
    QVERIFY(!clean.isEmpty() && clean.last().first().toBool());
}

// The document's clean state is more than that of its undo stack: a change made outside the stack
// makes it modified although no command was pushed.
void TestDocumentDetail::modifiedOutsideUndoStack()
{
    DocumentDetail document(nullptr);
    document.setStateFlag(DocumentDetail::Clean, true);
    QSignalSpy clean(&document, &DocumentDetail::cleanChanged);
    document.setStateFlag(DocumentDetail::ModifiedOutside, true);
    QCOMPARE(clean.count(), 1);
    QCOMPARE(clean.first().first().toBool(), false);
    // The undo stack is at its clean index, the document is not clean.
    QVERIFY(document.undoStack()->isClean());
    QVERIFY(!document.isClean());
    QVERIFY(document.isModified());
    QVERIFY(document.needsSave());

    DocumentDetail autoSaved(nullptr);
    autoSaved.markAutoSaved();
    QVERIFY(autoSaved.isAutoSaved() && autoSaved.isUnsaved() && autoSaved.needsSave());
    // Restored content is unsaved and needs saving without counting as modified, so needsSave()
    // and isModified() can't stand in for each other.
    QVERIFY(!autoSaved.isModified());
}

void TestDocumentDetail::cursorHandlerReplacement()
{
    DocumentDetail document(nullptr);
    QSignalSpy changed(&document, &DocumentDetail::cursorHandlerChanged);

    auto* text = new CountingTool(CursorHandler::TextAnnotKind, 16);
    // A second owner keeps the first tool alive after the document lets go of it, so its counter
    // can still be read further down.
    const CursorHandler::Ptr textTool(text);
    document.setCursorHandler(textTool);
    QCOMPARE(changed.count(), 1);

    // Same kind and sub-kind: kept, nothing emitted.
    document.setCursorHandler(CursorHandler::Ptr(new CountingTool(CursorHandler::TextAnnotKind, 16)));
    QCOMPARE(changed.count(), 1);
    // The newly offered tool is dropped and the old object stays, along with whatever input it
    // holds.
    QCOMPARE(document.cursorHandler(), textTool);
    QCOMPARE(text->focusOuts, 0);

    // Leaving the text tool finishes its input first, also for a null handler.
    document.setCursorHandler(CursorHandler::Ptr(new CountingTool(CursorHandler::TextAnnotKind, 15)));
    QCOMPARE(text->focusOuts, 1);
    QCOMPARE(changed.count(), 2);
    auto* second = static_cast<CountingTool*>(document.cursorHandler().data());
    document.setCursorHandler(nullptr);
    QCOMPARE(second->focusOuts, 1);
    QCOMPARE(changed.count(), 3);
    QVERIFY(!document.cursorHandler());
}

// The marker goes in front of the last dot, so "report.final" stays whole. For a restored document
// the display path and the effective path are the marked name without a directory, while
// fileName() keeps the plain name.
void TestDocumentDetail::names_data()
{
    QTest::addColumn<bool>("autoSaved");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("displayPath");
    QTest::addColumn<QString>("effectivePath");

    const QString path = QStringLiteral("/d/report.final.pdf");
    QTest::newRow("plain") << false << "report.final.pdf" << "report.final.pdf" << path << path;
    QTest::newRow("restored") << true << "report.final.pdf" << "report.final(自动保存).pdf"
                              << "report.final(自动保存).pdf"
                              << "report.final(自动保存).pdf";
}

void TestDocumentDetail::names()
{
    QFETCH(bool, autoSaved);
    QFETCH(QString, fileName);
    QFETCH(QString, displayName);
    QFETCH(QString, displayPath);
    QFETCH(QString, effectivePath);

    DocumentDetail document(nullptr);
    ModalDriver driver;
    // The open is going to fail on the missing file, and its message needs an answer ready.
    driver.answer(ModalDriver::acknowledge());
    QSignalSpy spy(&document, &DocumentDetail::openResultNotify);
    QVERIFY(document.openDocument(QStringLiteral("/d/report.final.pdf"), false));
    QCOMPARE(waitForOpenResult(spy), 0); // no such file; the path is kept
    if (autoSaved)
        document.markAutoSaved();
    QCOMPARE(document.fileName(), fileName);
    QCOMPARE(document.displayName(), displayName);
    QCOMPARE(document.displayPath(), displayPath);
    QCOMPARE(document.effectivePath(), effectivePath);
}

// A clone works on the same engine document but has its own undo stack and display controller. It
// carries the id, yet has no file path and no permission object.
void TestDocumentDetail::cloneSharesEngineDocumentAndClosesNothing()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("files/clone.pdf"));
    QVERIFY(copyFixture(QStringLiteral("pdf/pdflatex-4-pages.pdf"), path));
    DocumentDetail document(nullptr);
    QSignalSpy spy(&document, &DocumentDetail::openResultNotify);
    QVERIFY(document.openDocument(path, false));
    QCOMPARE(waitForOpenResult(spy), 1);
    // Differs from the default of -1, so the check on the clone shows that the id was copied.
    document.setId(7);

    {
        // The clone is destroyed at the end of this scope while the original stays open; the
        // checks after it depend on that order.
        std::shared_ptr<DocumentDetail> clone = document.cloneForSameDocument();
        QVERIFY(clone->isClone());
        QCOMPARE(clone->id(), 7);
        QVERIFY(clone->pdfDocument() == document.pdfDocument());
        QVERIFY(clone->undoStack() != document.undoStack());
        QCOMPARE(clone->displayController()->pageCount(), 4);
        QCOMPARE(clone->displayController()->pageMode(), 3);
        QCOMPARE(clone->displayController()->scaleMode(), 2);
        QCOMPARE(clone->displayController()->scaleFactor(), 100);
        QVERIFY(clone->filePath().isEmpty());
        QVERIFY(!clone->permission());
    }
    // The original is still open on its working copy.
    QVERIFY(ShadowDocManager::instance()->isTracked(path));
    QVERIFY(QFileInfo::exists(document.shadowFilePath()));
    QVERIFY(document.page(3));
    QCOMPARE(document.pageCount(), 4);
}

int main(int argc, char** argv)
{
    // Created first so that it outlives the test object and the documents made in its tests.
    Application app(argc, argv);
    TestDocumentDetail test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentdetail.moc"
