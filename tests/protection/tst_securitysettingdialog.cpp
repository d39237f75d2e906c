// The security dialog on open documents: the permission prompt, the enabling of "应用", a
// cancel that changes nothing, the period check, and passwords that hold in a fresh process.
#include "../document/OpenTestSupport.h"
#include "../engine/ZipTestReader.h"
#include "../window/WindowTestSupport.h"

#include "app/Application.h"
#include "document/DocumentPermission.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"
#include "protection/SecuritySettingDialog.h"
#include "widgets/StyledControls.h"
#include "widgets/TextInputDialog.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

using nsKestrum::IOFDSecurity;
using nsKestrum::PdfAutoPtr;
using Flags = DocumentPermission::Permissions;

namespace {

// Its UTF-8 bytes are searched for in each entry of the encrypted save; a hit would mean the page
// text had been stored in the clear.
const QString kHelloText = QStringLiteral("你好呀，OFD Reader");

// Answers each showing of the permission prompt with the next text ("" cancels); keeps the
// error texts the prompt showed.
class PromptAnswerer : public QObject {
public:
    // Construct this before the call that shows the prompt. That call returns only once the prompt
    // is answered, and the 10 ms timer does the answering from the event loop that runs meanwhile.
    explicit PromptAnswerer(QStringList answers) : m_answers(std::move(answers))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    QStringList errors;
    int shown = 0;

private:
    void poll()
    {
        // The prompt is created inside the call under test, so no test holds a pointer to it and
        // it has to be found among the application's top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* prompt = qobject_cast<TextInputDialog*>(widget);
            // A prompt that was already answered may still exist but be hidden; counting it would
            // use up an answer meant for the next showing.
            if (!prompt || !prompt->isVisible())
                continue;
            ++shown;
            // The error is read before answering because it belongs to the previous answer. With
            // the answers "nope" and "" the first showing has no error and the second has one, so
            // one text is kept. The full-width comma in the search text is part of the error
            // sentence.
            for (QLabel* label : prompt->findChildren<QLabel*>())
                if (label->text().contains(QStringLiteral("权限密码，")))
                    errors << label->text();
            // Running out of answers cancels the prompt, just as an empty answer does, so an
            // unexpected extra showing ends the call instead of blocking the test.
            const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
            if (answer.isEmpty()) {
                prompt->done(DialogBase::Cancel, true);
            } else {
                // The text goes in before done(), because closing with Apply is what hands the
                // field's content to the caller.
                prompt->lineEdit()->setText(answer);
                prompt->done(DialogBase::Apply, true);
            }
        }
    }
    QTimer m_timer;
    QStringList m_answers;
};

// The outcome of opening path with the password in a process that has learned no key: "1"
// and the document's title when it opened, "0" when not.
QString freshOpen(const QString& path, const QString& password)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child gets its own platform plugin through a copied environment, so it needs no display
    // and the parent's setting stays as it was.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // The test program starts itself again. The child sees four arguments (program, flag, path,
    // password), which is the count main() checks for; an empty password is still passed as an
    // argument and keeps the count at four.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-check"), path, password});
    // This is also reached when the child can't be started. The word "timeout" equals neither "0"
    // nor "1", so a stuck child fails the comparison instead of passing for a refused password.
    if (!child.waitForFinished(120000))
        return QStringLiteral("timeout");
    // The verdict is the last line; the log writes to the same stream.
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
}

// The child's half of freshOpen(). The verdict travels only in the printed line; the exit code is
// 0 whether or not the document opened.
int openCheck(const QString& path, const QString& password)
{
    opentest::FakePrompts prompts;
    // An empty password queues no answer at all, which keeps opening without a password apart from
    // opening with a wrong one.
    if (!password.isEmpty())
        prompts.answerPassword(password);
    // Only a raw pointer is registered, so the fake must outlive its registration: it is declared
    // first and unregistered before the function returns.
    DocumentPrompts::setFallback(&prompts);
    windowtest::WorkerThread worker;
    worker.start();
    int opened = 0;
    {
        // The inner block destroys the document while the worker thread is still running; stop()
        // comes only afterwards.
        auto document = opentest::openAndWait(path);
        opened = document ? 1 : 0;
    }
    // The leading newline ends any unfinished log line, so the verdict stands alone on the last
    // line, the one freshOpen() reads.
    QTextStream(stdout) << '\n' << opened << Qt::flush;
    worker.stop();
    DocumentPrompts::setFallback(nullptr);
    return 0;
}

