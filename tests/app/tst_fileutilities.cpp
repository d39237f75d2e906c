/*
 * Exercises the file helpers: size texts, path names, copies, checksums, dropped files, the run
 * timer and the private temporary folder. Relative names of test files land in the current folder,
 * which has to be writable. Three slots share one fixed path under the temporary folder and fill
 * it in turn with a proper folder, a link and a folder of another owner; the last of these can
 * leave that folder behind, so it stays after the other two.
 */
#include "app/AppPaths.h"
#include "app/FileUtils.h"
#include "app/RunMeasure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <cmath>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A Qt message handler is a plain function and cannot capture anything, so the messages are
// collected in a global.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat() does not follow links, so a link in the folder's place is reported as a link. The fields
// start at zero, and a missing path therefore does not pass for a folder.
struct stat statOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The temporary folder is shared by all users; the user id in the name keeps their folders apart.
QString expectedPrivateDir()
{
    return QStringLiteral("%1/lexvane-%2")
        .arg(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
        .arg(::geteuid());
}

} // namespace

class FileUtilitiesTest : public QObject {
    Q_OBJECT

private slots:
    void formatFileSize_data();
    void formatFileSize();
    void pathNames_data();
    void pathNames();
    void foldersAndCopies();
    void copiesFileData_data();
    void copiesFileData();
    void privateCopy();
    void md5();
    void drops();
    void runMeasure();
    void privateTemporaryFolders();
    void plantedLinkIsRefused();
    void foreignFolderIsRefused();
    void userConfigurationFiles();
};

void FileUtilitiesTest::formatFileSize_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "0 B";
    QTest::newRow("1000") << 1000.0 << "1000 B";
    QTest::newRow("1023") << 1023.0 << "1023 B";
    QTest::newRow("1024") << 1024.0 << "1 KB";
    QTest::newRow("1025") << 1025.0 << "1.00 KB";
    QTest::newRow("1536") << 1536.0 << "1.50 KB";
    // The decimals are cut, not rounded: 2047 / 1024 is 1.999, which gives 1.99.
    QTest::newRow("2047") << 2047.0 << "1.99 KB";
    QTest::newRow("1 MB") << 1048576.0 << "1 MB";
    QTest::newRow("1.5 MB") << 1572864.0 << "1.50 MB";
    QTest::newRow("1 MB and 1 KB") << 1049600.0 << "1.00 MB";
    // Only the last division decides about decimals. 1049600 bytes are 1025 KB, which 1024 does
    // not divide, hence "1.00 MB" above. Here the odd byte is lost on the way to 1024 KB, which is
    // exactly 1 MB.
    QTest::newRow("1 MB and 1 byte") << 1048577.0 << "1 MB";
    QTest::newRow("stops at PB") << std::pow(1024.0, 6) << "1024 PB";
    // PB is the largest unit, so the number in front may grow; two million has seven digits and
    // appears in exponent form.
    QTest::newRow("exponent form") << 2e6 * std::pow(1024.0, 5) << "2e+06 PB";
}

void FileUtilitiesTest::formatFileSize()
{
    QFETCH(double, bytes);
    QFETCH(QString, text);
    QCOMPARE(::formatFileSize(bytes), text);
}

// The base name ends at the first dot, so report.final.pdf gives "report". The parent is the
// folder's name alone, not its path.
void FileUtilitiesTest::pathNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("parent");
    QTest::newRow("several dots") << "/x/report.final.pdf" << "report.final.pdf" << "report" << "x";
    QTest::newRow("no suffix") << "/a/b/README" << "README" << "README" << "b";
}

void FileUtilitiesTest::pathNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, baseName);
    QFETCH(QString, parent);
    QCOMPARE(fileName(path), name);
    QCOMPARE(fileBaseName(path), baseName);
    QCOMPARE(parentDirName(path), parent);
    QCOMPARE(joinPath("a/b", "c.pdf"), QString("a/b/c.pdf"));
    QCOMPARE(joinPath("a/b/", "c.pdf"), QString("a/b//c.pdf"));
}

