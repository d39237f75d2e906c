// Which link and media targets the page view lets the desktop open.
#include "view/LinkTargetPolicy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
    QTest::newRow("http upper case scheme") << "HTTP://example.com" << "http://example.com";
    QTest::newRow("bare host") << "www.example.com" << "http://www.example.com";
    QTest::newRow("mail") << "mailto:a@example.com" << "mailto:a@example.com";
    QTest::newRow("blanks around") << "  https://example.com  " << "https://example.com";
    QTest::newRow("absolute path") << "/usr/bin/xterm" << "";
    QTest::newRow("file url") << "file:///tmp/run.sh" << "";
    QTest::newRow("other scheme") << "ftp://example.com/a" << "";
    QTest::newRow("script scheme") << "javascript:alert(1)" << "";
    QTest::newRow("http without host") << "http:///etc/passwd" << "";
    QTest::newRow("empty mail") << "mailto:" << "";
    QTest::newRow("empty") << "" << "";
}

void LinkTargetsTest::webAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, opened);
    const QUrl url = LinkTargetPolicy::webAddress(text);
    QCOMPARE(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), opened);
}

void LinkTargetsTest::mediaFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("relative media") << "clips/a b.mp4" << true;
    QTest::newRow("absolute media") << "@/clips/a b.mp4" << true;
    QTest::newRow("file url") << "file://@/clips/a b.mp4" << true;
    QTest::newRow("missing media still plays nothing worse") << "clips/missing.avi" << true;
    QTest::newRow("desktop entry") << "clips/x.desktop" << false;
    QTest::newRow("shell script") << "clips/x.sh" << false;
    QTest::newRow("python") << "clips/x.py" << false;
    QTest::newRow("windows program") << "clips/x.exe" << false;
    QTest::newRow("executable") << "clips/run.mp4" << false;
    QTest::newRow("folder") << "clips" << false;
    QTest::newRow("empty") << "" << false;
}

void LinkTargetsTest::mediaFile()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("clips")));
    for (const char* name : {"clips/a b.mp4", "clips/run.mp4"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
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
