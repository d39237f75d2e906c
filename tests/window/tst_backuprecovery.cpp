// The restore prompt at start and what its answers do: "否" asks before any backup is deleted,
// and a recovery cancelled in the middle of a replay leaves the backup for the next start.
#include "WindowTestSupport.h"

#include "app/Application.h"
#include "dialogs/AutoSaveMessageBox.h"
#include "history/AutoSaveHandler.h"
#include "history/AutoSavePageItems.h"
#include "history/BackupRegistry.h"
#include "widgets/RecoverProgressDialog.h"
#include "window/MainWindow.h"

#include <QProgressBar>

#include <functional>

using namespace windowtest;

namespace {

// A document journaled with blocks edits that change nothing (turns of no pages), as a killed
// program leaves it.
QString makeBackup(const QString& fileName, int blocks)
{
    const QString path = copyFixture("pdf/minimal-document.pdf", fileName);
    const auto handler = BackupRegistry::instance()->handlerFor(path);
    // Each write adds one block to the journal, which a later recovery counts in blockIndex.
    for (int i = 0; i < blocks; ++i) {
        handler->write(std::make_shared<AutoSaveRotatePageItem>(nullptr, AutoSaveBlock()));
    }
    return handler->backupDir();
}

// Gives an empty array when the journal cannot be opened, so a caller comparing contents first
// checks that it got some.
QByteArray journalOf(const QString& backupDir)
{
    QFile file(QDir(backupDir).absoluteFilePath(AutoSaveHandler::kJournalName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString labelTexts(QWidget* box)
{
    QStringList texts;
    for (QLabel* label : box->findChildren<QLabel*>())
        texts << label->text();
    return texts.join(QLatin1Char('|'));
}

// Answers the restore prompt with the button of that object name and hands every other
// visible box to onBox, while it lives.
class PromptDriver : public QObject {
public:
    PromptDriver(const QString& answer, std::function<void(QWidget*)> onBox)
        : m_answer(answer), m_onBox(std::move(onBox))
    {
        // Polling by timer works while a modal box runs its own event loop, where the test
        // function itself is held up. A box still visible at the next tick is handed to onBox
        // again, so onBox has to close it.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                if (auto* prompt = qobject_cast<AutoSaveMessageBox*>(widget)) {
                    // Counted before the click, because the click may lead straight to further
                    // boxes.
                    ++prompts;
                    prompt->findChild<QPushButton*>(m_answer)->click();
                } else if (qobject_cast<MessageBoxBase*>(widget)) {
                    m_onBox(widget);
                }
            }
        });
        m_timer.start(10);
    }
    int prompts = 0;

private:
    QString m_answer;
    std::function<void(QWidget*)> m_onBox;
    QTimer m_timer;
};

// Compares the whole text and returns null when no button shows it.
QPushButton* buttonWithText(QWidget* box, const QString& text)
{
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

// Runs each case through a real start: backups are made first, the startup check is marked
// pending, and a new MainWindow then shows the prompt that a PromptDriver answers. One document
// worker serves all cases.
class BackupRecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    // Runs before each test and each data row, so the registry's counts cover only the backups
    // that the case itself makes.
    void init() { BackupRegistry::instance()->removeAll(); }
    void declineAsksBeforeDeleting_data();
    void declineAsksBeforeDeleting();
    void cancelDuringReplayKeepsTheBackup();
    void damagedJournalIsRestoredUpToTheDamage();

private:
    WorkerThread m_worker;
};

void BackupRecoveryTest::declineAsksBeforeDeleting_data()
{
    QTest::addColumn<QString>("answer"); // a button's text, or "close"
    QTest::addColumn<bool>("kept");
    QTest::newRow("keep") << "保留" << true;
    // Closing the question without an answer has to count as keeping; only the explicit delete
    // button removes backups.
    QTest::newRow("closed") << "close" << true;
    QTest::newRow("delete") << "删除" << false;
}

void BackupRecoveryTest::declineAsksBeforeDeleting()
{
    QFETCH(QString, answer);
    QFETCH(bool, kept);
    BackupRegistry* registry = BackupRegistry::instance();
    // Two backups, to show that one prompt and one question cover them both.
    const QStringList folders = {makeBackup("first.pdf", 1), makeBackup("second.pdf", 1)};

    QStringList questions;
    PromptDriver driver(QStringLiteral("no"), [&](QWidget* box) {
        questions << labelTexts(box);
        if (answer == QLatin1String("close"))
            box->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
        else
            buttonWithText(box, answer)->click();
    });
    // Set before the window is built, since the window is what acts on the pending check.
    registry->setStartupCheckPending(true);
    {
        // The window lives in a block of its own, so it is gone before the registry and the
        // journals are checked.
        MainWindow window(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !questions.isEmpty(); }, testwait::kStateTimeout));
        QCOMPARE(window.documentCount(), 0);
    }
    QCOMPARE(driver.prompts, 1);
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().contains(QStringLiteral("“first.pdf”、“second.pdf”")), qPrintable(questions.first()));
    QCOMPARE(registry->recoverableDocuments().size(), kept ? 2 : 0);
    for (const QString& folder : folders)
        QCOMPARE(QFileInfo::exists(QDir(folder).absoluteFilePath(AutoSaveHandler::kJournalName)), kept);
}

