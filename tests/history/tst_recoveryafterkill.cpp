// The real thing: a program process edits a fixture (adds, changes and removes annotations)
// and is killed with SIGKILL; the next start offers "自动保存", is answered "是", and the
// restored document carries every edit.
#include "HistoryTestSupport.h"

#include "../window/WindowTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "dialogs/AutoSaveMessageBox.h"
#include "history/AnnotationCommands.h"
#include "window/MainWindow.h"

#include <QProcess>
#include <QWriteLocker>

#include <csignal>

using namespace historytest;

namespace {

const char* const kChildFixture = "LEXVANE_EDIT_CHILD";
const char* const kChildExpected = "LEXVANE_EDIT_EXPECTED";

void setContents(const PageAnnotation::Ptr& annotation, const QString& text)
{
    QWriteLocker locker(annotation->lock());
    annotation->createAnnotation()->setContents(text);
}

PageAnnotation::Ptr createRectangle(OpenDocument& open, const QRectF& rect)
{
    PageGraphicsItem* item = open.pageItem(0);
    PageAnnotation::Ptr annotation;
    DocumentWorker::instance()->sync<void>(
        [&] { annotation = AnnotationCreator(open.document->pdfDocument(), item).createRectangle(rect); });
    return annotation;
}

ModifyAnnotationCommand* contentsCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation,
                                         const QString& text)
{
    const QString old = annotation->createAnnotation()->contents();
    return new ModifyAnnotationCommand(
        document, [annotation, text] { setContents(annotation, text); },
        [annotation, old] { setContents(annotation, old); }, annotation, nullptr, true);
}

// The child: the edits, the expected annotations written out, then waiting to be killed.
int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    OpenDocument open;
    if (!open.open(QString::fromLocal8Bit(qgetenv(kChildFixture)), 7))
        return 2;
    DocumentDetail* document = open.document.get();
    const int existing = engineAnnots(document, 0).size();

    int pushed = 0;
    const auto first = createRectangle(open, QRectF(50, 60, 120, 80));
    const auto second = createRectangle(open, QRectF(200, 300, 90, 40));
    if (!first || !second)
        return 3;
    document->pushCommand(new AddAnnotationCommand(document, first, nullptr, true));
    document->pushCommand(new AddAnnotationCommand(document, second, nullptr, true));
    document->pushCommand(contentsCommand(document, second, QStringLiteral("第二个，改过")));
    pushed += 3;
    if (existing >= 2) {
        document->pushCommand(contentsCommand(document, open.annotationAt(0, existing - 1), QStringLiteral("changed")));
        document->pushCommand(new RemoveAnnotationCommand(document, open.annotationAt(0, 0), nullptr));
        pushed += 2;
    }
    // One more that is undone: the journal drops it again.
    const auto third = createRectangle(open, QRectF(300, 400, 50, 50));
    document->pushCommand(new AddAnnotationCommand(document, third, nullptr, false));
    document->undo();
    pushed += 2;

    open.settle();
    if (!QTest::qWaitFor([&] { return open.journalBlocks() == pushed - 2; }, 20000))
        return 4;
    QFile expected(QString::fromLocal8Bit(qgetenv(kChildExpected)));
    if (!expected.open(QIODevice::WriteOnly))
        return 5;
    expected.write(describeDocument(document).join('\n').toUtf8());
    expected.close();
    fprintf(stdout, "READY\n");
    fflush(stdout);
    return app.exec();
}

} // namespace

class TestRecoveryAfterKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void everyEditSurvives_data();
    void everyEditSurvives();

private:
    windowtest::WorkerThread m_worker;
};

void TestRecoveryAfterKill::everyEditSurvives_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << "pdf/annotated_pdf.pdf";
    QTest::newRow("ofd") << "ofd/ano.ofd";
}

void TestRecoveryAfterKill::everyEditSurvives()
{
    QFETCH(QString, fixture);
    BackupRegistry* registry = BackupRegistry::instance();
    registry->removeAll();

    const QString expectedPath = QDir::current().absoluteFilePath("expected.txt");
    QFile::remove(expectedPath);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFixture, fixture);
    environment.insert(kChildExpected, expectedPath);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    QVERIFY2(QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("READY")
                                         || child.state() == QProcess::NotRunning; }, 60000),
             "the editing process did not get ready");
    QCOMPARE(child.state(), QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QFile file(expectedPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList expected = QString::fromUtf8(file.readAll()).split('\n');
    QVERIFY(expected.join('\n').contains(QStringLiteral("第二个，改过")));

    // The next start.
    QStringList prompts;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<AutoSaveMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            for (QLabel* label : box->findChildren<QLabel*>())
                prompts << label->text();
            auto* yes = box->findChild<QPushButton*>(QStringLiteral("accept"));
            prompts << yes->text();
            yes->click();
        }
    });
    answerer.start(20);
    registry->setStartupCheckPending(true);
    {
        MainWindow window(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return window.documentCount() == 1; }, 30000));
        QVERIFY(prompts.contains(QStringLiteral("自动保存")));
        QVERIFY(prompts.contains(QStringLiteral("是")));
        DocumentDetail* restored = window.documents().first();
        QVERIFY(restored->isAutoSaved());
        QVERIFY(restored->displayName().contains(QStringLiteral("(自动保存)")));
        QCOMPARE(describeDocument(restored), expected);
        answerer.stop();

        windowtest::BoxAnswerer discard({QStringLiteral("reject")});
        QVERIFY(window.closeAllDocuments());
    }
    QVERIFY(registry->recoverableDocuments().isEmpty());
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildFixture))
        return runChild(argc, argv);
    Application app(argc, argv);
    TestRecoveryAfterKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recoveryafterkill.moc"
