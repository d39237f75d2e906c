/*
 * Tests the application object, and the instance marker, against real files, windows and
 * processes. The tests share the one Application that main() builds, so its id counter, window
 * list and style sheet, like the user's mimeapps.list, carry over from slot to slot. Qt Test calls
 * the slots in the order of their declaration, and the id test and the fresh-home test rely on
 * that. The tests that read or write mimeapps.list therefore delete it first and then write what
 * they need.
 */
#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/FileUtils.h"
#include "app/InstanceMarker.h"
#include "window/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPointer>
#include <QProcess>
#include <QResource>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

namespace {

// Makes missing parent folders, since QFile::open() does not, and replaces old content. A failed
// QVERIFY returns from this helper only: the failure is recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A lock file in the format QLockFile writes, naming the given process.
void writeMarker(const QString& path, qint64 pid, const QString& appName)
{
    // The two strings go into one arg() call, so a percent sign in the name cannot be taken for a
    // place marker. The host must be this machine, as a process id means nothing elsewhere.
    writeFile(path, QStringLiteral("%1\n%2\n%3\n")
                        .arg(pid)
                        .arg(appName, QSysInfo::machineHostName())
                        .toUtf8());
}

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void documentIdsCountFromOne();
    void styleSheetsAreJoinedInNameOrder();
    void themeAndFontsFromProgramResources();
    void mimeAppsListIsTheUsersOwn();
    void writeMimeAppsEntry_data();
    void writeMimeAppsEntry();
    void isDefaultApplication_data();
    void isDefaultApplication();
    void registrationNeedsNoPrivilege();
    void lastWindowClosedQuits();
    void instanceMarkerSeesOtherLiveInstances();
};

// The numbers 1 and 2 hold only while nothing has taken an id from the shared Application, so this
// slot stands first.
void ApplicationTest::documentIdsCountFromOne()
{
    auto* app = Application::instance();
    QCOMPARE(app->nextDocumentId(), 1);
    QCOMPARE(app->nextDocumentId(), 2);
}

// b.QSS is written before A.qss, yet the red rule comes first: names decide, not the time of
// creation. The upper-case suffix counts too, c.txt does not, and the sheets are joined with
// nothing between them.
void ApplicationTest::styleSheetsAreJoinedInNameOrder()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("b.QSS"), "QLabel { color: blue; }");
    writeFile(dir.filePath("A.qss"), "QWidget { color: red; }");
    writeFile(dir.filePath("c.txt"), "QPushButton { color: green; }");

    qApp->setStyleSheet(QString());
    Application::applyStyleSheet(dir.path());
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget { color: red; }QLabel { color: blue; }"));

    // A folder without style sheets leaves the present one.
    QTemporaryDir empty;
    Application::applyStyleSheet(empty.path());
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QWidget { color: red; }QLabel { color: blue; }"));

    // A missing file is skipped; the text ends at a zero byte.
    writeFile(dir.filePath("z.qss"), QByteArray("QMenu {}\0ignored", 16));
    // The file holds 8 bytes of rule, a zero and 7 more bytes, hence the explicit length 16;
    // without it QByteArray would stop at the zero itself. The loaded text replaces the earlier
    // sheet.
    Application::loadStyleSheetFiles({dir.filePath("missing.qss"), dir.filePath("z.qss")});
    QCOMPARE(qApp->styleSheet(), QStringLiteral("QMenu {}"));
    qApp->setStyleSheet(QString());
}

void ApplicationTest::themeAndFontsFromProgramResources()
{
    // This test lies beside the program, so it finds the program's own files there, whatever
    // the current folder holds.
    writeFile(QDir::current().filePath("Assets/QSS/theme.qss"), "QToolTip { color: black; }");
    const QString rcc = AppPaths::assetPath(QStringLiteral("Lexvane.rcc"));
    QCOMPARE(rcc, QCoreApplication::applicationDirPath() + "/Lexvane.rcc");
    QVERIFY(QResource::registerResource(rcc));

    Application::instance()->initialize();
    QByteArray sheets;
    const QDir qss(QCoreApplication::applicationDirPath() + "/Assets/QSS");
    const QStringList names = qss.entryList({"*.qss"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // With an empty or missing folder both sides of the comparison below would be empty and it
    // would pass for nothing.
    QVERIFY(names.size() >= 5);
    for (const QString& name : names)
        sheets += readFile(qss.filePath(name));
    QCOMPARE(qApp->styleSheet(), QString::fromUtf8(sheets));
    QCOMPARE(QApplication::font().family(), QStringLiteral("Nimbus Sans"));
    QVERIFY(QFile::exists(QStringLiteral(":/QvAppIcon.ico")));
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/Translation/qt_zh_CN.qm")));

    QResource::unregisterResource(rcc);
    qApp->setStyleSheet(QString());
}

// Asking for the path creates the applications folder. The first check needs a home where
// .local/share does not exist yet, so this slot must stay ahead of the others that ask for the
// path.
void ApplicationTest::mimeAppsListIsTheUsersOwn()
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    QVERIFY(!QDir(home).exists(".local/share"));
    QCOMPARE(Application::mimeAppsListPath(), home + "/.local/share/applications/mimeapps.list");
    QVERIFY(QDir(home).exists(".local/share/applications"));
}

// Null bytes in "before" mean no file at all. "after" is the whole file, so the lines that must
// stay are checked as well; one arg() call fills each %1 in a text.
void ApplicationTest::writeMimeAppsEntry_data()
{
    const QString d = Application::desktopFileId();
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("after");

    QTest::newRow("new file") << QByteArray() << "application/ofd" << true
                              << QString("[Default Applications]\napplication/ofd=%1;\n").arg(d);
    QTest::newRow("second type appended")
        << QString("[Default Applications]\napplication/ofd=%1;\n").arg(d).toUtf8() << "application/pdf" << true
        << QString("[Default Applications]\napplication/ofd=%1;\napplication/pdf=%1;\n").arg(d);
    QTest::newRow("other program replaced")
        << QByteArray("[Default Applications]\n  application/ofd=other.desktop;\ntext/plain=x.desktop;\n")
        << "application/ofd" << true
        << QString("[Default Applications]\napplication/ofd=%1;\ntext/plain=x.desktop;\n").arg(d);
    QTest::newRow("unregister")
        << QString("[Default Applications]\napplication/ofd=%1;\napplication/pdf=%1;\n").arg(d).toUtf8()
        << "application/ofd" << false << QString("[Default Applications]\napplication/pdf=%1;\n").arg(d);
    // There is nothing to remove, but the file is still tidied: the indentation goes, the blank
    // line stays and the last line gets the newline it lacked.
    QTest::newRow("unregister without entry")
        << QByteArray("[Default Applications]\n  text/plain=x.desktop;\n\nimage/png=y.desktop;")
        << "application/ofd" << false
        << QString("[Default Applications]\ntext/plain=x.desktop;\n\nimage/png=y.desktop;\n");
    QTest::newRow("section added")
        << QByteArray("[Added Associations]\nimage/png=y.desktop;\n") << "application/pdf" << true
        << QString("[Added Associations]\nimage/png=y.desktop;\n[Default Applications]\napplication/pdf=%1;\n").arg(d);
}

void ApplicationTest::writeMimeAppsEntry()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, mimeType);
    QFETCH(bool, on);
    QFETCH(QString, after);

    const QString path = Application::mimeAppsListPath();
    // The list outlives each row; left in place, it would give the "new file" row the result of an
    // earlier one.
    QFile::remove(path);
    if (!before.isNull())
        writeFile(path, before);
    Application::writeMimeAppsEntry(mimeType, Application::desktopFileId(), on);
    QCOMPARE(QString::fromUtf8(readFile(path)), after);
}

