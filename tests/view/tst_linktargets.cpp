// Which link and media targets the page view lets the desktop open.
#include "view/LinkTargetPolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Runs LinkTargetPolicy over two tables of targets, one of text taken as a web address and one of
// paths taken as media files. Qt Test calls each test slot once per row of the table built by the
// slot with the same name plus "_data". Web rows compare the exact address that comes back, while
// media rows only compare whether a path comes back. The files for the media rows are written
// afresh into a temporary folder for each row, so a new media row usually needs an entry in the
// list of files too.
class LinkTargetsTest : public QObject {
    Q_OBJECT
private slots:
    void webAddress_data();
    void webAddress();
    void mediaFile_data();
    void mediaFile();
};

void LinkTargetsTest::webAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened"); // empty: refused

    QTest::newRow("https") << "https://example.com/x?y=1" << "https://example.com/x?y=1";
    // QUrl keeps schemes in lower case, so the expected text differs from the input.
    QTest::newRow("http upper case scheme") << "HTTP://example.com" << "http://example.com";
    QTest::newRow("bare host") << "www.example.com" << "http://www.example.com";
    QTest::newRow("mail") << "mailto:a@example.com" << "mailto:a@example.com";
    QTest::newRow("blanks around") << "  https://example.com  " << "https://example.com";
    QTest::newRow("absolute path") << "/usr/bin/xterm" << "";
    QTest::newRow("file url") << "file:///tmp/run.sh" << "";
    QTest::newRow("other scheme") << "ftp://example.com/a" << "";
    QTest::newRow("script scheme") << "javascript:alert(1)" << "";
    // The third slash starts the path, which leaves the host empty; a web scheme alone is not
    // enough.
    QTest::newRow("http without host") << "http:///etc/passwd" << "";
    QTest::newRow("empty mail") << "mailto:" << "";
    QTest::newRow("empty") << "" << "";
}

void LinkTargetsTest::webAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, opened);
    const QUrl url = LinkTargetPolicy::webAddress(text);
    // A refused target comes back as an invalid QUrl and is compared as an empty string.
    QCOMPARE(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), opened);
}

void LinkTargetsTest::mediaFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("relative media") << "clips/a b.mp4" << true;
    // The temporary folder is not known yet when the rows are built, so "@" marks where
    // mediaFile() puts its path.
    QTest::newRow("absolute media") << "@/clips/a b.mp4" << true;
    QTest::newRow("file url") << "file://@/clips/a b.mp4" << true;
    // No file of this name is created: a media suffix is accepted even when the target does not
    // exist.
    QTest::newRow("missing media still plays nothing worse") << "clips/missing.avi" << true;
    QTest::newRow("pdf") << "docs/a.pdf" << true;
    QTest::newRow("png") << "docs/a.png" << true;
    QTest::newRow("docx") << "docs/a.docx" << true;
    QTest::newRow("plain text") << "docs/a.txt" << true;
    QTest::newRow("suffix in capitals") << "docs/B.PDF" << true;
    QTest::newRow("empty file") << "docs/empty.csv" << true;
    // The four clips/x.* files are not created either, so unlike the missing .avi they are refused
    // by suffix alone.
    QTest::newRow("desktop entry") << "clips/x.desktop" << false;
    QTest::newRow("shell script") << "clips/x.sh" << false;
    QTest::newRow("python") << "clips/x.py" << false;
    QTest::newRow("windows program") << "clips/x.exe" << false;
    QTest::newRow("web page") << "docs/a.html" << false;
    QTest::newRow("svg image") << "docs/a.svg" << false;
    QTest::newRow("java launch file") << "docs/a.jnlp" << false;
    // a.docm gets the same bytes as the accepted a.docx, so only the suffix separates the two
    // rows.
    QTest::newRow("macro-enabled office file") << "docs/a.docm" << false;
    QTest::newRow("flatpak reference") << "docs/a.flatpakref" << false;
    QTest::newRow("no suffix") << "docs/README" << false;
    // From here an accepted suffix is not enough: the content, the link target, the execute
    // permission or being a folder decides.
    QTest::newRow("web page named txt") << "docs/page.txt" << false;
    QTest::newRow("desktop entry named txt") << "docs/entry.txt" << false;
    QTest::newRow("program named pdf, not executable") << "docs/program.pdf" << false;
    QTest::newRow("link named pdf to a script") << "docs/link.pdf" << false;
    QTest::newRow("executable") << "clips/run.mp4" << false;
    QTest::newRow("folder") << "clips" << false;
    QTest::newRow("folder named like a document") << "docs/folder.pdf" << false;
    QTest::newRow("empty") << "" << false;
}

void LinkTargetsTest::mediaFile()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("clips")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("docs/folder.pdf")));
    // Entries with zero bytes pass their length, because a QByteArray built from a plain literal
    // ends at the first zero.
    const QList<QPair<const char*, QByteArray>> files = {
        {"clips/a b.mp4", QByteArray("\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom", 24)},
        {"clips/run.mp4", QByteArray()},
        {"docs/a.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"},
        {"docs/B.PDF", "%PDF-1.7\n"},
        {"docs/a.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"docs/a.docx", QByteArray("PK\x03\x04\x14\0\0\0\0\0", 10)},
        {"docs/a.txt", "你好，世界\n"},
        {"docs/empty.csv", QByteArray()},
        {"docs/a.html", "<!DOCTYPE html><html><body>x</body></html>"},
        {"docs/a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"docs/a.jnlp", "<?xml version=\"1.0\"?><jnlp/>"},
        {"docs/a.docm", QByteArray("PK\x03\x04\x14\0\0\0\0\0", 10)},
        {"docs/a.flatpakref", "[Flatpak Ref]\nName=x\n"},
        {"docs/README", "hello\n"},
        {"docs/page.txt", "<!DOCTYPE html><html><script>alert(1)</script></html>"},
        {"docs/entry.txt", "[Desktop Entry]\nType=Application\nExec=xterm\n"},
        {"docs/run.sh", "#!/bin/sh\necho hi\n"},
    };
    for (const auto& file : files) {
        QFile out(dir.filePath(QLatin1String(file.first)));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.second);
    }
    QFile self(QCoreApplication::applicationFilePath());
    QVERIFY(self.open(QIODevice::ReadOnly));
    QFile program(dir.filePath(QStringLiteral("docs/program.pdf")));
    QVERIFY(program.open(QIODevice::WriteOnly));
    // The start of the running test program serves as real executable content under a .pdf name.
    program.write(self.read(64 * 1024));
    // This QFile lives until the end of the test, so it is closed here to get its bytes to disk
    // before the policy looks.
    program.close();
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("docs/run.sh")), dir.filePath(QStringLiteral("docs/link.pdf"))));
    // run.mp4 is as empty as the accepted empty.csv; the execute permission is what gets it
    // refused.
    QFile::setPermissions(dir.filePath(QStringLiteral("clips/run.mp4")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    path.replace(QLatin1Char('@'), dir.path());

    const QString result = LinkTargetPolicy::mediaFile(path, dir.path());
    QCOMPARE(!result.isEmpty(), accepted);
    if (accepted)
        QVERIFY(QFileInfo(result).isAbsolute());
}

QTEST_MAIN(LinkTargetsTest)
#include "tst_linktargets.moc"