// Searches by object name through all descendants and returns null when there is none. The PDF
// test relies on that null to show that the dialog has no "applyBtn".
QToolButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QToolButton*>(QLatin1String(name));
}

// Finds a box by its exact visible label, since these are looked up without object names. A label
// changed in the dialog has to be changed in the tests too, or this returns null.
QCheckBox* checkBox(QWidget* dialog, const QString& text)
{
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
        if (box->text() == text)
            return box;
    return nullptr;
}

// The dialog shows each right as a radio button used as an on/off switch, so a test reads or sets
// one right by its label without touching the others.
QRadioButton* radio(QWidget* dialog, const QString& text)
{
    for (QRadioButton* box : dialog->findChildren<QRadioButton*>())
        if (box->text() == text)
            return box;
    return nullptr;
}

LineEdit* field(QWidget* dialog, const char* name)
{
    return dialog->findChild<LineEdit*>(QLatin1String(name));
}

} // namespace

// One worker thread serves all the tests, while each test opens its own copy of a fixture under
// its own name. Saving or re-encrypting in one test therefore leaves the fixtures and the other
// tests' documents alone.
class TestSecuritySettingDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    // Runs after each test, including one that a failed check ended early. It clears the
    // registered pointer before the next openCopy() replaces the fake it points to.
    void cleanup() { DocumentPrompts::setFallback(nullptr); }

    void applyFollowsChangesAndCancelKeepsThePermissions();
    void periodEndMustFollowItsStart();
    void permissionPrompt_data();
    void permissionPrompt();
    void passwordsHoldInAFreshProcess();
    void applyOutsideThePeriodKeepsTheStoredRights();
    void applyMarksTheDocumentAndWaitsForASave();
    void ownerPasswordOfAnOfd();
    void eyeButtonShowsAndHides();
    void encryptionLevelLabel_data();
    void encryptionLevelLabel();
    void pdfIsShownAsItIs_data();
    void pdfIsShownAsItIs();

private:
    // Returns null both when the copy fails and when the open yields no document, so one check on
    // the result covers either case.
    std::unique_ptr<DocumentDetail> openCopy(const char* fixture, const QString& name, const QString& password = {})
    {
        const QString path = opentest::work(name);
        if (!opentest::copyFixture(QLatin1String(fixture), path))
            return nullptr;
        // The fake is kept in a member because it is needed beyond the open: a refused change
        // reports to it later, and tests read failures() from it.
        m_prompts = std::make_unique<opentest::FakePrompts>();
        if (!password.isEmpty())
            m_prompts->answerPassword(password);
        DocumentPrompts::setFallback(m_prompts.get());
        return opentest::openAndWait(path);
    }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<opentest::FakePrompts> m_prompts;
};

