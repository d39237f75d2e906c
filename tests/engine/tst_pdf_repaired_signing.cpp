// Signing PDF files that open only repaired: such a file is written whole, so the signatures it
// holds that verify are named before signing; and the seal made verifies where the file names
// objects it does not hold (taken by the damage, or never there).
#include "OfdSigningSupport.h"
#include "PdfBytes.h"
#include "PdfRevisionSupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

class TestPdfRepairedSigning : public FactoryTest {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_store;
    testseals::TestSeal m_seal;

    bool ready()
    {
        if (!m_store.isEmpty())
            return m_seal.ok();
        m_store = m_dir.filePath("Seals");
        m_seal = testseals::makeSeal(m_store, m_dir.filePath("work"), "seal1", "pw");
        if (!m_seal.ok())
            qWarning("%s", qPrintable(m_seal.error));
        return m_seal.ok();
    }

    PdfAutoPtr<IOFDSignatureService> serviceOf(IPDFDocument* doc)
    {
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> store(new WideText(m_store));
        service->Initialize(store.get());
        return service;
    }

    // Signs page 0 at (left, 400) with the store's seal; false with the engine's text.
    bool sign(IOFDSignatureService* service, float left, QString* why)
    {
        service->SetSealPassword(bytes("seal1").get(), bytes("pw").get());
        const float rect[4] = {left, left + 100, 400, 500};
        const bool ok = service->Sign(0, rect, bytes("seal1").get());
        if (!ok)
            *why = toQString(service->GetSignError(bytes("seal1").get()));
        return ok;
    }

    // The file signed at (left, 400) and saved; empty when that failed.
    QByteArray signedFile(const QByteArray& pdf, float left)
    {
        auto doc = open(pdf);
        QString why;
        if (!doc || !sign(serviceOf(doc.get()).get(), left, &why)) {
            qWarning("not signed: %s", qPrintable(why));
            return QByteArray();
        }
        return saved(doc.get());
    }

    // A file whose first revision's startxref misses its table, sealed by an update made as the
    // seal's holder would sign elsewhere: it opens repaired, its seal (signature 1) holds.
    QByteArray sealedOverDamage()
    {
        QByteArray damaged = pdfWithLines({"signed page"});
        const int at = damaged.lastIndexOf("startxref\n") + 10;
        const int end = damaged.indexOf('\n', at);
        damaged.replace(at, end - at, QByteArray::number(damaged.mid(at, end - at).toInt() + 7));
        const QString work = m_dir.filePath("work");
        testseals::Identity holder;
        holder.plainKey = m_seal.plainKey;
        QByteArray pem = testseals::readAll(m_seal.certificate);
        if (!testseals::openssl({"x509", "-outform", "DER"}, pem, &holder.certificate).isEmpty())
            return QByteArray();
        const QByteArray seal = testseals::readAll(m_seal.folder + "/seal.esl");
        const int field = pdfrevisions::nextObject(damaged), value = field + 1;
        return pdfrevisions::withSignedRevision(
            damaged,
            {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + QByteArray::number(field) +
                     " 0 R] /SigFlags 3 >> >>"},
             {field, "<< /FT /Sig /T (Seal1) /KstSignId 1 /KstSeal <" + seal.toHex() + "> /V " +
                         QByteArray::number(value) + " 0 R >>"},
             {value, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " +
                         pdfrevisions::signatureSlots() + " >>"}},
            holder, work);
    }

    // The verdict of each signature of the file by its number, empty when it verifies.
    QMap<int, QString> verdicts(const QByteArray& pdf)
    {
        QMap<int, QString> out;
        auto doc = open(pdf);
        auto service = doc ? serviceOf(doc.get()) : PdfAutoPtr<IOFDSignatureService>();
        for (int id = 1; service && id <= 8; ++id) {
            const bool ok = service->Verify(false, id);
            const QString why = toQString(service->GetVerifyError(id));
            if (!ok && why.endsWith(QStringLiteral("不存在")))
                break;
            out[id] = ok ? QString() : why;
        }
        return out;
    }

    // The file as qpdf writes it in object streams, encrypted with an empty user password;
    // empty when qpdf fails.
    QByteArray encrypted(const QByteArray& pdf, const QStringList& encryption)
    {
        const QString in = m_dir.filePath("plain.pdf"), out = m_dir.filePath("encrypted.pdf");
        if (!testseals::writeAll(in, pdf))
            return QByteArray();
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), QStringList{"--allow-weak-crypto", "--object-streams=generate", "--encrypt",
                                                       "", "owner"} +
                                               encryption + QStringList{"--", in, out});
        if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) {
            qWarning("qpdf: %s", qpdf.readAllStandardError().constData());
            return QByteArray();
        }
        return testseals::readAll(out);
    }

