// PDF files damaged beyond what their repair mends: an encrypted file whose cut trailer took its
// /Encrypt, whose trailer's /Encrypt does not read, or whose page contents do not decode, is said
// to be damaged; its /ID array stays in what it writes. Other files, repaired or not, are not.
#include "EngineTestSupport.h"
#include "MutoolPdf.h"
#include "PdfBytes.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

class TestPdfDamaged : public FactoryTest {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // qpdf's exit code for the arguments; -1 when it does not run.
    static int qpdf(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("qpdf"), arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // The pdf encrypted by qpdf with encryption (its key length and options), the user password
    // user and the owner password "owner", its streams left unfiltered; empty when qpdf fails.
    QByteArray qpdfEncrypted(const QByteArray& pdf, const QStringList& encryption, const QString& user)
    {
        const QString plain = writeFile(QStringLiteral("plain.pdf"), pdf);
        const QString out = m_dir.filePath(QStringLiteral("encrypted.pdf"));
        const int code = qpdf(QStringList{"--allow-weak-crypto", "--stream-data=uncompress", "--encrypt", user, "owner"}
                              + encryption + QStringList{"--", plain, out});
        return code == 0 || code == 3 ? readFile(out) : QByteArray(); // 3: written with warnings
    }

    // Whether doc, not said to be damaged, writes a file that qpdf finds encrypted and whose
    // pages mutool reads with password as holding text (not asked when empty).
    bool writesEncrypted(IPDFDocument* doc, const QString& password, const QByteArray& text)
    {
        MemoryStream* out = new MemoryStream;
        PdfAutoPtr<IPDFStream> hold(out);
        const QString written = doc->SaveAsPdf(out) ? writeFile(QStringLiteral("written.pdf"), out->data()) : QString();
        return !written.isEmpty() && qpdf({QStringLiteral("--is-encrypted"), written}) == 0
            && (text.isEmpty() || mutoolpdf::text(written, password).contains(text));
    }

    // A page whose content claims to be compressed but holds bytes no decoder reads.
    static QByteArray undecodablePdf()
    {
        const QByteArray noise(200, '\x5a');
        return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                               "<< /Length 200 /Filter /FlateDecode >>\nstream\n" + noise + "\nendstream"});
    }