namespace {

// Larger than one read buffer, and not a multiple of it.
QByteArray patternBytes()
{
    QByteArray bytes(200 * 1024 + 17, Qt::Uninitialized);
    // i * 131 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern as it goes on,
    // so a block copied twice or to the wrong place shows up.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

} // namespace

void FileUtilitiesTest::copiesFileData_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("throughPipe");
    // The row names describe the target. The source has the same 204817 bytes in each row.
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("after written bytes") << QByteArray("head") << false;
    QTest::newRow("into a pipe") << QByteArray() << true;
}

// Whole content from the source's start, at the target's offset, whatever the target is.
void FileUtilitiesTest::copiesFileData()
{
    QFETCH(QByteArray, prefix);
    QFETCH(bool, throughPipe);
    const QByteArray bytes = patternBytes();
    writeFile("data.bin", bytes);
    const int from = ::open("data.bin", O_RDONLY | O_CLOEXEC);
    QVERIFY(from >= 0);
    ::lseek(from, 100, SEEK_SET); // the source's own offset does not matter

    QByteArray copied;
    if (throughPipe) {
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        // copyFileData() fills the pipe before this same thread starts to read, so the pipe must
        // hold all 204817 bytes. With the usual 65536 the write would block for good; 1 << 20 is
        // 1048576.
        QVERIFY(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= 0);
        QVERIFY(copyFileData(from, ends[1]));
        ::close(ends[1]);
        char buffer[4096];
        // read() returns 0 only because the write end was closed just before; with it open the
        // loop would never end.
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) > 0;)
            copied.append(buffer, int(n));
        ::close(ends[0]);
    } else {
        const int to = ::open("copy.bin", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QVERIFY(to >= 0);
        QCOMPARE(::write(to, prefix.constData(), size_t(prefix.size())), ssize_t(prefix.size()));
        QVERIFY(copyFileData(from, to));
        // The offset must end behind the copied data, at 4 + 204817 = 204821 after "head", so that
        // a caller can go on writing.
        QCOMPARE(::lseek(to, 0, SEEK_CUR), off_t(prefix.size() + bytes.size()));
        ::close(to);
        copied = readFile("copy.bin");
    }
    ::close(from);
    QCOMPARE(copied.size(), prefix.size() + bytes.size());
    QVERIFY(copied == prefix + bytes);
}

// A private copy is the user's alone whatever the source's mode, never replaces a file, and
// leaves nothing when the source cannot be read.
void FileUtilitiesTest::privateCopy()
{
    const QByteArray bytes = patternBytes();
    writeFile("shared.bin", bytes);
    // 0444 lets others read and keeps the owner from writing, so a copy that took over the
    // source's mode would fail the comparison with 0600.
    QVERIFY(::chmod("shared.bin", 0444) == 0);
    QVERIFY(copyPrivateFile("shared.bin", "private/copy.bin"));
    QVERIFY(readFile("private/copy.bin") == bytes);
    struct stat st;
    QVERIFY(::stat("private/copy.bin", &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);

    writeFile("kept.bin", "kept");
    QVERIFY(!copyPrivateFile("shared.bin", "kept.bin"));
    QCOMPARE(readFile("kept.bin"), QByteArray("kept"));

    QVERIFY(!copyPrivateFile("missing.bin", "private/none.bin"));
    QVERIFY(!QFileInfo::exists("private/none.bin"));
}

void FileUtilitiesTest::foldersAndCopies()
{
    QVERIFY(QDir().mkpath("existing"));
    writeFile("existing/keep.txt", "keep");
    QVERIFY(makeDir(QDir::current().absoluteFilePath("existing")));
    QCOMPARE(readFile("existing/keep.txt"), QByteArray("keep"));

    // A relative folder names a place of the program layout in the user's folders: neither the
    // current folder nor the program folder gets it.
    const QString relative = QStringLiteral("Settings/lexvane-makedir/inner");
    QVERIFY(makeDir(relative));
    QVERIFY(QFileInfo(AppPaths::configDir() + "/" + relative).isDir());
    QVERIFY(!QDir::current().exists(QStringLiteral("Settings")));
    QVERIFY(!QDir(applicationDir()).exists(QStringLiteral("Settings")));
    QVERIFY(makeDir(relative));

    writeFile("source.txt", "source");
    writeFile("target.txt", "target");
    QVERIFY(!copyFile("source.txt", "target.txt"));
    QCOMPARE(readFile("target.txt"), QByteArray("target"));
    QCOMPARE(readFile("source.txt"), QByteArray("source"));
    QVERIFY(copyFile("source.txt", "deep/er/copy.txt"));
    QCOMPARE(readFile("deep/er/copy.txt"), QByteArray("source"));

    QVERIFY(createFile("made/empty.txt"));
    QVERIFY(fileExists("made/empty.txt"));
    // createFile() accepts an existing file and empties it, whereas copyFile() refuses one.
    QVERIFY(createFile("target.txt"));
    QCOMPARE(QFileInfo("target.txt").size(), 0);

    QVERIFY(removeFile("target.txt"));
    // A file that is already gone is a failure for removeFile(), but a missing folder is a success
    // for removeDir().
    QVERIFY(!removeFile("target.txt"));
    QVERIFY(removeDir("deep"));
    QVERIFY(!fileExists("deep"));
    QVERIFY(removeDir("never-there"));
}

void FileUtilitiesTest::md5()
{
    writeFile("empty.bin", QByteArray());
    // The checksum of no bytes is still 16 bytes long, so the empty result for a missing file
    // cannot be mistaken for that of an empty one.
    QCOMPARE(fileMd5("empty.bin").toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));

    QByteArray content;
    for (int i = 0; i < 10000; ++i)
        content.append(char(i * 7));
    writeFile("content.bin", content);
    QCOMPARE(fileMd5("content.bin"), QCryptographicHash::hash(content, QCryptographicHash::Md5));

    QTest::ignoreMessage(QtDebugMsg, "file open error.");
    QVERIFY(fileMd5("missing.bin").isEmpty());
}