// The dialog has to work on its own set of values until it is applied. The test makes changes,
// takes some back, and checks both that "applyBtn" follows the differences and that the document's
// permission object never moves.
void TestSecuritySettingDialog::applyFollowsChangesAndCancelKeepsThePermissions()
{
    auto document = openCopy("ofd/helloworld.ofd", QStringLiteral("cancel.ofd"));
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    const Flags before = permission->storedPermissions();
    QVERIFY(before.testFlag(DocumentPermission::kPrint));

    SecuritySettingDialog dialog(document.get(), nullptr);
    dialog.initUI();
    QToolButton* apply = button(&dialog, "applyBtn");
    // Nothing differs from the document yet, so there is nothing to apply.
    QVERIFY(!apply->isEnabled());
    QVERIFY(!field(&dialog, "userPasswordEdit_")->isEnabled());

    checkBox(&dialog, QStringLiteral("权限密码"))->setChecked(true);
    // Qt ignores setChecked(false) on the checked button of an exclusive group, so this works only
    // while the rights are independent switches.
    radio(&dialog, QStringLiteral("打印权限"))->setChecked(false);
    QVERIFY(apply->isEnabled());
    radio(&dialog, QStringLiteral("指定日期有效"))->click();
    // Only the end moves, to three days from now, which makes a valid period and a second
    // difference besides the print right.
    dialog.findChild<QDateTimeEdit*>(QStringLiteral("endValidDateEdit"))
        ->setDateTime(QDateTime::currentDateTime().addDays(3));
    radio(&dialog, QStringLiteral("打印权限"))->setChecked(true);
    QVERIFY(apply->isEnabled()); // the dates still differ

    // The live object saw none of it.
    QCOMPARE(permission->storedPermissions(), before);
    // Null dates stand for a document without a period.
    QVERIFY(permission->startDate().isNull() && permission->endDate().isNull());
    // The print right is switched off again so that cancelling has both a changed right and a
    // changed period to throw away.
    radio(&dialog, QStringLiteral("打印权限"))->setChecked(false);
    button(&dialog, "cancelBtn")->click();
    QCOMPARE(permission->storedPermissions(), before);
    QVERIFY(permission->isPrintable());
    QVERIFY(permission->startDate().isNull() && permission->endDate().isNull());
    // Two separate records of change are checked: the permission object's own and the document's.
    QVERIFY(!permission->isChanged());
    QVERIFY(!document->isModified());
}

void TestSecuritySettingDialog::periodEndMustFollowItsStart()
{
    auto document = openCopy("ofd/helloworld.ofd", QStringLiteral("period.ofd"));
    QVERIFY(document);
    SecuritySettingDialog dialog(document.get(), nullptr);
    dialog.initUI();
    // The dialog must be shown here, since its visibility is how the test tells a refused apply
    // from an accepted one.
    dialog.show();
    checkBox(&dialog, QStringLiteral("权限密码"))->setChecked(true);
    // Both fields show the same moment until one is touched.
    radio(&dialog, QStringLiteral("指定日期有效"))->click();
    {
        // The message box opens inside click(), so the answerer must exist beforehand. Its block
        // ends before the second apply, which is expected to succeed without a box.
        windowtest::BoxAnswerer answerer;
        button(&dialog, "applyBtn")->click();
        QCOMPARE(answerer.tips().size(), 1);
        QVERIFY(answerer.tips().first().contains(QStringLiteral("有效截止时间必须大于起始时间!")));
    }
    // A refused apply leaves the dialog open for correction and writes nothing, neither the dates
    // nor the modified mark.
    QVERIFY(dialog.isVisible());
    QVERIFY(!document->isModified());
    QVERIFY(document->permission()->startDate().isNull());

    // Starting yesterday and ending ten days after that puts the present inside the period, which
    // isInPeriod() needs below.
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    const QDateTime end = start.addDays(10);
    dialog.findChild<QDateTimeEdit*>(QStringLiteral("startValidDateEdit"))->setDateTime(start);
    dialog.findChild<QDateTimeEdit*>(QStringLiteral("endValidDateEdit"))->setDateTime(end);
    button(&dialog, "applyBtn")->click();
    QVERIFY(!dialog.isVisible());
    QVERIFY(document->isModified());
    // The dates are compared as text in the stored format, so any part of the time finer than that
    // format does not count.
    QCOMPARE(document->permission()->startDate().toString(DocumentPermission::kDateFormat),
             start.toString(DocumentPermission::kDateFormat));
    QVERIFY(document->permission()->isInPeriod());
}

void TestSecuritySettingDialog::permissionPrompt_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("errors");

    QTest::newRow("permission password") << QStringList{QStringLiteral("permissionpassword")} << true << 0;
    // The open password is not accepted in place of the permission password. The prompt comes back
    // once with an error and then takes the right one, hence true and 1.
    QTest::newRow("open password refused, then right")
        << QStringList{QStringLiteral("openpassword"), QStringLiteral("permissionpassword")} << true << 1;
    // The empty second answer cancels the repeated prompt, by which time the error for "nope" has
    // been shown once.
    QTest::newRow("wrong, then cancelled") << QStringList{QStringLiteral("nope"), QString()} << false << 1;
}