private slots:
    // A signed file, intact or damaged after the signed bytes (bytes appended past the end that
    // hide where its cross-reference is, its last bytes lost): intact, another seal is an update
    // after the signed bytes; damaged, it is repaired and written whole. The signatures named
    // beforehand are exactly those that held and fail afterwards, and the new seal holds. Bytes
    // appended after a signature that the file's cross-references do not read keep it from
    // holding even beforehand: what they hold was never read as a revision.
    void signaturesAWholeWriteBreaksAreNamed_data()
    {
        QTest::addColumn<int>("signatures"); // signed that often beforehand
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("asks");      // a signature is named
        QTest::newRow("signed twice, intact") << 2 << QString() << false;
        QTest::newRow("signed once, bytes appended") << 1 << "appended" << false;
        QTest::newRow("signed twice, bytes appended") << 2 << "appended" << false;
        QTest::newRow("signed twice, last 25 bytes lost") << 2 << "cut" << false;
        QTest::newRow("sealed over a damaged first revision") << 1 << "sealed over damage" << true;
    }

    void signaturesAWholeWriteBreaksAreNamed()
    {
        QFETCH(int, signatures);
        QFETCH(QString, damage);
        QFETCH(bool, asks);
        QVERIFY(ready());
        QByteArray file = pdfWithLines({"signed page"});
        for (int i = 0; i < signatures && damage != "sealed over damage"; ++i)
            file = signedFile(file, 100 + 150 * i);
        if (damage == "sealed over damage")
            file = sealedOverDamage();
        QVERIFY(!file.isEmpty());
        if (damage == "appended")
            file += "\n" + QByteArray(2000, 'x');
        else if (damage == "cut")
            file.chop(25);
        const QMap<int, QString> before = verdicts(file);
        QCOMPARE(before.size(), signatures);
        if (damage == "appended")
            for (auto it = before.begin(); it != before.end(); ++it)
                QCOMPARE(it.value(), QStringLiteral("签名 %1：签章后的修订无法读取，文档在签章后可能被修改").arg(it.key()));

        auto doc = open(file);
        QVERIFY(doc);
        auto service = serviceOf(doc.get());
        const QString named = toQString(service->GetSignaturesBrokenBySigning());
        QCOMPARE(!named.isEmpty(), asks);
        QString why;
        QVERIFY2(sign(service.get(), 400, &why), qPrintable(why));
        const QMap<int, QString> after = verdicts(saved(doc.get()));
        QStringList failing;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (it.value().isEmpty() && !after.value(it.key()).isEmpty())
                failing << QString::number(it.key());
        QCOMPARE(named, failing.join(QLatin1Char('\n')));
        QVERIFY(after.contains(signatures + 1));
        QVERIFY2(after.value(signatures + 1).isEmpty(), qPrintable(after.value(signatures + 1)));
    }

    // An intact file whose form names the value of signature 1 as object 8, past its last
    // object: signed and saved, every signature and seal of the file verifies, as the new seal's
    // objects did not take that number.
    void sealBesideAReferencePastTheEndVerifies()
    {
        QVERIFY(ready());
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (page) Tj ET\n";
        const QByteArray pdf = pdfFromObjects(
            {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 4 0 R "
             ">> >> /Annots [6 0 R] >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
             "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
             "<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [0 0 0 0] /F 4 /P 3 0 R /T (Seal1) /KstSignId 1 /V 8 0 R >>",
             "<< /Producer (test) >>"});
        auto doc = open(pdf);
        QVERIFY(doc);
        auto service = serviceOf(doc.get());
        QString why;
        QVERIFY2(sign(service.get(), 300, &why), qPrintable(why));
        const QByteArray file = saved(doc.get());
        QVERIFY(file.startsWith(pdf));
        auto again = open(file);
        QVERIFY(again);
        auto check = serviceOf(again.get());
        QVERIFY2(check->Verify(false, -1), qPrintable(toQString(check->GetVerifyError(-1))));
    }

    // A signed file written by qpdf in object streams and encrypted with an empty user password,
    // whose end with the signature's value was lost: it opens repaired without the signature,
    // while its field still names the lost value. Signed again and saved, every signature and
    // seal of the file verifies, in the session and opened anew.
    void sealOfAnEncryptedCutFileVerifies_data()
    {
        QTest::addColumn<QStringList>("encryption"); // qpdf's key length and options
        QTest::addColumn<int>("lost");               // bytes cut off the end
        const QList<QPair<const char*, QStringList>> methods = {{"AES-256", {"256"}},
                                                               {"AES-128", {"128", "--use-aes=y"}},
                                                               {"RC4-128", {"128", "--use-aes=n"}},
                                                               {"RC4-40", {"40"}}};
        for (const auto& method : methods)
            for (const int lost : {3000, 30000})
                QTest::newRow(qPrintable(QStringLiteral("%1, last %2 bytes lost").arg(method.first).arg(lost)))
                    << method.second << lost;
    }

    void sealOfAnEncryptedCutFileVerifies()
    {
        QFETCH(QStringList, encryption);
        QFETCH(int, lost);
        if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
            QSKIP("qpdf is not installed");
        QVERIFY(ready());
        QByteArray cut = signedFile(encrypted(pdfWithLines({"signed page", "second page"}), encryption), 100);
        QVERIFY(cut.size() > lost);
        cut.chop(lost);

        auto doc = open(cut);
        QVERIFY(doc);
        auto service = serviceOf(doc.get());
        QVERIFY(!service->HasSignatures());
        QString why;
        QVERIFY2(sign(service.get(), 300, &why), qPrintable(why));
        const QByteArray file = saved(doc.get());
        QVERIFY(!file.isEmpty());
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
        auto again = open(file);
        QVERIFY(again);
        auto check = serviceOf(again.get());
        QVERIFY2(check->Verify(false, -1), qPrintable(toQString(check->GetVerifyError(-1))));
    }
};

QTEST_GUILESS_MAIN(TestPdfRepairedSigning)
#include "tst_pdf_repaired_signing.moc"