void FileUtilitiesTest::drops()
{
    const QStringList suffixes{".pdf", ".ofd"};
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/d/a.PDF"), QUrl::fromLocalFile("/d/b.txt"),
                   QUrl::fromLocalFile("/d/c.ofd")});
    QStringList seen;
    const auto collect = [&seen](const QString& path) { seen.append(path); };

    // Suffixes match without regard to case, and the path is passed on as spelled. Both calls skip
    // b.txt, but forOneLocalFile() stops after its first match.
    QVERIFY(forEachLocalFile(&files, collect, suffixes));
    QCOMPARE(seen, QStringList({"/d/a.PDF", "/d/c.ofd"}));
    seen.clear();
    QVERIFY(forOneLocalFile(&files, collect, suffixes));
    QCOMPARE(seen, QStringList({"/d/a.PDF"}));
    seen.clear();

    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.pdf")});
    QMimeData text;
    text.setText("/d/a.pdf");
    QVERIFY(!forEachLocalFile(&web, collect, suffixes));
    QVERIFY(!forOneLocalFile(&text, collect, suffixes));
    QVERIFY(!forEachLocalFile(nullptr, collect, suffixes));
    QVERIFY(seen.isEmpty());
}

void FileUtilitiesTest::runMeasure()
{
    g_messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    {
        // A callback that returns true has dealt with the time itself, and no message follows; one
        // that returns false, as below, lets the message through. RunMeasure reports when it is
        // destroyed, hence a block for each object.
        RunMeasure skipped("render", 10, "Thumbnail Render: 3", [](qint64) { return true; });
    }
    QList<qint64> seen;
    {
        RunMeasure measured("openShadowFileStreamWithinPassword", 926, "Open Document",
                            [&seen](qint64 ms) { seen.append(ms); return false; });
    }
    {
        RunMeasure plain("operator()", 3);
        plain.mark(7);
    }
    qInstallMessageHandler(previous);

    QCOMPARE(seen.size(), 1);
    QCOMPARE(g_messages.size(), 3);
    // In [926--1] the first dash separates and -1 is the end when no mark was set. mark(7) reports
    // [3-7] and starts a new stretch, which the end of the block reports as [7--1].
    QVERIFY2(QRegularExpression(R"(^"Open Document, RunMeasure = openShadowFileStreamWithinPassword\[926--1\]: \d+ms"$)")
                 .match(g_messages.at(0)).hasMatch(), qPrintable(g_messages.at(0)));
    QVERIFY2(QRegularExpression(R"(^"RunMeasure = operator\(\)\[3-7\]: \d+ms"$)").match(g_messages.at(1)).hasMatch(),
             qPrintable(g_messages.at(1)));
    QVERIFY2(QRegularExpression(R"(^"RunMeasure = operator\(\)\[7--1\]: \d+ms"$)").match(g_messages.at(2)).hasMatch(),
             qPrintable(g_messages.at(2)));
}