void TestSecuritySettingDialog::permissionPrompt()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, accepted);
    QFETCH(int, errors);

    // The file is opened with its open password only, so the permission password is still unknown
    // and has to be asked for.
    auto document = openCopy("pdf/libreoffice-writer-password.pdf", QStringLiteral("locked.pdf"),
                             QStringLiteral("openpassword"));
    QVERIFY(document);
    SecuritySettingDialog dialog(document.get(), nullptr);
    QVERIFY(dialog.existOwnerPassword());
    PromptAnswerer answerer(answers);
    QCOMPARE(dialog.askOwnerPassword(), accepted);
    QCOMPARE(answerer.errors.size(), errors);
    for (const QString& error : answerer.errors)
        QCOMPARE(error, QStringLiteral("该文档有权限密码，请输入权限密码"));
}

void TestSecuritySettingDialog::passwordsHoldInAFreshProcess()
{
    // openCopy() builds the same path from the same name, so the child processes read the very
    // file that this session saves.
    const QString path = opentest::work(QStringLiteral("secret.ofd"));
    auto document = openCopy("ofd/helloworld.ofd", QStringLiteral("secret.ofd"));
    QVERIFY(document);
    // One round of setting or clearing the open password through a new dialog, then saving. A
    // failed check in here returns only from the lambda, not from the test function, though the
    // test is still recorded as failed.
    const auto setPasswords = [&](const QString& open, bool openTicked) {
        SecuritySettingDialog dialog(document.get(), nullptr);
        dialog.initUI();
        checkBox(&dialog, QStringLiteral("打开密码"))->setChecked(openTicked);
        field(&dialog, "userPasswordEdit_")->setText(open);
        button(&dialog, "applyBtn")->click();
        QVERIFY(document->isModified());
        document->save(false);
        // The save finishes later, on the event loop. A child started before the modified mark
        // clears could read the old file.
        QTRY_VERIFY_WITH_TIMEOUT(!document->isModified(), testwait::kStateTimeout);
    };

    setPasswords(QStringLiteral("secret"), true);
    // A child process is used because this one already knows the password and could open the file
    // with it. No password and a wrong one must both fail before the right one counts as proof.
    QCOMPARE(freshOpen(path, QString()), QStringLiteral("0"));
    QCOMPARE(freshOpen(path, QStringLiteral("wrong")), QStringLiteral("0"));
    QCOMPARE(freshOpen(path, QStringLiteral("secret")), QStringLiteral("1"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QMap<QString, QByteArray> entries = enginetest::zipEntries(file.readAll());
    QVERIFY(entries.contains(QStringLiteral("Encryptions.xml")));
    for (auto it = entries.begin(); it != entries.end(); ++it)
        QVERIFY2(!it.value().contains(kHelloText.toUtf8()), qPrintable(it.key()));
    file.close();

    // The dialog knows the password typed in this session and changes it.
    {
        SecuritySettingDialog dialog(document.get(), nullptr);
        QCOMPARE(dialog.getUserPassword(), QStringLiteral("secret"));
    }
    setPasswords(QStringLiteral("fresh"), true);
    QCOMPARE(freshOpen(path, QStringLiteral("secret")), QStringLiteral("0"));
    QCOMPARE(freshOpen(path, QStringLiteral("fresh")), QStringLiteral("1"));

    // Unticking the box removes the password, and the file then opens with none.
    setPasswords(QString(), false);
    QCOMPARE(freshOpen(path, QString()), QStringLiteral("1"));
}

// Outside its period a document grants nothing at the moment, although its stored rights are
// intact. The dialog must show and write the stored ones; filling its switches from the current
// answers would save every right as switched off.
void TestSecuritySettingDialog::applyOutsideThePeriodKeepsTheStoredRights()
{
    auto document = openCopy("ofd/helloworld.ofd", QStringLiteral("future.ofd"));
    QVERIFY(document);
    DocumentPermission* permission = document->permission();
    const QDateTime start = QDateTime::currentDateTime().addDays(30);
    permission->setStartDate(start);
    QVERIFY(permission->apply());
    QVERIFY(!permission->isInPeriod());
    // Both are refused only because the period starts in 30 days; the stored print flag checked
    // next is still set.
    QVERIFY(!permission->isPrintable() && !permission->isEditable());
    const Flags stored = permission->storedPermissions();
    QVERIFY(stored.testFlag(DocumentPermission::kPrint));

    SecuritySettingDialog dialog(document.get(), nullptr);
    dialog.initUI();
    QVERIFY(radio(&dialog, QStringLiteral("打印权限"))->isChecked()); // shown as stored
    QVERIFY(radio(&dialog, QStringLiteral("指定日期有效"))->isChecked());
    checkBox(&dialog, QStringLiteral("权限密码"))->setChecked(true);
    const QDateTime begun = QDateTime::currentDateTime().addDays(-2);
    dialog.findChild<QDateTimeEdit*>(QStringLiteral("startValidDateEdit"))->setDateTime(begun);
    // The new period runs from two days ago to 18 days ahead, so the present falls inside it.
    dialog.findChild<QDateTimeEdit*>(QStringLiteral("endValidDateEdit"))->setDateTime(begun.addDays(20));
    button(&dialog, "applyBtn")->click();

    // The result is read from the document's own security object, so the check does not depend on
    // what DocumentPermission remembers.
    const PdfAutoPtr<IOFDSecurity> security(document->pdfDocument()->GetOfdSecurity());
    // The six kinds, 0 to 5, must all still be permitted after the apply.
    for (int kind = 0; kind < 6; ++kind)
        QVERIFY(security->IsPermitted(kind));
    QCOMPARE(toQString(PdfAutoPtr<nsKestrum::IPDFByteString>(security->GetStartDate())),
             begun.toString(DocumentPermission::kDateFormat));
    QVERIFY(permission->isInPeriod());
    QVERIFY(permission->isPrintable() && permission->isEditable());
}

// The security is no undo step: it marks the document modified, past any undo. While a save
// runs nothing is written (the save would count it as saved) and the dialog keeps what was set.
void TestSecuritySettingDialog::applyMarksTheDocumentAndWaitsForASave()
{
    auto document = openCopy("ofd/helloworld.ofd", QStringLiteral("refused.ofd"));
    QVERIFY(document);
    SecuritySettingDialog dialog(document.get(), nullptr);
    dialog.initUI();
    dialog.show();
    radio(&dialog, QStringLiteral("添加水印"))->setChecked(false);
    // The flag is set by hand to stand for a running save, which keeps the refusal independent of
    // how long a real save takes.
    document->setStateFlag(DocumentDetail::Saving, true);
    button(&dialog, "applyBtn")->click();
    document->setStateFlag(DocumentDetail::Saving, false);
    QCOMPARE(m_prompts->failures(), QStringList{QStringLiteral("正在保存文档，请在保存完成后再修改")});
    QVERIFY(!document->isModified());
    QVERIFY(document->permission()->isWatermarkable());
    QVERIFY(dialog.isVisible());

    // Nothing is entered again before this second click, so its success shows that the dialog kept
    // the switched-off watermark right.
    button(&dialog, "applyBtn")->click();
    // The count is still 1: the second apply added no refusal.
    QCOMPARE(m_prompts->failures().size(), 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!document->permission()->isWatermarkable());
    QVERIFY(!document->canUndo());
    QVERIFY(document->isModified());
    // With no step to undo, this call must leave the modified mark in place, or the change could
    // be lost without a question on closing.
    document->undo();
    QVERIFY(document->isModified());
    QVERIFY(document->needsSave());
}

void TestSecuritySettingDialog::ownerPasswordOfAnOfd()
{
    auto document = openCopy("ofd/helloworld.ofd", QStringLiteral("owner.ofd"));
    QVERIFY(document);
    {
        // The block destroys this dialog, so the next one has to learn the password and the
        // missing right from the document and not from these widgets.
        SecuritySettingDialog dialog(document.get(), nullptr);
        QVERIFY(!dialog.existOwnerPassword());
        dialog.initUI();
        checkBox(&dialog, QStringLiteral("权限密码"))->setChecked(true);
        field(&dialog, "permissionPasswordInput")->setText(QStringLiteral("owner"));
        radio(&dialog, QStringLiteral("添加签章"))->setChecked(false);
        button(&dialog, "applyBtn")->click();
    }
    SecuritySettingDialog dialog(document.get(), nullptr);
    QVERIFY(dialog.existOwnerPassword());
    // A permission password alone does not count as an open password.
    QVERIFY(dialog.getUserPassword().isEmpty());
    QVERIFY(!dialog.validateOwnerPassword(QStringLiteral("wrong")));
    QVERIFY(dialog.validateOwnerPassword(QStringLiteral("owner")));
    PromptAnswerer answerer({QStringLiteral("nope"), QStringLiteral("owner")});
    QVERIFY(dialog.askOwnerPassword());
    QCOMPARE(answerer.errors.size(), 1);
    // The fields are filled after the prompt was passed, so the accepted permission password
    // appears in its field.
    dialog.initUI();
    QCOMPARE(field(&dialog, "permissionPasswordInput")->text(), QStringLiteral("owner"));
    QVERIFY(!radio(&dialog, QStringLiteral("添加签章"))->isChecked());
}

void TestSecuritySettingDialog::eyeButtonShowsAndHides()
{
    auto document = openCopy("ofd/helloworld.ofd", QStringLiteral("eye.ofd"));
    QVERIFY(document);
    SecuritySettingDialog dialog(document.get(), nullptr);
    dialog.initUI();
    // The field starts disabled and its eye button is a child of it, so without this tick the
    // clicks below would do nothing.
    checkBox(&dialog, QStringLiteral("打开密码"))->setChecked(true);
    LineEdit* edit = field(&dialog, "userPasswordEdit_");
    // Keep this pointer: the button's object name changes with each click, and a second search for
    // this name would fail while the password is visible.
    auto* eye = edit->findChild<QToolButton*>(QStringLiteral("PasswordVisibilityOffBtn"));
    QVERIFY(eye);
    QVERIFY(!eye->icon().isNull());
    eye->click();
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->objectName(), QStringLiteral("PasswordVisibilityOnBtn"));
    eye->click();
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(eye->objectName(), QStringLiteral("PasswordVisibilityOffBtn"));
}

void TestSecuritySettingDialog::encryptionLevelLabel_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("label");
    QTest::newRow("ofd") << QStringLiteral("ofd/helloworld.ofd") << QStringLiteral("SM4");
}

