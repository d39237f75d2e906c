// A journal that paused takes a new base and records again: a program process makes its
// document's journal pause (an undo behind a removal of pages; a move of a stamp whose drawing
// is too large for a record) or change outside its records (pages extracted into a new
// document; document bodies imported; an attachment added, then Ctrl+Z), edits on, and is
// killed with SIGKILL; the next start restores the state the document had, not the one before.
#include "HistoryTestSupport.h"
#include "HostileAnnots.h"
#include "KillRecoverySupport.h"

#include "../window/WindowTestSupport.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationCreator.h"
#include "app/EngineMetaTypes.h"
#include "history/AnnotationCommands.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "panels/AttachmentListDelegate.h"
#include "panels/AttachmentListWidget.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Toast.h"
#include "window/MainWindow.h"

#include <cstdlib>

using namespace historytest;

namespace {

const char* const kChildFlow = "LEXVANE_RESUME_CHILD";
const char* const kChildFixture = "LEXVANE_RESUME_FIXTURE";
const char* const kChildExpected = "LEXVANE_RESUME_EXPECTED";

// The child's bound on a wait: the woven stamp is drawn to its work limit three times before
// its flow is through, which takes minutes on a loaded machine. The parent waits longer still
// for the child to be ready.
constexpr int kChildWait = 2 * testwait::kStateTimeout;

// The package's document bodies and the attachments, by name.
QStringList describeParts(DocumentDetail* document)
{
    QStringList lines;
    DocumentWorker::instance()->sync<void>([&] {
        const PdfAutoPtr<nsKestrum::IPDFDocument> engine = document->pdfDocument();
        const PdfAutoPtr<nsKestrum::IOFDDocBodyManager> manager(engine->GetDocBodyManager());
        const PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>> bodies(
            manager ? manager->GetDocBodies() : nullptr);
        const PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
        while (it && it->MoveNext()) {
            const PdfAutoPtr<nsKestrum::IOFDDocBody> body(it->Current());
            lines << QStringLiteral("body|") + toQString(PdfAutoPtr<nsKestrum::IPDFByteString>(body->GetName()));
        }
        const PdfAutoPtr<nsKestrum::IPDFAttachments> attachments(engine->GetAttachments());
        for (int i = 0; attachments && i < attachments->GetCount(); ++i)
            lines << QStringLiteral("attachment|") + attachmentFileName(IPDFAttachedFilePtr(attachments->GetAt(i)));
    });
    return lines;
}

QStringList describe(DocumentDetail* document)
{
    return describeParts(document) + describePages(document) + describeDocument(document);
}

bool addRectangle(DocumentDetail* document, int pageIndex, const QRectF& rect)
{
    auto* view = qobject_cast<DocumentGraphicsView*>(document->view());
    PageGraphicsItem* item = view && view->documentScene() ? view->documentScene()->pageItem(pageIndex) : nullptr;
    if (!item)
        return false;
    PageAnnotation::Ptr annotation;
    DocumentWorker::instance()->sync<void>(
        [&] { annotation = AnnotationCreator(document->pdfDocument(), item).createRectangle(rect); });
    if (!annotation)
        return false;
    document->pushCommand(new AddAnnotationCommand(document, annotation, nullptr, true));
    return true;
}

// Moves the first annotation of page 0 by offset (page space), as its item does.
bool moveFirstAnnotation(DocumentDetail* document, QPointF offset)
{
    const auto annots = engineAnnots(document, 0);
    auto* view = qobject_cast<DocumentGraphicsView*>(document->view());
    PageGraphicsItem* item = view && view->documentScene() ? view->documentScene()->pageItem(0) : nullptr;
    if (annots.isEmpty() || !item)
        return false;
    const auto annotation = std::make_shared<PageAnnotation>(annots.first(), document->pdfDocument());
    annotation->setPageItem(item);
    QRectF from;
    {
        QReadLocker locker(annotation->lock());
        from = annotation->createAnnotation()->appearance()->boundingRect();
    }
    const auto place = [annotation](const QRectF& rect) {
        return [annotation, rect] {
            QWriteLocker locker(annotation->lock());
            const auto appearance = annotation->createAnnotation()->appearance();
            appearance->setBoundingRect(rect);
            appearance->updateAppearanceStream();
        };
    };
    return document->pushCommand(new ModifyAnnotationCommand(document, place(from.translated(offset)), place(from),
                                                             annotation, nullptr, true));
}

// The texts of the toasts shown while it lives, kept: a toast goes away after a few seconds,
// which a loaded machine may spend before the flow looks for it.
class ToastRecorder : public QObject {
public:
    ToastRecorder() { qApp->installEventFilter(this); }
    ~ToastRecorder() override { qApp->removeEventFilter(this); }
    QStringList texts() const { return m_texts; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* toast = qobject_cast<ToastWidget*>(watched))
                m_texts << toast->text();
        }
        return false;
    }

private:
    QStringList m_texts;
};