void FileUtilitiesTest::privateTemporaryFolders()
{
    const QString privateDir = expectedPrivateDir();
    const QString attachment = attachmentTempDir("x.pdf");
    QCOMPARE(attachment, privateDir + "/Quorvel_Lexvane/AttachmentTempDir/x.pdf");
    QVERIFY(QFileInfo(newCreateTempDir(QString())).isDir());
    QVERIFY(newCreateTempDir(QString()).endsWith("/Quorvel_Lexvane/NewCreateTempDir/"));
    QVERIFY(!fileExists(tempLocationPath("Quorvel_Lexvane")));

    struct stat st = statOf(privateDir);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(int(st.st_mode & 07777), 0700);

    // A private folder left too open is tightened.
    QCOMPARE(::chmod(QFile::encodeName(privateDir).constData(), 0755), 0);
    // Called for its effect alone: each request for a path looks at the private folder again and
    // brings 0755 back to 0700.
    attachmentTempDir(QString());
    QCOMPARE(int(statOf(privateDir).st_mode & 07777), 0700);

    writeFile(attachment, "attachment");
    removeTempDirs();
    QVERIFY(!fileExists(attachment));
    QVERIFY(!fileExists(privateDir + "/Quorvel_Lexvane/NewCreateTempDir"));
}

void FileUtilitiesTest::plantedLinkIsRefused()
{
    const QString privateDir = expectedPrivateDir();
    QVERIFY(removeDir(privateDir));
    const QString trap = QDir::current().absoluteFilePath("trap");
    QVERIFY(QDir().mkpath(trap));
    // The link stands where the private folder belongs. Following it would put the files into
    // "trap"; instead a warning is given, another folder is used and "trap" stays empty.
    QVERIFY(QFile::link(trap, privateDir));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing temporary folder"));
    const QString folder = newCreateTempDir(QString());
    QVERIFY(!folder.isEmpty());
    QVERIFY(!folder.startsWith(privateDir + "/"));
    QVERIFY(QDir(trap).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Cuts off the program's own part of the path to reach the replacement folder, which must meet
    // the same demands as the usual one.
    const QString root = folder.left(folder.indexOf("/Quorvel_Lexvane/"));
    struct stat st = statOf(root);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(int(st.st_mode & 07777), 0700);
    // remove() deletes the link and not the folder behind it; the next slot needs a real folder at
    // this path.
    QVERIFY(QFile::remove(privateDir));
}

void FileUtilitiesTest::foreignFolderIsRefused()
{
    const QString privateDir = expectedPrivateDir();
    removeDir(privateDir);
    QVERIFY(QDir().mkpath(privateDir));
    if (::chown(QFile::encodeName(privateDir).constData(), 65534, 65534) != 0)
        QSKIP("changing a folder's owner needs root");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing temporary folder"));
    const QString file = attachmentTempDir("doc.ofd");
    QVERIFY(!file.isEmpty());
    QVERIFY(!file.startsWith(privateDir + "/"));
    // Root can write into a folder it does not own, so finding it empty shows that the owner was
    // checked, not that writing failed.
    QVERIFY(QDir(privateDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void FileUtilitiesTest::userConfigurationFiles()
{
    const QString path = userConfigPath("preference.json");
    const QString folder = QDir::homePath() + "/.config/lexvane";
    QCOMPARE(path, folder + "/preference.json");
    QVERIFY(path.startsWith(QDir::homePath() + "/"));
    QVERIFY(QFileInfo(folder).isDir());
}

QTEST_GUILESS_MAIN(FileUtilitiesTest)
#include "tst_fileutilities.moc"