private slots:
    void damageIsSaidAndIdKept_data()
    {
        QTest::addColumn<QString>("method"); // mutool's encryption; empty: none
        QTest::addColumn<bool>("compress");
        QTest::addColumn<bool>("undecodable");
        QTest::addColumn<int>("cut"); // bytes lost at the end
        QTest::addColumn<bool>("damaged");
        QTest::newRow("rc4-40, cut") << "rc4-40" << false << false << 30 << true;
        QTest::newRow("rc4-128, cut") << "rc4-128" << false << false << 30 << true;
        QTest::newRow("aes-128, cut") << "aes-128" << false << false << 30 << true;
        QTest::newRow("aes-128 compressed, cut") << "aes-128" << true << false << 30 << true;
        QTest::newRow("rc4-128, intact") << "rc4-128" << false << false << 0 << false;
        QTest::newRow("rc4-128, only the end marker lost") << "rc4-128" << false << false << 6 << false;
        QTest::newRow("not encrypted, cut") << QString() << false << false << 30 << false;
        QTest::newRow("undecodable content, cut") << QString() << false << true << 30 << true;
        QTest::newRow("undecodable content, intact") << QString() << false << true << 0 << false;
    }

    void damageIsSaidAndIdKept()
    {
        QFETCH(QString, method);
        QFETCH(bool, compress);
        QFETCH(bool, undecodable);
        QFETCH(int, cut);
        QFETCH(bool, damaged);
        if (mutoolpdf::mutool().isEmpty())
            QSKIP("mutool is not installed");
        QByteArray file = undecodable ? undecodablePdf() : pdfWithLines({"Hello World", "Second page"});
        if (!method.isEmpty())
            file = mutoolpdf::encrypted(m_dir.path(), file, method, compress);
        QVERIFY(!file.isEmpty());
        const QString original = writeFile(QStringLiteral("original.pdf"), file);
        // The first half names the file for good (the key is made from it); every save renews
        // the second.
        const QByteArray id = mutoolpdf::string(original, QStringLiteral("trailer/ID/1"));
        QVERIFY(method.isEmpty() || !id.isEmpty());

        file.chop(cut);
        auto doc = open(file);
        QVERIFY(doc);
        QCOMPARE(doc->IsDamaged(), damaged);
        // Asked again, the answer holds.
        QCOMPARE(doc->IsDamaged(), damaged);

        // Written whole, the file keeps the /ID its damaged trailer still names, and reads.
        MemoryStream* out = new MemoryStream;
        PdfAutoPtr<IPDFStream> hold(out);
        QVERIFY(doc->SaveAsPdf(out));
        const QString written = writeFile(QStringLiteral("written.pdf"), out->data());
        QVERIFY(!written.isEmpty());
        if (!method.isEmpty())
            QCOMPARE(mutoolpdf::string(written, QStringLiteral("trailer/ID/1")), id);
        if (!damaged && !undecodable)
            QVERIFY(mutoolpdf::text(written).contains("Second page"));
    }

    // Encrypted files whose page contents carry no filter, cut anywhere after the encryption
    // dictionary (qpdf writes it last): a file that lost every trailer naming /Encrypt opens and
    // is damaged; one that opens undamaged still writes its encryption (qpdf's answer on what
    // it writes), so that cipher bytes never become plain content, and the first such write
    // reads as the pages did.
    void cutUnfilteredEncryptedIsDamaged_data()
    {
        QTest::addColumn<QStringList>("encryption"); // qpdf's key length and options
        QTest::addColumn<QString>("user");           // the user password
        QTest::newRow("AES-256") << QStringList{"256"} << QString();
        QTest::newRow("AES-256, user password") << QStringList{"256"} << QStringLiteral("user");
        QTest::newRow("AES-128") << QStringList{"128", "--use-aes=y"} << QString();
        QTest::newRow("RC4-128") << QStringList{"128", "--use-aes=n"} << QString();
        QTest::newRow("RC4-40") << QStringList{"40"} << QString();
    }

    void cutUnfilteredEncryptedIsDamaged()
    {
        QFETCH(QStringList, encryption);
        QFETCH(QString, user);
        if (mutoolpdf::mutool().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
            QSKIP("mutool or qpdf is not installed");
        const QByteArray file = qpdfEncrypted(pdfWithLines({"Hello World", "Second page", "Third page"}), encryption, user);
        QVERIFY(!file.isEmpty());
        QCOMPARE(qpdf({QStringLiteral("--is-encrypted"), writeFile(QStringLiteral("original.pdf"), file)}), 0);
        const int handler = file.indexOf("/Filter /Standard");
        QVERIFY(handler > 0);
        const int dictionaryEnd = file.indexOf("endobj", handler) + 6;
        QVERIFY(dictionaryEnd > handler && file.indexOf(" obj", dictionaryEnd) < 0);

        int unnamed = 0, writtenCount = 0;
        for (int end = dictionaryEnd; end <= file.size(); ++end) {
            const QByteArray cut = file.left(end);
            const QByteArray row = "cut to " + QByteArray::number(end) + " of " + QByteArray::number(file.size());
            int result = -1;
            auto doc = openBytes(m_factory.get(), cut, user.toLatin1(), &result);
            if (!cut.contains("/Encrypt")) {
                ++unnamed;
                QVERIFY2(result == IPDFDocument::OpenSuccess && doc->IsDamaged(), row.constData());
            } else if (result == IPDFDocument::OpenSuccess && !doc->IsDamaged()) {
                QVERIFY2(writesEncrypted(doc.get(), user, writtenCount++ ? QByteArray() : "Third page"), row.constData());
            }
        }
        QVERIFY(unnamed > 0);
        // Intact, the file is not damaged.
        int result = -1;
        auto doc = openBytes(m_factory.get(), file, user.toLatin1(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        QVERIFY(!doc->IsDamaged());
    }

    // The trailer's /Encrypt damaged, its dictionary left: what opens is damaged. The damage
    // replaces the first match of the pattern (%1: the dictionary's object number).
    void damagedEncryptEntryIsDamaged_data()
    {
        QTest::addColumn<QStringList>("encryption");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("damage");
        const QStringList aes256{"256"};
        const QStringList rc4{"128", "--use-aes=n"};
        const QString entry = QStringLiteral("/Encrypt %1 0 R");
        QTest::newRow("AES-256, names a missing object") << aes256 << entry << "/Encrypt 99 0 R";
        QTest::newRow("RC4-128, names a missing object") << rc4 << entry << "/Encrypt 99 0 R";
        QTest::newRow("AES-256, a number") << aes256 << entry << "/Encrypt %1";
        QTest::newRow("AES-256, null") << aes256 << entry << "/Encrypt null";
        QTest::newRow("RC4-128, null") << rc4 << entry << "/Encrypt null";
        QTest::newRow("AES-256, key renamed") << aes256 << entry << "/Encrypx %1 0 R";
        QTest::newRow("RC4-128, key renamed") << rc4 << entry << "/Encrypx %1 0 R";
        QTest::newRow("AES-256, reference broken") << aes256 << entry << "/Encrypt %1 0 Q";
        QTest::newRow("AES-256, its object does not read") << aes256 << "%1 0 obj\n<<" << "%1 0 obj\n>>";
        QTest::newRow("RC4-128, its object does not read") << rc4 << "%1 0 obj\n<<" << "%1 0 obj\n>>";
    }

    void damagedEncryptEntryIsDamaged()
    {
        QFETCH(QStringList, encryption);
        QFETCH(QString, pattern);
        QFETCH(QString, damage);
        if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
            QSKIP("qpdf is not installed");
        QByteArray file = qpdfEncrypted(pdfWithLines({"Hello World", "Second page"}), encryption, QString());
        QVERIFY(!file.isEmpty());
        const QRegularExpression entry(QStringLiteral("/Encrypt (\\d+) 0 R"));
        const QRegularExpressionMatch named = entry.match(QString::fromLatin1(file.constData(), file.size()));
        QVERIFY(named.hasMatch());
        const QString number = named.captured(1);
        const QByteArray from = QString(pattern).replace(QLatin1String("%1"), number).toLatin1();
        const int at = file.indexOf(from);
        QVERIFY(at > 0);
        file.replace(at, from.size(), QString(damage).replace(QLatin1String("%1"), number).toLatin1());

        auto doc = open(file);
        QVERIFY(doc);
        QVERIFY(doc->IsDamaged());
    }

    // Files that lost no encryption: not damaged, repaired or not.
    void undamagedFilesAreNotCalledDamaged_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("cutThrough"); // also each cut of what follows its last object
        const QByteArray pages = pdfWithLines({"Hello World", "Second page"});
        QTest::newRow("not encrypted") << pages << true;
        // A trailer key no reader knows makes the file be searched; it holds no handler.
        QByteArray strangeKey = pages;
        strangeKey.replace("/Root 1 0 R >>", "/Root 1 0 R /Encrypx 1 >>");
        QTest::newRow("not encrypted, a strange trailer key") << strangeKey << false;
        QByteArray nullEncrypt = pages;
        nullEncrypt.replace("/Root 1 0 R >>", "/Root 1 0 R /Encrypt null >>");
        QTest::newRow("not encrypted, a null /Encrypt") << nullEncrypt << false;
        // A signature's dictionary has a /Filter of its own; an attached encrypted file holds
        // a handler's dictionary within its stream's data.
        QTest::newRow("a signature dictionary")
            << pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                               "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2 3] "
                               "/Contents <00> >>"})
            << true;
        const QByteArray attached = "%PDF-1.7\n8 0 obj\n<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>\nendobj\n";
        QTest::newRow("an attached encrypted file")
            << pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.pdf) 4 0 R] >> >> >>",
                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                               "<< /Type /Filespec /F (a.pdf) /EF << /F 5 0 R >> >>",
                               "<< /Type /EmbeddedFile /Length " + QByteArray::number(attached.size()) + " >>\nstream\n"
                                   + attached + "\nendstream"})
            << true;
    }

    void undamagedFilesAreNotCalledDamaged()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, cutThrough);
        const int lastObject = file.lastIndexOf("endobj") + 6;
        for (int end = cutThrough ? lastObject : file.size(); end <= file.size(); ++end) {
            auto doc = open(file.left(end));
            QVERIFY2(doc && !doc->IsDamaged(), QByteArray("cut to " + QByteArray::number(end)).constData());
        }
    }

    // The files another program wrote, and one MuPDF decrypted, keeping the dictionary of its
    // handler where no trailer names it.
    void writtenFilesAreNotCalledDamaged()
    {
        QStringList paths;
        for (const QFileInfo& info : QDir(fixture(QStringLiteral("pdf"))).entryInfoList({"*.pdf"}, QDir::Files))
            paths << info.filePath();
        QVERIFY(!paths.isEmpty());
        if (!mutoolpdf::mutool().isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) {
            const QByteArray encrypted = qpdfEncrypted(pdfWithLines({"Hello World"}), {"128", "--use-aes=n"}, QString());
            const QString decrypted = m_dir.filePath(QStringLiteral("decrypted.pdf"));
            QVERIFY(mutoolpdf::run({QStringLiteral("clean"), QStringLiteral("-D"),
                                    writeFile(QStringLiteral("encrypted.pdf"), encrypted), decrypted}));
            QVERIFY(readFile(decrypted).contains("/Standard"));
            paths << decrypted;
        }
        int opened = 0;
        for (const QString& path : paths) {
            auto doc = open(readFile(path));
            if (!doc)
                continue; // one asks for a password
            ++opened;
            QVERIFY2(!doc->IsDamaged(), qPrintable(path));
        }
        QVERIFY(opened >= paths.size() - 1);
    }
};

QTEST_GUILESS_MAIN(TestPdfDamaged)
#include "tst_pdf_damaged.moc"
