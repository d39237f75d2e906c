// A PDF damaged beyond what its repair mends (an encrypted file whose cut trailer took its
// /Encrypt) is said to be damaged when it opens, and no way of saving writes over it: the user
// is told, and a new file keeps the /ID the damaged file names, if any. Other repaired files
// save as before.
#include "WindowTestSupport.h"
#include "MutoolPdf.h"
#include "PdfBytes.h"

#include "app/Application.h"
#include "document/DocumentSession.h"
#include "document/SaveTargetChooser.h"
#include "window/MainWindow.h"

#include <QProcess>
#include <QtTest>

using namespace windowtest;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool anyContains(const QStringList& texts, const QString& part)
{
    for (const QString& text : texts)
        if (text.contains(part))
            return true;
    return false;
}

} // namespace

class DamagedPdfTest : public QObject {
    Q_OBJECT

    WorkerThread m_worker;
    MainWindow* m_window = nullptr;
    QStringList m_targets; // answers of the save-file dialog, in order; none left: cancelled

    // The file encrypted by mutool (empty method: not encrypted) with its last 30 bytes lost;
    // *id gets the first half of the intact file's /ID. A method "qpdf " and qpdf's key length
    // and options: encrypted by qpdf, its streams unfiltered, all after its last object lost
    // (the trailer with /Encrypt and /ID; *id empty).
    QString damagedFile(const QString& name, const QString& method, QByteArray* id)
    {
        QByteArray bytes = pdfWithLines({"Hello World", "Second page"});
        const QString path = QDir::current().absoluteFilePath(name);
        if (method.startsWith(QLatin1String("qpdf "))) {
            const QString plain = QDir::current().absoluteFilePath(QStringLiteral("plain.pdf"));
            if (!writeBytes(plain, bytes))
                return QString();
            QProcess qpdf;
            qpdf.start(QStringLiteral("qpdf"), QStringList{"--allow-weak-crypto", "--stream-data=uncompress", "--encrypt", "", "owner"}
                                                   + method.mid(5).split(' ') + QStringList{"--", plain, path});
            if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0)
                return QString();
            bytes = fileBytes(path);
            id->clear();
            return writeBytes(path, bytes.left(bytes.lastIndexOf("endobj") + 7)) ? path : QString();
        }
        if (!method.isEmpty())
            bytes = mutoolpdf::encrypted(QDir::currentPath(), bytes, method, false);
        if (bytes.isEmpty() || !writeBytes(path, bytes))
            return QString();
        *id = mutoolpdf::string(path, QStringLiteral("trailer/ID/1"));
        bytes.chop(30);
        return writeBytes(path, bytes) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        if (mutoolpdf::mutool().isEmpty())
            QSKIP("mutool is not installed");
        m_worker.start();
        m_window = new MainWindow(nullptr);
        m_window->show();
        SaveTargetChooser::setAsker([this](const QString&, const QString&, const QString&, QString*) {
            return m_targets.isEmpty() ? QString() : m_targets.takeFirst();
        });
    }

    void cleanupTestCase()
    {
        SaveTargetChooser::setAsker({});
        BoxAnswerer answerer({QStringLiteral("reject"), QStringLiteral("reject"), QStringLiteral("reject")});
        delete m_window;
        m_worker.stop();
    }

    void damagedFileIsNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("way"); // how the save in place is asked for
        QTest::newRow("RC4-40, Ctrl+S") << "rc4-40" << "save";
        QTest::newRow("RC4-128, Ctrl+S") << "rc4-128" << "save";
        QTest::newRow("AES-128, Ctrl+S") << "aes-128" << "save";
        QTest::newRow("AES-128, blocking save") << "aes-128" << "saveAndWait";
        QTest::newRow("AES-128, close question 是") << "aes-128" << "close";
        QTest::newRow("AES-128, signing's save") << "aes-128" << "signing";
        QTest::newRow("AES-256 unfiltered, trailer lost, Ctrl+S") << "qpdf 256" << "save";
        QTest::newRow("RC4-128 unfiltered, trailer lost, Ctrl+S") << "qpdf 128 --use-aes=n" << "save";
    }

    void damagedFileIsNeverWrittenOver()
    {
        QFETCH(QString, method);
        QFETCH(QString, way);
        QByteArray id;
        const QString path = damagedFile(QStringLiteral("damaged.pdf"), method, &id);
        QVERIFY(!path.isEmpty());
        const bool trailerLost = method.startsWith(QLatin1String("qpdf "));
        QVERIFY(trailerLost ? !fileBytes(path).contains("trailer") : !id.isEmpty());
        const QByteArray original = fileBytes(path);
        const QString damaged = DocumentSession::damagedSaveMessage();

        QPointer<DocumentDetail> document;
        {
            BoxAnswerer opening;
            const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
            QCOMPARE(documents.size(), 1);
            document = documents.first();
            QTRY_VERIFY(anyContains(opening.tips(), QStringLiteral("文件已损坏")));
            QVERIFY(anyContains(opening.tips(), path));
        }
        modify(document);

        // Asked to save in place: the user is told, and offered another file (cancelled here).
        {
            BoxAnswerer answerer({QStringLiteral("accept")});
            if (way == QLatin1String("save")) {
                m_window->save();
            } else if (way == QLatin1String("saveAndWait")) {
                QVERIFY(!m_window->saveAndWait());
            } else if (way == QLatin1String("close")) {
                QVERIFY(!m_window->confirmCloseDocument(document));
                QCOMPARE(answerer.prompts().size(), 1);
            } else {
                QString failure;
                QVERIFY(!document->saveOriginOFD(&failure));
                QCOMPARE(failure, damaged);
            }
            if (way != QLatin1String("signing"))
                QTRY_VERIFY(anyContains(answerer.tips(), damaged));
        }
        QVERIFY(document);
        QVERIFY(document->needsSave());
        QCOMPARE(fileBytes(path), original);

        // The file chosen is the damaged one itself: refused.
        {
            BoxAnswerer answerer;
            m_targets = QStringList{path, path};
            m_window->save();
            QTRY_VERIFY(anyContains(answerer.tips(), damaged));
            m_targets.clear();
        }
        QCOMPARE(fileBytes(path), original);
        QVERIFY(document->needsSave());

        // Save as a new file: written, with the damaged file's /ID, which is left as it was.
        const QString copy = QDir::current().absoluteFilePath(QStringLiteral("copy.pdf"));
        QFile::remove(copy);
        {
            BoxAnswerer answerer;
            QSignalSpy savedAs(document.data(), &DocumentDetail::savedAsNotify);
            m_targets = QStringList{copy};
            m_window->saveAs();
            QTRY_COMPARE_WITH_TIMEOUT(savedAs.count(), 1, testwait::kStateTimeout);
        }
        QCOMPARE(fileBytes(path), original);
        if (!trailerLost)
            QCOMPARE(mutoolpdf::string(copy, QStringLiteral("trailer/ID/1")), id);
        QVERIFY(document);
        QCOMPARE(QFileInfo(document->filePath()).canonicalFilePath(), QFileInfo(copy).canonicalFilePath());

        BoxAnswerer discard({QStringLiteral("reject")});
        QVERIFY(m_window->confirmCloseDocument(document));
        QVERIFY(m_window->removeDocument(document));
    }

    // A repaired file that lost nothing opens without a word and saves in place.
    void repairedFileSavesInPlace()
    {
        QByteArray id;
        const QString path = damagedFile(QStringLiteral("repaired.pdf"), QString(), &id);
        QVERIFY(!path.isEmpty());
        const QByteArray original = fileBytes(path);
        BoxAnswerer answerer;
        const QList<DocumentDetail*> documents = openAndWait(m_window, {path});
        QCOMPARE(documents.size(), 1);
        QPointer<DocumentDetail> document = documents.first();
        modify(document);
        QVERIFY(m_window->saveAndWait());
        QVERIFY(fileBytes(path) != original);
        QVERIFY(mutoolpdf::text(path).contains("Second page"));
        QVERIFY(answerer.tips().isEmpty());
        QVERIFY(m_window->confirmCloseDocument(document));
        QVERIFY(m_window->removeDocument(document));
    }
};

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    DamagedPdfTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_damagedpdf.moc"