// The toast that names the document whose journal paused.
QString pauseToast(DocumentDetail* document)
{
    return QStringLiteral("“%1”的自动保存已暂停，将在可以恢复时继续").arg(QFileInfo(document->filePath()).fileName());
}

bool pauseToastShown(const ToastRecorder& toasts, DocumentDetail* document)
{
    return QTest::qWaitFor([&] { return toasts.texts().contains(pauseToast(document)); }, kChildWait);
}

// Recording again after the pause, with the given number of blocks.
bool resumedWith(const std::shared_ptr<AutoSaveHandler>& handler, int blocks)
{
    return QTest::qWaitFor([&] { return !handler->isFrozen() && handler->readHeader().second == blocks; }, kChildWait);
}

// The child: the flow in a window, the expected state written out, then waiting to be killed.
int runFlow(QCoreApplication& app, MainWindow& window, const ToastRecorder& toasts)
{
    using killtest::notReady;
    const QString fixture = QString::fromLocal8Bit(qgetenv(kChildFixture));
    QString path;
    if (fixture.isEmpty()) {
        path = QDir::current().absoluteFilePath(QStringLiteral("woven.pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(hostileannots::pdfWithFanOutStamp(14)) <= 0)
            return notReady(9, "the woven stamp's document to be written");
    } else {
        path = windowtest::copyFixture(qPrintable(fixture), QStringLiteral("edited.") + QFileInfo(fixture).suffix());
    }
    window.openDocument(path, false);
    if (!QTest::qWaitFor(
            [&] { return window.documentCount() == 1 && window.activeDocument() && window.activeDocument()->view(); },
            kChildWait))
        return notReady(2, "the document to open in the window");
    DocumentDetail* opened = window.activeDocument();

    DocumentDetail* document = nullptr;
    const QByteArray flow = qgetenv(kChildFlow);
    if (flow == "extract") {
        window.extractPagesToNewDocument({2, 0});
        document = window.activeDocument();
        if (document == opened)
            return notReady(3, "the extracted pages in a document of their own");
        // Journalled as any new document: from a base that holds the extracted pages, without
        // a pause.
        if (!QTest::qWaitFor([&] { return document->pageCount() == 2; }, kChildWait)
            || !resumedWith(document->autoSaveHandler(), 0))
            return notReady(4, "the new document's two pages and its journal's base");
        if (!addRectangle(document, 1, QRectF(50, 60, 120, 80)))
            return notReady(6, "the rectangle on the second page");
    } else if (flow == "bodies" || flow == "attachment") {
        // No undo takes these changes back: the journal, which has no record of them, takes a
        // base holding them, without a pause.
        document = opened;
        const QString added = flow == "bodies"
            ? windowtest::copyFixture("ofd/1.ofd", QStringLiteral("added.ofd"))
            : windowtest::copyFixture("pdf/minimal-document.pdf", QStringLiteral("note.pdf"));
        if (flow == "bodies") {
            OFDDocBodyManagerWidget panel(document, nullptr);
            panel.importDocBodies({added});
        } else {
            // Kept until the child ends: the listings it queues on the worker name it, and the
            // worker may run them late.
            auto* panel = new AttachmentListWidget(document, nullptr);
            panel->show(); // lists the attachments on the worker
            DocumentWorker::instance()->sync<void>([] {});
            QCoreApplication::processEvents();
            panel->addAttachmentFile(added);
            document->undo();
        }
        if (!document->isModified() || document->canUndo())
            return notReady(3, "a change that no undo takes back");
        // The base is written on the worker before what is queued there after it.
        bool settled = false;
        document->async<void>([] {}, [&settled] { settled = true; });
        if (!QTest::qWaitFor([&] { return settled; }, kChildWait)
            || !resumedWith(document->autoSaveHandler(), 0))
            return notReady(4, "the journal's base holding the change");
        if (!addRectangle(document, 0, QRectF(50, 60, 120, 80)))
            return notReady(5, "the rectangle on the first page");
    } else if (qgetenv(kChildFlow) == "unrecordable") {
        // The move has no record: the journal pauses, and its new base holds the move.
        document = opened;
        if (!moveFirstAnnotation(document, QPointF(40, -30)))
            return notReady(3, "the move of the stamp");
        if (!pauseToastShown(toasts, document))
            return notReady(3, "the pause toast after the move");
        if (document->undoStack()->count() != 1 || !resumedWith(document->autoSaveHandler(), 0))
            return notReady(4, "the move on the undo stack and the journal's base holding it");
        if (!addRectangle(document, 0, QRectF(50, 60, 120, 80)))
            return notReady(5, "the rectangle on the first page");
    } else {
        document = opened;
        auto* view = qobject_cast<DocumentGraphicsView*>(document->view());
        if (!addRectangle(document, 0, QRectF(50, 60, 120, 80)))
            return notReady(3, "the rectangle on the first page");
        view->onDeletePage({2});
        if (!QTest::qWaitFor([&] { return document->autoSaveHandler()->readHeader().second == 2; }, kChildWait))
            return notReady(4, "the journal's two blocks");
        document->undo();
        if (!pauseToastShown(toasts, document))
            return notReady(5, "the pause toast after the undo");
        if (!resumedWith(document->autoSaveHandler(), 0) || !addRectangle(document, 1, QRectF(200, 300, 90, 40)))
            return notReady(6, "the journal's base after the pause and the rectangle on the second page");
    }
    if (!QTest::qWaitFor([&] { return document->autoSaveHandler()->readHeader().second == 1; }, kChildWait))
        return notReady(7, "the journal's block of the last rectangle");
    // A pause is told before the journal takes its base and records again: its toast is due by
    // now.
    QCoreApplication::processEvents();
    if (flow != "undo" && flow != "unrecordable" && toasts.texts().contains(pauseToast(document)))
        return notReady(10, "no pause toast, but one was shown");
    return killtest::reportReadyAndWait(app, kChildExpected, describe(document), 8);
}

// A flow that failed ends the child at once with its code: closing the window would ask about
// the changed document.
int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    ToastRecorder toasts;
    MainWindow window(nullptr);
    window.show();
    // The woven stamp is drawn in part, and the window says so once.
    windowtest::BoxAnswerer answerer;
    const int code = runFlow(app, window, toasts);
    std::fflush(stdout);
    std::_Exit(code);
}

} // namespace

class TestJournalResumeAfterKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void currentStateComesBack_data();
    void currentStateComesBack();

private:
    windowtest::WorkerThread m_worker;
};

void TestJournalResumeAfterKill::currentStateComesBack_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("parts"); // bodies and attachments
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("annotations");
    QTest::addColumn<QString>("last"); // the annotation added last, after the pause
    QTest::addColumn<QString>("before"); // the line before the last, when it matters
    const QStringList oneBody{QStringLiteral("body|Doc_0")};
    const QString onFirst = QStringLiteral("0:8|50 170 60 140|");
    const QString onSecond = QStringLiteral("1:8|50 170 60 140|");
    QTest::newRow("pages extracted from a pdf")
        << "extract" << "pdf/pdflatex-4-pages.pdf" << QStringList() << 2 << 1 << onSecond << QString();
    QTest::newRow("pages extracted from an ofd")
        << "extract" << "ofd/Page5.ofd" << oneBody << 2 << 1 << onSecond << QString();
    QTest::newRow("undo behind a page removal in an ofd")
        << "undo" << "ofd/Page5.ofd" << oneBody << 4 << 1 << "1:8|200 290 300 340|" << QString();
    // The stamp where it was moved to (it was at 100 300 500 600).
    QTest::newRow("move without a record in a pdf")
        << "unrecordable" << QString() << QStringList() << 1 << 2 << onFirst << "0:17|140 340 470 570|woven";
    QTest::newRow("bodies imported into an ofd")
        << "bodies" << "ofd/helloworld.ofd" << QStringList{QStringLiteral("body|Doc_0"), QStringLiteral("body|Doc_1")}
        << 1 << 1 << onFirst << QString();
    QTest::newRow("attachment added to a pdf, then undo")
        << "attachment" << "pdf/pdflatex-4-pages.pdf" << QStringList{QStringLiteral("attachment|note.pdf")} << 4 << 1
        << onFirst << QString();
}

void TestJournalResumeAfterKill::currentStateComesBack()
{
    QFETCH(QString, flow);
    QFETCH(QString, fixture);
    QFETCH(QStringList, parts);
    QFETCH(int, pages);
    QFETCH(int, annotations);
    QFETCH(QString, last);
    QFETCH(QString, before);
    BackupRegistry* registry = BackupRegistry::instance();
    registry->removeAll();

    const QString expectedPath = QDir::current().absoluteFilePath("expected-resume.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFlow, flow);
    environment.insert(kChildFixture, fixture);
    environment.insert(kChildExpected, expectedPath);
    QStringList expected;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &expected);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    qInfo() << expected;
    // The bodies and attachments, the pages, then the annotations: the last one added after
    // the pause.
    QCOMPARE(expected.mid(0, parts.size()), parts);
    QCOMPARE(expected.size(), parts.size() + pages + annotations);
    QCOMPARE(expected.last(), last);
    if (!before.isEmpty())
        QCOMPARE(expected.at(expected.size() - 2), before);

    // A document that was only looked at leaves nothing to restore.
    registry->validate();
    QCOMPARE(registry->recoverableDocuments().size(), 1);
    killtest::restoreOnNextStart([&](DocumentDetail* restored) {
        QCOMPARE(describe(restored), expected);
        QCOMPARE(restored->pageCount(), pages);
    });
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildFlow))
        return runChild(argc, argv);
    Application app(argc, argv);
    TestJournalResumeAfterKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journalresumeafterkill.moc"
