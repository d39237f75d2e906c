// PDF files damaged beyond what their repair mends: an encrypted file whose cut trailer took its
// /Encrypt, or page contents that do not decode, are said to be damaged; their /ID array stays
// in what they write. Other repaired files are not.
#include "EngineTestSupport.h"
#include "MutoolPdf.h"
#include "PdfBytes.h"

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
        const QByteArray id = mutoolpdf::show(original, QStringLiteral("trailer/ID/1"));
        QVERIFY(method.isEmpty() || id.startsWith('<'));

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
            QCOMPARE(mutoolpdf::show(written, QStringLiteral("trailer/ID/1")), id);
        if (!damaged && !undecodable)
            QVERIFY(mutoolpdf::text(written).contains("Second page"));
    }
};

QTEST_GUILESS_MAIN(TestPdfDamaged)
#include "tst_pdf_damaged.moc"
