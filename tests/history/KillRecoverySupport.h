// The two halves of a kill-and-restore test: a child process (this test program again) edits a
// document, writes down what the next start must bring back and waits; the parent kills it with
// SIGKILL and answers the restore prompt of the next start.
#pragma once

#include "TestWaits.h"
#include "HistoryTestSupport.h"
#include "../window/WindowTestSupport.h"

#include "dialogs/AutoSaveMessageBox.h"
#include "document/DocumentDetail.h"
#include "history/BackupRegistry.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>

namespace killtest {

// What a child says before it gives up: the parent names it in its failure.
constexpr char kNotReady[] = "NOT READY: ";

// Child: gives up with code, first saying what it waited for and did not see (or what went
// wrong before it), so that the parent's failure names it.
inline int notReady(int code, const char* waitingFor)
{
    std::fprintf(stdout, "%s%s\n", kNotReady, waitingFor);
    std::fflush(stdout);
    return code;
}

// Child: writes lines to the file named by expectedVariable, reports ready and runs until
// killed; failure when the file cannot be written.
inline int reportReadyAndWait(QCoreApplication& app, const char* expectedVariable, const QStringList& lines,
                              int failure)
{
    QFile expected(QString::fromLocal8Bit(qgetenv(expectedVariable)));
    if (!expected.open(QIODevice::WriteOnly))
        return notReady(failure, "the file of the expected state to be written");
    expected.write(lines.join('\n').toUtf8());
    expected.close();
    std::fprintf(stdout, "READY\n");
    std::fflush(stdout);
    return app.exec();
}

// Child: a scene and a main view of the given size over its document, shown.
struct ChildView {
    DocumentGraphicsScene scene;
    DocumentGraphicsView view;

    ChildView(DocumentDetail* document, QSize size) : scene(document, nullptr), view(document, nullptr)
    {
        view.setScene(&scene);
        document->setScene(&scene);
        document->setView(&view);
        view.setupMainView();
        view.resize(size);
        view.show();
    }
};

// Child: the program's application and worker, the fixture named by fixtureVariable opened
// under a shown view of size; edit works on it and gives the exit code (through
// reportReadyAndWait once its edits are made).
inline int runEditingChild(int argc, char** argv, const char* fixtureVariable, QSize size,
                           const std::function<int(QCoreApplication&, historytest::OpenDocument&, ChildView&)>& edit)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    historytest::OpenDocument open;
    if (!open.open(QString::fromLocal8Bit(qgetenv(fixtureVariable)), 9))
        return notReady(2, "the document to open");
    ChildView shown(open.document.get(), size);
    if (!QTest::qWaitForWindowExposed(&shown.view, testwait::kStateTimeout))
        return notReady(3, "the view to be exposed");
    return edit(app, open, shown);
}

// Parent: runs this program with environment, kills it once it is ready and reads the lines
// it wrote to expectedPath. Gives what went wrong, empty when nothing did.
inline QString runChildAndKill(const QProcessEnvironment& environment, const QString& expectedPath,
                               QStringList* expected)
{
    QFile::remove(expectedPath);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted())
        return QStringLiteral("the editing process did not start");
    // The output is kept whole: "READY" may come in pieces. A loaded machine may take minutes
    // to open and draw the document, so the wait ends on the child's word or its end.
    QByteArray output;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("READY") || child.state() == QProcess::NotRunning;
        },
        300000);
    if (!ready)
        return QStringLiteral("the editing process did not get ready in five minutes");
    if (child.state() != QProcess::Running) {
        output += child.readAllStandardOutput();
        const int said = output.indexOf(kNotReady);
        const QString waitedFor = said < 0
            ? QStringLiteral("it said nothing")
            : QString::fromUtf8(output.mid(said + int(sizeof(kNotReady)) - 1).split('\n').first());
        const QString ended = child.exitStatus() == QProcess::CrashExit
            ? QStringLiteral("crashed")
            : QStringLiteral("exit code %1").arg(child.exitCode());
        return QStringLiteral("the editing process ended before it was ready (%1; waiting for: %2)").arg(ended, waitedFor);
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    if (!child.waitForFinished(testwait::kStateTimeout) || child.exitStatus() != QProcess::CrashExit)
        return QStringLiteral("the editing process was not killed");
    QFile file(expectedPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the editing process wrote no expected state");
    *expected = QString::fromUtf8(file.readAll()).split('\n');
    return QString();
}

// Presses "yes" on every restore prompt shown while it runs, and keeps the prompts' texts.
class RestorePromptAnswerer : public QObject {
public:
    RestorePromptAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<AutoSaveMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                for (QLabel* label : box->findChildren<QLabel*>())
                    m_texts << label->text();
                auto* yes = box->findChild<QPushButton*>(QStringLiteral("yes"));
                m_texts << yes->text();
                yes->click();
            }
        });
        m_timer.start(20);
    }
    void stop() { m_timer.stop(); }
    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

// The next start with every restore prompt accepted: check gets the one restored document,
// which is closed unsaved afterwards, leaving nothing to restore.
inline void restoreOnNextStart(const std::function<void(DocumentDetail*)>& check)
{
    RestorePromptAnswerer answerer;
    BackupRegistry* registry = BackupRegistry::instance();
    registry->setStartupCheckPending(true);
    {
        MainWindow window(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return window.documentCount() == 1; }, testwait::kStateTimeout));
        answerer.stop();
        DocumentDetail* restored = window.documents().first();
        QVERIFY(restored->isAutoSaved());
        check(restored);

        windowtest::BoxAnswerer discard({QStringLiteral("reject")});
        QVERIFY(window.closeAllDocuments());
    }
    QVERIFY(registry->recoverableDocuments().isEmpty());
}

} // namespace killtest