void TestSecuritySettingDialog::encryptionLevelLabel()
{
    QFETCH(QString, fixture);
    QFETCH(QString, label);
    // The copy keeps the fixture's suffix, so "ofd/helloworld.ofd" becomes "level.ofd".
    auto document = openCopy(qPrintable(fixture), QStringLiteral("level.") + QFileInfo(fixture).suffix());
    QVERIFY(document);
    SecuritySettingDialog dialog(document.get(), nullptr);
    dialog.initUI();
    auto* level = dialog.findChild<QRadioButton*>(QStringLiteral("encryptionLevelRadio"));
    QVERIFY(level);
    QCOMPARE(level->text(), label);
    QVERIFY(level->isChecked());
}

void TestSecuritySettingDialog::pdfIsShownAsItIs_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("passwords");
    QTest::addColumn<bool>("aes256");
    // The method the file is encrypted with; none for a plain file.
    QTest::addColumn<QString>("level");
    QTest::newRow("no passwords") << QStringLiteral("pdf/minimal-document.pdf") << QString() << false << false
                                  << QString();
    QTest::newRow("open and permission passwords, RC4")
        << QStringLiteral("pdf/libreoffice-writer-password.pdf") << QStringLiteral("openpassword") << true << false
        << QStringLiteral("128位 RC4");
    // The same plain fixture as in the first row, encrypted during the test; "u" becomes its open
    // password.
    QTest::newRow("open and permission passwords, AES-256")
        << QStringLiteral("pdf/minimal-document.pdf") << QStringLiteral("u") << true << true
        << QStringLiteral("256位 AES");
}