// An entry for application/ofd under [Default Applications] is enough, even when it names
// other.desktop. The same entry in another section, or one for PDF alone, is not.
void ApplicationTest::isDefaultApplication_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("expected");
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("another reader") << QByteArray("[Default Applications]\napplication/ofd=other.desktop;\n") << true;
    QTest::newRow("no section") << QByteArray("[Added Associations]\napplication/ofd=other.desktop;\n") << false;
    QTest::newRow("only pdf") << QByteArray("[Default Applications]\napplication/pdf=a.desktop;\n") << false;
}

void ApplicationTest::isDefaultApplication()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, expected);
    const QString path = Application::mimeAppsListPath();
    QFile::remove(path);
    if (!content.isNull())
        writeFile(path, content);
    QCOMPARE(Application::instance()->isDefaultApplication(), expected);
}

// Switching on writes the OFD and PDF entries, in that order. Switching off removes both but
// leaves the section heading, so the file ends as one line and does not vanish.
void ApplicationTest::registrationNeedsNoPrivilege()
{
    const QString path = Application::mimeAppsListPath();
    QFile::remove(path);
    auto* app = Application::instance();
    app->setDefaultApplication(true);
    QVERIFY(app->isDefaultApplication());
    const QString d = Application::desktopFileId();
    QCOMPARE(QString::fromUtf8(readFile(path)),
             QString("[Default Applications]\napplication/ofd=%1;\napplication/pdf=%1;\n").arg(d));
    app->setDefaultApplication(false);
    QVERIFY(!app->isDefaultApplication());
    QCOMPARE(QString::fromUtf8(readFile(path)), QStringLiteral("[Default Applications]\n"));
}

void ApplicationTest::lastWindowClosedQuits()
{
    auto* app = Application::instance();
    QPointer<MainWindow> first = app->createMainWindow();
    QPointer<MainWindow> second = app->createMainWindow();
    QCOMPARE(app->mainWindows().size(), 2);
    QVERIFY(first->isVisible());

    QVERIFY(first->close());
    // The window is deleted through a posted event, and no event loop is running yet to deliver
    // it, so it is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QCOMPARE(app->mainWindows(), QList<MainWindow*>{second.data()});

    // Closing the last window ends the event loop with 0.
    QTimer::singleShot(0, second, [second] { second->close(); });
    // If the close above does not end the loop, this does after 5 seconds, and 7 instead of 0
    // fails the test rather than letting it hang. The close itself waits in a timer because a quit
    // before exec() has no effect.
    QTimer::singleShot(5000, app, [] { QCoreApplication::exit(7); });
    QCOMPARE(app->exec(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());
    QVERIFY(app->mainWindows().isEmpty());
}

void ApplicationTest::instanceMarkerSeesOtherLiveInstances()
{
    QTemporaryDir dir;
    InstanceMarker marker(dir.path());
    QVERIFY(!marker.othersRunning());

    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    const QString live = dir.filePath("instance-live.lock");
    writeMarker(live, sleeper.processId(), QStringLiteral("sleep"));
    QVERIFY(marker.othersRunning());
    QVERIFY(QFile::exists(live));

    sleeper.kill();
    // Waiting also collects the ended child; until then its process id still exists and the marker
    // could pass for a live one.
    sleeper.waitForFinished(testwait::kStateTimeout);
    // The process is gone: its marker no longer counts and is cleared away.
    QVERIFY(!marker.othersRunning());
    QVERIFY(!QFile::exists(live));
}

// QTEST_MAIN would build a plain QApplication, but the tests need the program's own class. It must
// exist before the first slot and outlive the last.
int main(int argc, char* argv[])
{
    Application app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
