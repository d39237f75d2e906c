// The note window over real annotations of open documents: what it shows, the command its
// edit becomes, and an edit that arrives while the document is being saved.
#include "../history/HistoryTestSupport.h"

#include "history/UndoStack.h"
#include "widgets/AnnotationNoteBinding.h"
#include "widgets/PopupAnnotationWidget.h"

#include <QLabel>
#include <QTextEdit>

using namespace historytest;

namespace {

// Reads the text under the annotation's read lock, held until the return. If no typed annotation
// can be made the result is an empty string, so a comparison with real text fails instead of
// crashing.
QString contentsOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createAnnotation();
    return typed ? typed->contents() : QString();
}

// Opens a note on the annotation, types text into it and closes it.
void editNote(DocumentDetail* document, const PageAnnotation::Ptr& annotation, const QString& text)
{
    auto* note = new PopupAnnotationWidget(annotation, document, nullptr);
    note->findChild<QTextEdit*>()->setPlainText(text);
    // Destroying the note is what hands the edit over; there is no separate commit call, so a
    // caller looks at the document's state after this returns.
    delete note;
}

} // namespace

class TestPopupNoteBinding : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The worker has to run before a document is opened, and the binding has to be installed
        // before the first note is made.
        m_worker.start();
        AnnotationNoteBinding::installAsCurrent();
    }
    void cleanupTestCase() { m_worker.stop(); }

    void editBecomesOneUndoableStep_data();
    void editBecomesOneUndoableStep();
    void editDuringSaveIsAppliedAfterIt();
    void editDuringSaveAsIsReported();

private:
    opentest::WorkerThread m_worker;
    // Incremented before use, so the documents opened here get 701, 702 and so on, and no two
    // tests share an id.
    int m_nextId = 700;
};

void TestPopupNoteBinding::editBecomesOneUndoableStep_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << "pdf/minimal-document.pdf";
    QTest::newRow("ofd") << "ofd/helloworld.ofd";
}

void TestPopupNoteBinding::editBecomesOneUndoableStep()
{
    QFETCH(QString, fixture);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, 4, QStringLiteral("旧的说明"));
    QVERIFY(annotation);

    {
        // The inner scope destroys this unedited note before the undo count is checked, which
        // shows that closing a note without a change pushes no command.
        PopupAnnotationWidget note(annotation, document, nullptr);
        QCOMPARE(note.findChild<QTextEdit*>()->toPlainText(), QStringLiteral("旧的说明"));
        QVERIFY(!note.findChildren<QLabel*>().first()->text().isEmpty()); // the type's name
    }
    QCOMPARE(document->undoStack()->count(), 0); // read only: nothing written

    editNote(document, annotation, QStringLiteral("新的说明"));
    QVERIFY(open.settle());
    QCOMPARE(document->undoStack()->count(), 1);
    QVERIFY(document->needsSave());
    QCOMPARE(contentsOf(annotation), QStringLiteral("新的说明"));

    document->undo();
    QVERIFY(open.settle());
    QCOMPARE(contentsOf(annotation), QStringLiteral("旧的说明"));
}

void TestPopupNoteBinding::editDuringSaveIsAppliedAfterIt()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("ofd/helloworld.ofd"), ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, 4, QStringLiteral("before"));
    QVERIFY(annotation);
    QVERIFY(open.saveBaseline());
    // An empty command leaves the annotation alone but gives the document a change to save, and
    // puts the undo count at 1.
    QVERIFY(document->pushCommand(new QUndoCommand)); // something to save

    QSignalSpy saved(document, &DocumentDetail::savedNotify);
    document->save(true); // on the worker; the document refuses commands meanwhile
    // Makes sure the save is still running when the note closes; otherwise the edit would take the
    // ordinary path and the test would prove nothing.
    QVERIFY(document->stateWord() & DocumentDetail::Saving);
    editNote(document, annotation, QStringLiteral("typed while saving"));
    QCOMPARE(document->undoStack()->count(), 1); // only the change being saved

    QVERIFY(QTest::qWaitFor([&] { return saved.count() == 1; }, testwait::kStateTimeout));
    // The count was already 1 during the save, so it says nothing alone; needsSave shows that a
    // new change has arrived. The single entry must be the edit, since one undo below brings back
    // the old text.
    QVERIFY(QTest::qWaitFor([&] { return document->undoStack()->count() == 1 && document->needsSave(); },
                            testwait::kStateTimeout));
    QVERIFY(open.settle());
    QCOMPARE(contentsOf(annotation), QStringLiteral("typed while saving"));
    document->undo();
    QVERIFY(open.settle());
    QCOMPARE(contentsOf(annotation), QStringLiteral("before"));
}

void TestPopupNoteBinding::editDuringSaveAsIsReported()
{
    opentest::FakePrompts prompts; // outlives the document
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("ofd/helloworld.ofd"), ++m_nextId));
    DocumentDetail* document = open.document.get();
    document->setPrompts(&prompts);
    const auto annotation = open.addEngineAnnotation(0, 4, QStringLiteral("before"));
    QVERIFY(annotation);
    QVERIFY(document->pushCommand(new QUndoCommand));

    // The answer has to be in place before saveAs asks for a target file.
    prompts.answerTarget(opentest::work(QStringLiteral("note-saved-as.ofd")));
    QSignalSpy savedAs(document, &DocumentDetail::savedAsNotify);
    document->saveAs(); // continues on the new file, with engine objects of its own
    QVERIFY(document->stateWord() & DocumentDetail::Saving);
    editNote(document, annotation, QStringLiteral("typed while saving"));

    QVERIFY(QTest::qWaitFor([&] { return savedAs.count() == 1; }, testwait::kStateTimeout));
    // Retried, because the report may come later than the savedAs signal.
    QTRY_COMPARE(prompts.failures(),
                 QStringList{QStringLiteral("保存文档期间对注释内容的修改未能应用，请重新编辑该注释。")});
    // Neither the empty command nor the refused edit is left on the stack, so the document counts
    // as unchanged.
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(!document->needsSave());
}

int main(int argc, char** argv)
{
    // Built before the test object and so destroyed after it.
    Application app(argc, argv); // holds the engine factory
    TestPopupNoteBinding test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_popupnotebinding.moc"
