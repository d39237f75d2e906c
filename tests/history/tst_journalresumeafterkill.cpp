// A journal that paused takes a new base and records again: a program process makes its
// document's journal pause (pages extracted into a new document; an undo behind a removal of
// pages; a move of a stamp whose drawing is too large for a record), edits on, and is killed
// with SIGKILL; the next start restores the state the document had, not the one before the
// pause.
#include "HistoryTestSupport.h"
#include "HostileAnnots.h"
#include "KillRecoverySupport.h"

#include "../window/WindowTestSupport.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationCreator.h"
#include "history/AnnotationCommands.h"
#include "history/UndoStack.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Toast.h"
#include "window/MainWindow.h"

using namespace historytest;

namespace {

const char* const kChildFlow = "LEXVANE_RESUME_CHILD";
const char* const kChildFixture = "LEXVANE_RESUME_FIXTURE";
const char* const kChildExpected = "LEXVANE_RESUME_EXPECTED";

QStringList describe(DocumentDetail* document)
{
    return describePages(document) + describeDocument(document);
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

// The window's toast names the document whose journal paused.
bool pauseToastShown(QWidget* window, DocumentDetail* document)
{
    const QString name = QFileInfo(document->filePath()).fileName();
    return QTest::qWaitFor(
        [&] {
            const ToastLayout* layout = ToastLayout::find(window);
            for (const ToastWidget* toast : layout ? layout->toasts() : QList<ToastWidget*>()) {
                if (toast->text() == QStringLiteral("“%1”的自动保存已暂停，将在可以恢复时继续").arg(name))
                    return true;
            }
            return false;
        },
        10000);
}

// Recording again after the pause, with the given number of blocks.
bool resumedWith(const std::shared_ptr<AutoSaveHandler>& handler, int blocks)
{
    return QTest::qWaitFor([&] { return !handler->isFrozen() && handler->readHeader().second == blocks; }, 30000);
}

// The child: the flow in a window, the expected state written out, then waiting to be killed.
int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    MainWindow window(nullptr);
    window.show();
    const QString fixture = QString::fromLocal8Bit(qgetenv(kChildFixture));
    QString path;
    if (fixture.isEmpty()) {
        path = QDir::current().absoluteFilePath(QStringLiteral("woven.pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(hostileannots::pdfWithFanOutStamp(14)) <= 0)
            return 9;
    } else {
        path = windowtest::copyFixture(qPrintable(fixture), QStringLiteral("edited.") + QFileInfo(fixture).suffix());
    }
    window.openDocument(path, false);
    if (!QTest::qWaitFor([&] { return window.documentCount() == 1 && window.activeDocument() && window.activeDocument()->view(); }, 30000))
        return 2;
    DocumentDetail* opened = window.activeDocument();

    DocumentDetail* document = nullptr;
    if (qgetenv(kChildFlow) == "extract") {
        window.extractPagesToNewDocument({2, 0});
        document = window.activeDocument();
        if (document == opened)
            return 3;
        if (!pauseToastShown(&window, document))
            return 4;
        // The new base holds the extracted pages; the removal of the blank pages follows it.
        if (!resumedWith(document->autoSaveHandler(), 1)
            || !QTest::qWaitFor([&] { return document->pageCount() == 2; }, 30000))
            return 5;
        if (!addRectangle(document, 1, QRectF(50, 60, 120, 80)))
            return 6;
    } else if (qgetenv(kChildFlow) == "unrecordable") {
        // The move has no record: the journal pauses, and its new base holds the move.
        document = opened;
        if (!moveFirstAnnotation(document, QPointF(40, -30)) || !pauseToastShown(&window, document))
            return 3;
        if (document->undoStack()->count() != 1 || !resumedWith(document->autoSaveHandler(), 0))
            return 4;
        if (!addRectangle(document, 0, QRectF(50, 60, 120, 80)))
            return 5;
    } else {
        document = opened;
        auto* view = qobject_cast<DocumentGraphicsView*>(document->view());
        if (!addRectangle(document, 0, QRectF(50, 60, 120, 80)))
            return 3;
        view->onDeletePage({2});
        if (!QTest::qWaitFor([&] { return document->autoSaveHandler()->readHeader().second == 2; }, 30000))
            return 4;
        document->undo();
        if (!pauseToastShown(&window, document))
            return 5;
        if (!resumedWith(document->autoSaveHandler(), 0) || !addRectangle(document, 1, QRectF(200, 300, 90, 40)))
            return 6;
    }
    const int blocks = qgetenv(kChildFlow) == "extract" ? 2 : 1;
    if (!QTest::qWaitFor([&] { return document->autoSaveHandler()->readHeader().second == blocks; }, 30000))
        return 7;
    return killtest::reportReadyAndWait(app, kChildExpected, describe(document), 8);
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
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("annotations");
    QTest::addColumn<QString>("before"); // the line before the last, when it matters
    QTest::newRow("pages extracted from a pdf") << "extract" << "pdf/pdflatex-4-pages.pdf" << 2 << 1 << QString();
    QTest::newRow("undo behind a page removal in an ofd") << "undo" << "ofd/Page5.ofd" << 4 << 1 << QString();
    // The stamp where it was moved to (it was at 100 300 500 600).
    QTest::newRow("move without a record in a pdf") << "unrecordable" << QString() << 1 << 2
                                                    << "0:17|140 340 470 570|woven";
}

void TestJournalResumeAfterKill::currentStateComesBack()
{
    QFETCH(QString, flow);
    QFETCH(QString, fixture);
    QFETCH(int, pages);
    QFETCH(int, annotations);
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
    // The pages, then the annotations: the last one added after the pause.
    QCOMPARE(expected.size(), pages + annotations);
    QVERIFY(expected.last().startsWith(annotations == 1 ? QStringLiteral("1:") : QStringLiteral("0:")));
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