// The cancel comes with the first replayed block: the replay stops before the next one.
void BackupRecoveryTest::cancelDuringReplayKeepsTheBackup()
{
    // Far more than one block, so that a cancel at the first leaves most of the replay undone.
    constexpr int kBlocks = 30;
    BackupRegistry* registry = BackupRegistry::instance();
    const QString folder = makeBackup("long.pdf", kBlocks);
    // Kept to show byte for byte that the cancelled recovery left the journal alone.
    const QByteArray journal = journalOf(folder);
    QVERIFY(!journal.isEmpty());

    int cancelledAt = -1;
    // The recovery creates its dialog itself, so it is caught as it is shown. The "watched"
    // property keeps a repeated show event from connecting the bar twice.
    std::function<void(QObject*)> cancelOnFirstBlock = [&](QObject* object) {
        auto* dialog = qobject_cast<RecoverProgressDialog*>(object);
        if (!dialog || dialog->property("watched").toBool())
            return;
        dialog->setProperty("watched", true);
        auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("bar"));
        connect(bar, &QProgressBar::valueChanged, dialog, [&cancelledAt, dialog](int value) {
            // Skips a reset to 0 and whatever the bar reports after the cancel, so cancelledAt
            // keeps the value that set it off.
            if (value < 1 || cancelledAt >= 0)
                return;
            cancelledAt = value;
            dialog->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        });
    };
    // Installed on the application, it sees the events of every widget; returning false lets them
    // all go on to their targets.
    struct ShowWatcher : QObject {
        std::function<void(QObject*)> onShow;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                onShow(watched);
            return false;
        }
    } watcher;
    watcher.onShow = cancelOnFirstBlock;
    qApp->installEventFilter(&watcher);

    QStringList boxes;
    {
        PromptDriver driver(QStringLiteral("yes"), [&](QWidget* box) {
            boxes << labelTexts(box);
            box->close();
        });
        registry->setStartupCheckPending(true);
        MainWindow window(nullptr);
        // Waits for both the answered prompt and the cancel, because the replay starts only after
        // the prompt.
        QVERIFY(QTest::qWaitFor([&] { return driver.prompts == 1 && cancelledAt >= 0; }, testwait::kStateTimeout));
        QCOMPARE(window.documentCount(), 0);
    }
    // Taken off before the second start, whose progress dialog must run to the end unwatched.
    qApp->removeEventFilter(&watcher);
    QCOMPARE(cancelledAt, 1);
    // A cancel the user asked for is not an error, so no message may follow it.
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    QCOMPARE(journalOf(folder), journal);
    QCOMPARE(registry->recoverableDocuments().size(), 1);

    // The next start offers it again and replays all of it.
    PromptDriver driver(QStringLiteral("yes"), [](QWidget* box) { box->close(); });
    registry->setStartupCheckPending(true);
    MainWindow window(nullptr);
    QVERIFY(QTest::qWaitFor([&] { return window.documentCount() == 1; }, testwait::kStateTimeout));
    QCOMPARE(driver.prompts, 1);
    DocumentDetail* restored = window.documents().first();
    QVERIFY(restored->isAutoSaved());
    // All 30 blocks are back, so the cancelled attempt used up none of them.
    QCOMPARE(restored->autoSaveHandler()->blockIndex().size(), kBlocks);
}

void BackupRecoveryTest::damagedJournalIsRestoredUpToTheDamage()
{
    const QString folder = makeBackup("damaged.pdf", 3);
    QFile journal(QDir(folder).absoluteFilePath(AutoSaveHandler::kJournalName));
    // Cutting 4 bytes off the end damages only the last of the three blocks, so the two before it
    // are restored.
    QVERIFY(journal.resize(journal.size() - 4));

    QStringList boxes;
    PromptDriver driver(QStringLiteral("yes"), [&](QWidget* box) {
        boxes << labelTexts(box);
        box->close();
    });
    BackupRegistry::instance()->setStartupCheckPending(true);
    MainWindow window(nullptr);
    // The message about the damage comes on top of the restored document: the file opens and the
    // user is told, in a single box that names it.
    QVERIFY(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, testwait::kStateTimeout));
    QCOMPARE(window.documentCount(), 1);
    QCOMPARE(window.documents().first()->autoSaveHandler()->blockIndex().size(), 2);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("损坏")) && boxes.first().contains(QStringLiteral("“damaged.pdf”")),
             qPrintable(boxes.first()));
}

// Written out because the tests need the program's own Application object, where QTEST_MAIN would
// create a plain QApplication.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    BackupRecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_backuprecovery.moc"