// A PDF's passwords and rights are shown as the file has them, with nothing to type or switch
// and no "应用": nothing of them is written from here.
void TestSecuritySettingDialog::pdfIsShownAsItIs()
{
    QFETCH(QString, fixture);
    QFETCH(QString, password);
    QFETCH(bool, passwords);
    QFETCH(bool, aes256);
    QFETCH(QString, level);
    std::unique_ptr<DocumentDetail> document;
    if (aes256) {
        const QString plain = opentest::work(QStringLiteral("plain.pdf"));
        QVERIFY(opentest::copyFixture(fixture, plain));
        // Needs qpdf on the search path; execute() returns a negative number when it can't be
        // started, which fails the comparison with 0. The arguments are the user password, the
        // owner password, the key length and "--", which ends the encryption options.
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), password, QStringLiteral("o"),
                                                            QStringLiteral("256"), QStringLiteral("--"), plain,
                                                            opentest::work(QStringLiteral("aes256.pdf"))}),
                 0);
        // The same steps as in openCopy(), without the copying, since the encrypted file is
        // already in the work folder.
        m_prompts = std::make_unique<opentest::FakePrompts>();
        m_prompts->answerPassword(password);
        DocumentPrompts::setFallback(m_prompts.get());
        document = opentest::openAndWait(opentest::work(QStringLiteral("aes256.pdf")));
    } else {
        document = openCopy(qPrintable(fixture), QStringLiteral("shown.pdf"), password);
    }
    QVERIFY(document);
    // Taken before the dialog exists, as the reference for the switches and for the check after
    // closing.
    const Flags rights = document->permission()->storedPermissions();
    SecuritySettingDialog dialog(document.get(), nullptr);
    dialog.initUI();
    dialog.show();

    QVERIFY(!button(&dialog, "applyBtn"));
    QVERIFY(dialog.findChildren<QLineEdit*>().isEmpty());
    QVERIFY(dialog.findChildren<QDateTimeEdit*>().isEmpty());
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("PDF文档的密码和权限不能在此处更改。")));
    for (const QString& text : {QStringLiteral("打开密码"), QStringLiteral("权限密码")}) {
        QCheckBox* box = checkBox(&dialog, text);
        QVERIFY(box);
        QCOMPARE(box->isChecked(), passwords);
        QVERIFY(!box->isEnabled());
    }
    const QList<QPair<QString, DocumentPermission::Permission>> switches{
        {QStringLiteral("打印权限"), DocumentPermission::kPrint},  {QStringLiteral("导出权限"), DocumentPermission::kExport},
        {QStringLiteral("编辑文档"), DocumentPermission::kEdit},   {QStringLiteral("添加注释"), DocumentPermission::kAnnot},
        {QStringLiteral("添加签章"), DocumentPermission::kSignature}, {QStringLiteral("添加水印"), DocumentPermission::kWatermark}};
    for (const auto& entry : switches) {
        QRadioButton* shown = radio(&dialog, entry.first);
        QVERIFY(shown);
        QCOMPARE(shown->isChecked(), rights.testFlag(entry.second));
    }
    for (QRadioButton* shown : dialog.findChildren<QRadioButton*>())
        QVERIFY2(!shown->isEnabled(), qPrintable(shown->text()));
    auto* method = dialog.findChild<QRadioButton*>(QStringLiteral("encryptionLevelRadio"));
    // A plain file has no such button; the empty string then matches the row's empty level.
    QCOMPARE(method ? method->text() : QString(), level);
    QVERIFY(!method || method->isChecked());
    QCOMPARE(texts.contains(QStringLiteral("加密等级")), !level.isEmpty());
    // Called directly because there is no button to trigger it; for a PDF it must leave the
    // document unmodified and add no undo step.
    dialog.commit();
    QVERIFY(!document->isModified());
    QVERIFY(!document->canUndo());
    button(&dialog, "cancelBtn")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(document->permission()->storedPermissions(), rights);
}

// Written out instead of using QTEST_MAIN because the program has two roles: the test run and the
// child that freshOpen() starts.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    // This must come before qExec(), which would try to read the flag as a test option.
    if (argc == 4 && QByteArray(argv[1]) == "--open-check")
        return openCheck(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestSecuritySettingDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_securitysettingdialog.moc"
