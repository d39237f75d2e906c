// Signing PDF documents with a seal of the user's store: a stamp showing the seal and a detached
// CMS signature (SM2 with SM3) checked here with the openssl command step by step and listed
// by pdfsig.
#include "EngineTestSupport.h"
#include "PdfBytes.h"
#include "PdfRevisionSupport.h"
#include "TestSeals.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace enginetest;
using namespace nsKestrum;
using namespace pdfrevisions;

namespace {

using derbytes::element;
using derbytes::whole;

// The file with its signature's value made again by signer over the same byte ranges; empty
// when that fails.
QByteArray resignedBy(const QByteArray& pdf, const testseals::Identity& signer, const QString& work)
{
    const QRegularExpressionMatch range =
        QRegularExpression("/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s*\\]")
            .match(QString::fromLatin1(pdf.constData(), pdf.size()));
    if (!range.hasMatch())
        return QByteArray();
    const int a = range.captured(1).toInt(), b = range.captured(2).toInt(), c = range.captured(3).toInt(),
              d = range.captured(4).toInt();
    QByteArray cms;
    if (!testseals::signedData(pdf.mid(a, b) + pdf.mid(c, d), signer, work, true, &cms).isEmpty())
        return QByteArray();
    const int room = c - (a + b) - 2;
    QByteArray hex = cms.toHex();
    if (hex.size() > room)
        return QByteArray();
    hex += QByteArray(room - hex.size(), '0');
    QByteArray forged = pdf;
    forged.replace(a + b + 1, room, hex);
    return forged;
}

} // namespace

class TestPdfSigning : public FactoryTest {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A signature of the file checked with openssl in two steps (the message digest of the byte
    // ranges, the SM2 signature of the signed attributes with the standard id), and pdfsig
    // listing the file's signatures; *signedEnd: where the signed bytes end. which: the
    // signature by its byte ranges' place in the file, -1 for the last.
    void checkWithOpenssl(const QByteArray& pdf, const testseals::TestSeal& seal, int* signedEnd, int which = -1,
                          int signatures = 1)
    {
        // The byte ranges and the CMS of /Contents.
        QRegularExpressionMatchIterator ranges =
            QRegularExpression("/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s*\\]").globalMatch(QString::fromLatin1(pdf.constData(), pdf.size()));
        QRegularExpressionMatch range;
        for (int i = 0; ranges.hasNext() && (which < 0 || i <= which); ++i)
            range = ranges.next();
        QVERIFY(range.hasMatch());
        const int a = range.captured(1).toInt(), b = range.captured(2).toInt(), c = range.captured(3).toInt(),
                  d = range.captured(4).toInt();
        const QByteArray covered = pdf.mid(a, b) + pdf.mid(c, d);
        *signedEnd = c + d;
        QCOMPARE(pdf[a + b], '<');
        const QByteArray cms = QByteArray::fromHex(pdf.mid(a + b + 1, c - (a + b) - 2));
        const QString cmsPath = m_dir.filePath("sig.der"), dataPath = m_dir.filePath("covered.bin");
        QVERIFY(testseals::writeAll(cmsPath, whole(cms, 0)));
        QVERIFY(testseals::writeAll(dataPath, covered));
        QByteArray printed, digest;
        QCOMPARE(testseals::openssl({"cms", "-cmsout", "-print", "-inform", "DER", "-in", cmsPath}, {}, &printed), QString());
        QCOMPARE(testseals::openssl({"dgst", "-sm3", "-r", dataPath}, {}, &digest), QString());
        // The message digest as printed: the hex dump lines after its name.
        const QString text = QString::fromLatin1(printed);
        const int named = text.indexOf("messageDigest");
        QVERIFY(named > 0);
        QString dumped;
        QRegularExpressionMatchIterator lines =
            QRegularExpression("\\n\\s*[0-9a-f]{4} - ((?:[0-9a-f]{2}[ -]){1,16})").globalMatch(text, named);
        while (lines.hasNext() && dumped.size() < 64)
            dumped += lines.next().captured(1).remove(QRegularExpression("[ -]"));
        QCOMPARE(dumped, QString::fromLatin1(digest.left(64)));
        // ContentInfo { oid, [0] { SignedData { …, signerInfos SET { SignerInfo } } } }.
        const QList<int> info0 = derbytes::children(cms, 0);
        QVERIFY(info0.size() == 2);
        const QList<int> signedData = derbytes::children(cms, derbytes::children(cms, info0[1]).value(0));
        QVERIFY(!signedData.isEmpty());
        const QList<int> signerInfo = derbytes::children(cms, derbytes::children(cms, signedData.last()).value(0));
        int attrs = -1, signature = -1;
        for (int i = 0; i < signerInfo.size(); ++i) {
            if (quint8(cms[signerInfo[i]]) == 0xA0)
                attrs = signerInfo[i];
            if (quint8(cms[signerInfo[i]]) == 0x04)
                signature = signerInfo[i];
        }
        QVERIFY(attrs > 0 && signature > 0);
        QByteArray signedAttrs = whole(cms, attrs);
        signedAttrs[0] = char(0x31);
        int h = 0, n = 0;
        QVERIFY(element(cms, signature, &h, &n));
        const QString attrsPath = m_dir.filePath("attrs.der"), sigPath = m_dir.filePath("sig.bin");
        QVERIFY(testseals::writeAll(attrsPath, signedAttrs));
        QVERIFY(testseals::writeAll(sigPath, cms.mid(signature + h, n)));
        QCOMPARE(testseals::openssl({"pkeyutl", "-verify", "-pubin", "-inkey", seal.publicKey, "-rawin", "-digest", "sm3",
                                     "-pkeyopt", "distid:1234567812345678", "-in", attrsPath, "-sigfile", sigPath}),
                 QString());

        // pdfsig lists the signatures (it is not asked to check SM2).
        const QString listed = pdfsigListing(pdf);
        QVERIFY2(listed.contains(QStringLiteral("Signature #%1").arg(signatures)) &&
                     !listed.contains(QStringLiteral("Signature #%1").arg(signatures + 1)),
                 qPrintable(listed));
    }

    QString pdfsigListing(const QByteArray& pdf)
    {
        const QString pdfPath = m_dir.filePath("signed.pdf");
        if (!testseals::writeAll(pdfPath, pdf))
            return QString();
        QProcess pdfsig;
        pdfsig.start("pdfsig", {"-nocert", pdfPath});
        return pdfsig.waitForFinished(60000) ? QString::fromLocal8Bit(pdfsig.readAllStandardOutput()) : QString();
    }

    // A document signed with the seal of the store at (left, 400), saved; its service kept.
    struct Signed {
        PdfAutoPtr<IPDFDocument> doc;
        PdfAutoPtr<IOFDSignatureService> service;
        QByteArray file; // empty when signing or saving failed
    };
    Signed signAt(const QByteArray& pdf, const QString& store, const QByteArray& sealId, float left,
                  const std::function<void(IPDFDocument*)>& before = {})
    {
        Signed out;
        out.doc = open(pdf);
        if (!out.doc)
            return out;
        if (before)
            before(out.doc.get());
        out.service.reset(out.doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        out.service->Initialize(storeText.get());
        out.service->SetSealPassword(bytes(sealId).get(), bytes("pw").get());
        const float rect[4] = {left, left + 100, 400, 500};
        if (out.service->Sign(0, rect, bytes(sealId).get()))
            out.file = saved(out.doc.get());
        return out;
    }

private slots:
    // Signed, saved and opened again: the signature verifies; its CMS checks with openssl and
    // pdfsig lists it.
    void signedPdfChecksWithOpenssl()
    {
        const QString store = m_dir.filePath("Seals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work"), "seal1", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        auto doc = open(pdfWithLines({"signed page"}));
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        QVERIFY(!service->HasSignatures());
        service->SetSealPassword(bytes("seal1").get(), bytes("wrong").get());
        const float rect[4] = {100, 200, 300, 400};
        QVERIFY(!service->Sign(0, rect, bytes("seal1").get()));
        service->SetSealPassword(bytes("seal1").get(), bytes("pw").get());
        QVERIFY2(service->Sign(0, rect, bytes("seal1").get()),
                 qPrintable(toQString(service->GetSignError(bytes("seal1").get()))));
        const QByteArray pdf = saved(doc.get());
        QVERIFY(!pdf.isEmpty());

        // Checked in the same session, the saved file verifies; its report names the signer.
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
        PdfAutoPtr<IOFDSealInfo> signedHere(service->GetSealInfo(1));
        QVERIFY(signedHere && signedHere->HasSeal());
        QVERIFY2(toQString(signedHere->GetSignedBy()).contains(QStringLiteral("测试签章人")),
                 qPrintable(toQString(signedHere->GetSignedBy())));

        // Opened again, it verifies and reports.
        auto again = open(pdf);
        QVERIFY(again);
        PdfAutoPtr<IOFDSignatureService> check(again->GetSignatureService());
        QVERIFY(check->HasSignatures());
        QVERIFY2(check->Verify(false, -1), qPrintable(toQString(check->GetVerifyError(-1))));
        PdfAutoPtr<IOFDSealInfo> info(check->GetSealInfo(1));
        QVERIFY(info);
        QCOMPARE(toQString(info->GetSignMethod()), QStringLiteral("SM2-with-SM3"));
        QCOMPARE(toQString(info->GetSignedBy()), toQString(signedHere->GetSignedBy()));

        int signedEnd = 0;
        checkWithOpenssl(pdf, seal, &signedEnd);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(signedEnd, pdf.size());

        // Removal takes the signature and its stamp out.
        QVERIFY(check->RemoveSignature(1));
        QVERIFY(!check->HasSignatures());
    }

    // The file signed here verifies in a process of its own (nothing of the signing session
    // left), and the same file whose signature a stranger made again over the same bytes is
    // refused: the stranger's certificate is not one the seal lists.
    void signerMustHoldTheSeal()
    {
        const QString store = m_dir.filePath("HolderSeals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work4"), "seal4", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        auto doc = open(pdfWithLines({"signed page"}));
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        service->SetSealPassword(bytes("seal4").get(), bytes("pw").get());
        const float rect[4] = {100, 200, 300, 400};
        QVERIFY2(service->Sign(0, rect, bytes("seal4").get()),
                 qPrintable(toQString(service->GetSignError(bytes("seal4").get()))));
        const QByteArray pdf = saved(doc.get());
        const QString path = m_dir.filePath("holder.pdf");
        QVERIFY(testseals::writeAll(path, pdf));
        QProcess fresh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LEXVANE_VERIFY_PDF", path);
        fresh.setProcessEnvironment(env);
        fresh.start(QCoreApplication::applicationFilePath(), {"verifiesTheFileNamed"});
        QVERIFY(fresh.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(fresh.readAllStandardOutput());
        QVERIFY2(fresh.exitCode() == 0 && output.contains("PASS   : TestPdfSigning::verifiesTheFileNamed"),
                 qPrintable(output));

        const testseals::Identity stranger = testseals::makeIdentity(m_dir.filePath("work4"), "stranger");
        QVERIFY2(stranger.ok(), qPrintable(stranger.error));
        const QByteArray forged = resignedBy(pdf, stranger, m_dir.filePath("work4"));
        QVERIFY(!forged.isEmpty());
        auto again = open(forged);
        PdfAutoPtr<IOFDSignatureService> check(again->GetSignatureService());
        QVERIFY(!check->Verify(false, -1));
        const QString why = toQString(check->GetVerifyError(-1));
        QVERIFY2(why.contains(QStringLiteral("签名者证书不是印章所载的证书")), qPrintable(why));
        // Its report never names the stranger as the seal's signer.
        PdfAutoPtr<IOFDSealInfo> info(check->GetSealInfo(1));
        QVERIFY(info && info->HasSeal());
        QCOMPARE(toQString(info->GetSignedBy()), QString());
    }

    // A field without the seal, made again by a stranger (names renamed in place, so every offset
    // stays): while a stamp shows it as a seal it is refused, as nothing binds the stranger to
    // that seal; without such a stamp it is a digital signature of the stranger, with no seal.
    void fieldWithoutTheSeal_data()
    {
        QTest::addColumn<QByteArrayList>("renames"); // from, to, …
        QTest::addColumn<QString>("named");
        QTest::newRow("stamp shown as a seal") << QByteArrayList{"/KstSeal", "/KstLeas"}
                                               << QStringLiteral("签名 1：签名不含印章");
        QTest::newRow("stamp shown as a seal of no field")
            << QByteArrayList{"/KstSeal", "/KstLeas", "/KstSignId", "/KstNoteId"}
            << QStringLiteral("签名 1：页面上的印章没有对应的签名");
        QTest::newRow("no stamp shown as a seal") << QByteArrayList{"/KstSeal", "/KstLeas", "/SignId", "/NoteId"}
                                                  << QString();
    }

    void fieldWithoutTheSeal()
    {
        QFETCH(QByteArrayList, renames);
        QFETCH(QString, named);
        const QString store = m_dir.filePath("PlainSeals"), work = m_dir.filePath("work5");
        const testseals::TestSeal seal = testseals::makeSeal(store, work, "seal5", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        auto doc = open(pdfWithLines({"signed page"}));
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        service->SetSealPassword(bytes("seal5").get(), bytes("pw").get());
        const float rect[4] = {100, 200, 300, 400};
        QVERIFY2(service->Sign(0, rect, bytes("seal5").get()),
                 qPrintable(toQString(service->GetSignError(bytes("seal5").get()))));
        QByteArray pdf = saved(doc.get());
        for (int i = 0; i + 1 < renames.size(); i += 2) {
            QCOMPARE(pdf.count(renames[i]), 1);
            pdf.replace(renames[i], renames[i + 1]);
        }
        const testseals::Identity stranger = testseals::makeIdentity(work, "stranger");
        QVERIFY2(stranger.ok(), qPrintable(stranger.error));
        const QByteArray forged = resignedBy(pdf, stranger, work);
        QVERIFY(!forged.isEmpty());

        auto again = open(forged);
        PdfAutoPtr<IOFDSignatureService> check(again->GetSignatureService());
        const bool ok = check->Verify(false, -1);
        const QString why = toQString(check->GetVerifyError(-1));
        if (!named.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(why.startsWith(named), qPrintable(why));
            return;
        }
        QVERIFY2(ok, qPrintable(why));
        QVERIFY2(check->Verify(false, 1), qPrintable(toQString(check->GetVerifyError(1))));
        PdfAutoPtr<IOFDSealInfo> info(check->GetSealInfo(1));
        QVERIFY(info);
        QVERIFY2(toQString(info->GetCertificates()).contains("stranger"), qPrintable(toQString(info->GetCertificates())));
        QVERIFY(toQString(info->GetSignedBy()).contains("stranger"));
        QVERIFY(toQString(info->GetSealName()).isEmpty());
        QVERIFY(toQString(info->GetSigner()).isEmpty());
    }

    // A field listed twice in the form is one signature: its removal takes every listing.
    void removalTakesEveryListing()
    {
        const QString store = m_dir.filePath("TwiceSeals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work7"), "seal7", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        auto doc = open(pdfWithLines({"signed page"}));
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        service->SetSealPassword(bytes("seal7").get(), bytes("pw").get());
        const float rect[4] = {100, 200, 300, 400};
        QVERIFY2(service->Sign(0, rect, bytes("seal7").get()),
                 qPrintable(toQString(service->GetSignError(bytes("seal7").get()))));
        QByteArray pdf = saved(doc.get());
        const QRegularExpressionMatch fields =
            QRegularExpression("/Fields\\s*\\[\\s*(\\d+ \\d+ R)\\s*\\]").match(QString::fromLatin1(pdf));
        QVERIFY2(fields.hasMatch(), pdf.constData());
        pdf.replace(fields.capturedStart(), fields.capturedLength(),
                    "/Fields[" + fields.captured(1).toLatin1() + " " + fields.captured(1).toLatin1() + "]");
        auto again = open(pdf);
        QVERIFY(again);
        PdfAutoPtr<IOFDSignatureService> check(again->GetSignatureService());
        QVERIFY(check->HasSignatures());
        QVERIFY(check->RemoveSignature(1));
        QVERIFY(!check->HasSignatures());
        QVERIFY(!check->RemoveSignature(1));
    }

    // A page tree entry that is not a page opens and saves, and signing on it is refused with
    // nothing added.
    void signingOnAnEntryThatIsNotAPage()
    {
        const QString store = m_dir.filePath("NoPageSeals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work6"), "seal6", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        const QByteArray notAPage = "%PDF-1.4\n"
                                    "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                                    "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
                                    "3 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n"
                                    "trailer\n<</Root 1 0 R/Size 4>>\n%%EOF\n";
        auto doc = open(notAPage);
        QVERIFY(doc);
        QCOMPARE(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetCount(), 1);
        const QByteArray before = saved(doc.get());
        QVERIFY(!before.isEmpty());
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        for (const bool cross : {false, true}) {
            service->SetSealPassword(bytes("seal6").get(), bytes("pw").get());
            if (cross) {
                PdfAutoPtr<IOFDCrossPageSeal> seal(service->CreateCrossPageSeal());
                seal->SetSeal(bytes("seal6").get());
                const float place[4] = {500, 600, 340, 453}, slice[4] = {550, 600, 340, 453};
                seal->AddPage(0, place, slice);
                QVERIFY(!service->SignCrossPage(seal.get()));
            } else {
                const float rect[4] = {100, 200, 300, 400};
                QVERIFY(!service->Sign(0, rect, bytes("seal6").get()));
            }
            QCOMPARE(toQString(service->GetSignError(bytes("seal6").get())), QStringLiteral("签章页面不存在"));
        }
        QVERIFY(!service->HasSignatures());
        QCOMPARE(saved(doc.get()), before);
    }

    // Run by signerMustHoldTheSeal in a process of its own.
    void verifiesTheFileNamed()
    {
        const QString path = qEnvironmentVariable("LEXVANE_VERIFY_PDF");
        if (path.isEmpty())
            QSKIP("run by signerMustHoldTheSeal");
        auto doc = open(testseals::readAll(path));
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> check(doc->GetSignatureService());
        QVERIFY2(check->Verify(false, -1), qPrintable(toQString(check->GetVerifyError(-1))));
        PdfAutoPtr<IOFDSealInfo> info(check->GetSealInfo(1));
        QVERIFY(info);
        QVERIFY(toQString(info->GetSigner()).contains(QStringLiteral("测试签章人")));
        QVERIFY(toQString(info->GetSignedBy()).contains(QStringLiteral("测试签章人")));
    }

    // MuPDF fills a signature in only on the first write: later saves of the same session append
    // their updates after the signed bytes, which stay as they were and still check.
    void laterSavesKeepTheSignature()
    {
        const QString store = m_dir.filePath("LaterSeals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work3"), "seal3", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        auto doc = open(pdfWithLines({"signed page"}));
        // A square made before signing, held across the saves.
        auto addSquare = [&](const PdfRectF& r) {
            PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
            PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
            PdfAutoPtr<IPDFPageAnnotIterator> added(annots->AddAnnot(8));
            PdfAutoPtr<IPDFAnnot> square(added ? PdfAutoPtr<IPDFPageAnnot>(added->Current())->GetAnnot() : nullptr);
            if (square)
                PdfAutoPtr<IPDFAP>(square->GetTypedAP())->SetRect(r);
            return square;
        };
        PdfAutoPtr<IPDFAnnot> held = addSquare({300, 400, 500, 600});
        QVERIFY(held);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        service->SetSealPassword(bytes("seal3").get(), bytes("pw").get());
        const float rect[4] = {100, 200, 300, 400};
        QVERIFY2(service->Sign(0, rect, bytes("seal3").get()),
                 qPrintable(toQString(service->GetSignError(bytes("seal3").get()))));
        const QByteArray first = saved(doc.get());
        QVERIFY(!first.isEmpty());
        // Saved again without a change: the same bytes, which still verify.
        QCOMPARE(saved(doc.get()), first);
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));

        // More edits, saved: the held square moved and a new one; an update after the signed file.
        PdfAutoPtr<IPDFAP>(held->GetTypedAP())->SetRect({50, 150, 600, 700});
        QVERIFY(addSquare({300, 400, 500, 600}));
        const QByteArray second = saved(doc.get());
        QVERIFY(second.size() > first.size());
        QVERIFY(second.startsWith(first));
        int signedEnd = 0;
        checkWithOpenssl(second, seal, &signedEnd);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(signedEnd, first.size());

        // The edits are in the file, the seal's stamp too; the signature is still there to report.
        auto again = open(second);
        QVERIFY(again);
        QList<float> squareLefts;
        int stamps = 0;
        PdfAutoPtr<IPDFDocPage> againPage(PdfAutoPtr<IPDFDocPages>(again->GetPages())->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> againAnnots(againPage->GetAnnots());
        PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(againAnnots->Begin());
        while (it->MoveNext()) {
            PdfAutoPtr<IPDFPageAnnot> a(it->Current());
            if (a->GetSubtype() == 8)
                squareLefts << PdfAutoPtr<IPDFAP>(PdfAutoPtr<IPDFAnnot>(a->GetAnnot())->GetTypedAP())->GetRect().left;
            stamps += a->GetSubtype() == 17;
        }
        std::sort(squareLefts.begin(), squareLefts.end());
        QCOMPARE(squareLefts, QList<float>({50, 300}));
        QCOMPARE(stamps, 1);
        PdfAutoPtr<IOFDSignatureService> check(again->GetSignatureService());
        QVERIFY(check->HasSignatures());
        QVERIFY(PdfAutoPtr<IOFDSealInfo>(check->GetSealInfo(1)));
        // The signature value still checks; the verdict names the change after signing.
        QVERIFY(!check->Verify(false, -1));
        const QString why = toQString(check->GetVerifyError(-1));
        QVERIFY2(why.contains(QStringLiteral("签章后被修改")) && !why.contains(QStringLiteral("杂凑值")), qPrintable(why));
    }

    // Signed again through the same service: an update after the first signature's bytes that
    // only adds the second signature. Both verify, in the session and opened again, the first
    // with the revision after it; openssl checks the bytes of each and pdfsig lists both.
    void signedTwice()
    {
        const QString store = m_dir.filePath("TwiceSigned");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work9"), "seal9", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        const Signed once = signAt(pdfWithLines({"signed page"}), store, "seal9", 100);
        QVERIFY(!once.file.isEmpty());
        const Signed twice = signAt(once.file, store, "seal9", 300);
        QVERIFY(!twice.file.isEmpty());
        QVERIFY(twice.file.startsWith(once.file));
        auto reopened = open(twice.file);
        QVERIFY(reopened);
        PdfAutoPtr<IOFDSignatureService> check(reopened->GetSignatureService());
        for (IOFDSignatureService* service : {twice.service.get(), check.get()}) {
            for (const int id : {-1, 1, 2}) {
                QVERIFY2(service->Verify(false, id), qPrintable(toQString(service->GetVerifyError(id))));
                QCOMPARE(service->GetLaterRevisions(id), id == 2 ? 0 : 1);
            }
        }
        int signedEnd = 0;
        checkWithOpenssl(twice.file, seal, &signedEnd, 0, 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(signedEnd, once.file.size());
        checkWithOpenssl(twice.file, seal, &signedEnd, 1, 2);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(signedEnd, twice.file.size());
    }

    // A later revision that changes what the first signature covered: appended as another
    // program would (the first signature refused), then signed over by a second signature
    // (which verifies, and the first is still refused); or made along with the second one.
    // A revision that writes the page again as it was changes nothing.
    void laterChangeOfTheSigned_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("holds");
        QTest::newRow("page written again unchanged") << "same" << true;
        QTest::newRow("stamp moved") << "move" << false;
        QTest::newRow("stamp taken off the page") << "drop" << false;
        QTest::newRow("page content replaced") << "content" << false;
        QTest::newRow("annotation added with the second signature") << "square" << false;
    }

    void laterChangeOfTheSigned()
    {
        QFETCH(QString, change);
        QFETCH(bool, holds);
        const QString store = m_dir.filePath("ChangedSigned");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work10"), "seal10", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        const Signed once = signAt(pdfWithLines({"signed page"}), store, "seal10", 100);
        QVERIFY(!once.file.isEmpty());
        const int stamp = stampObject(once.file, 1);
        QVERIFY(stamp > 0);
        const QString refused = QStringLiteral("签名 1：文档在签章后被修改");
        QByteArray changed = once.file;
        QString stampBody = QString::fromLatin1(lastObject(once.file, stamp));
        QString page = QString::fromLatin1(lastObject(once.file, 4));
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (forged page) Tj ET\n";
        if (change == "same") {
            changed = withRevision(once.file, {{4, page.toLatin1()}});
        } else if (change == "move") {
            stampBody.replace(QRegularExpression("/Rect\\s*\\[[^\\]]*\\]"), "/Rect[400 400 500 500]");
            changed = withRevision(once.file, {{stamp, stampBody.toLatin1()}});
        } else if (change == "drop") {
            page.replace(QRegularExpression(QStringLiteral("\\b%1 0 R").arg(stamp)), QString());
            changed = withRevision(once.file, {{4, page.toLatin1()}});
        } else if (change == "content") {
            const QByteArray stream =
                "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
            changed = withRevision(once.file, {{5, stream}});
        }
        if (changed != once.file) {
            auto alone = open(changed);
            QVERIFY(alone);
            PdfAutoPtr<IOFDSignatureService> check(alone->GetSignatureService());
            QCOMPARE(check->Verify(false, 1), holds);
            QCOMPARE(toQString(check->GetVerifyError(1)), holds ? QString() : refused);
            QCOMPARE(check->GetLaterRevisions(1), holds ? 1 : 0);
        }
        const Signed twice = signAt(changed, store, "seal10", 300, [&](IPDFDocument* doc) {
            if (change != "square")
                return;
            PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
            PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
            PdfAutoPtr<IPDFPageAnnotIterator> added(annots->AddAnnot(8));
            QVERIFY(added);
        });
        QVERIFY(!twice.file.isEmpty());
        auto reopened = open(twice.file);
        QVERIFY(reopened);
        PdfAutoPtr<IOFDSignatureService> check(reopened->GetSignatureService());
        QVERIFY2(check->Verify(false, 2), qPrintable(toQString(check->GetVerifyError(2))));
        for (const int id : {-1, 1}) {
            QCOMPARE(check->Verify(false, id), holds);
            QCOMPARE(toQString(check->GetVerifyError(id)), holds ? QString() : refused);
        }
    }

    // A signature's own permissions: a stranger's digital signature (no seal, names renamed in
    // place and the value made again over the same bytes) that allows no change at all
    // (DocMDP 1) fails once a second signature follows, which verifies; one that locks the
    // fields only keeps.
    void permissionsOfTheFirst_data()
    {
        QTest::addColumn<QByteArrayList>("renames"); // from, to, …
        QTest::addColumn<bool>("holds");
        const QByteArrayList digital = {"/KstSeal", "/KstLeas", "/SignId", "/NoteId"};
        QTest::newRow("fields locked") << digital << true;
        const QByteArrayList docMdp1 = {"/TransformMethod/FieldMDP", "/TransformMethod/DocMDP  ", "/Action/All/",
                                        "/P 1       /"};
        QTest::newRow("no change allowed") << digital + docMdp1 << false;
    }

    void permissionsOfTheFirst()
    {
        QFETCH(QByteArrayList, renames);
        QFETCH(bool, holds);
        const QString store = m_dir.filePath("PermittingSeals"), work = m_dir.filePath("work12");
        const testseals::TestSeal seal = testseals::makeSeal(store, work, "seal12", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        const Signed once = signAt(pdfWithLines({"signed page"}), store, "seal12", 100);
        QVERIFY(!once.file.isEmpty());
        QByteArray pdf = once.file;
        for (int i = 0; i + 1 < renames.size(); i += 2) {
            QCOMPARE(pdf.count(renames[i]), 1);
            pdf.replace(renames[i], renames[i + 1]);
        }
        const testseals::Identity stranger = testseals::makeIdentity(work, "stranger");
        QVERIFY2(stranger.ok(), qPrintable(stranger.error));
        const QByteArray first = resignedBy(pdf, stranger, work);
        QVERIFY(!first.isEmpty());
        const Signed twice = signAt(first, store, "seal12", 300);
        QVERIFY(!twice.file.isEmpty());
        auto reopened = open(twice.file);
        QVERIFY(reopened);
        PdfAutoPtr<IOFDSignatureService> check(reopened->GetSignatureService());
        QVERIFY2(check->Verify(false, 2), qPrintable(toQString(check->GetVerifyError(2))));
        QCOMPARE(check->Verify(false, 1), holds);
        QCOMPARE(toQString(check->GetVerifyError(1)), holds ? QString() : QStringLiteral("签名 1：文档在签章后被修改"));
    }

    // The second of two signatures removed and the file saved: the first is as it was signed
    // and verifies, with the two revisions after it, and pdfsig lists it alone. The first
    // removed instead: its stamp is taken out of what the second covered, which is refused.
    void removingOneOfTwo()
    {
        const QString store = m_dir.filePath("RemovedSigned");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work11"), "seal11", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        const Signed once = signAt(pdfWithLines({"signed page"}), store, "seal11", 100);
        QVERIFY(!once.file.isEmpty());
        const Signed twice = signAt(once.file, store, "seal11", 300);
        QVERIFY(!twice.file.isEmpty());
        for (const int removed : {2, 1}) {
            auto doc = open(twice.file);
            QVERIFY(doc);
            PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
            QVERIFY(service->RemoveSignature(removed));
            const QByteArray file = saved(doc.get());
            QVERIFY(file.startsWith(twice.file));
            auto reopened = open(file);
            QVERIFY(reopened);
            PdfAutoPtr<IOFDSignatureService> check(reopened->GetSignatureService());
            const int kept = 3 - removed;
            for (IOFDSignatureService* s : {service.get(), check.get()}) {
                QVERIFY(!s->Verify(false, removed));
                const bool ok = s->Verify(false, kept);
                const QString why = toQString(s->GetVerifyError(kept));
                if (removed == 2) {
                    QVERIFY2(ok, qPrintable(why));
                    QCOMPARE(s->GetLaterRevisions(kept), 2);
                } else {
                    QVERIFY(!ok);
                    QCOMPARE(why, QStringLiteral("签名 2：文档在签章后被修改"));
                }
            }
            const QString listed = pdfsigListing(file);
            QVERIFY2(listed.contains("Signature #1") && !listed.contains("Signature #2"), qPrintable(listed));
        }
    }

    // An encrypted file signed here, opened with either password: the signature keeps the
    // file's encryption and verifies, in the session and opened again.
    void encryptedPdfSignedHere()
    {
        const QString store = m_dir.filePath("EncryptedSeals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work13"), "seal13", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        const QString plain = m_dir.filePath("plain13.pdf"), encrypted = m_dir.filePath("encrypted13.pdf");
        QVERIFY(testseals::writeAll(plain, pdfWithLines({"signed page"})));
        QProcess qpdf;
        qpdf.start("qpdf", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--", plain, encrypted});
        QVERIFY(qpdf.waitForFinished(60000) && qpdf.exitCode() == 0);
        for (const QByteArray& password : {QByteArray("user"), QByteArray("owner")}) {
            int result = -1;
            auto doc = openBytes(m_factory.get(), testseals::readAll(encrypted), password, &result);
            QCOMPARE(result, int(IPDFDocument::OpenSuccess));
            PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
            PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
            service->Initialize(storeText.get());
            service->SetSealPassword(bytes("seal13").get(), bytes("pw").get());
            const float rect[4] = {100, 200, 300, 400};
            QVERIFY2(service->Sign(0, rect, bytes("seal13").get()),
                     qPrintable(toQString(service->GetSignError(bytes("seal13").get()))));
            const QByteArray file = saved(doc.get());
            QVERIFY(file.contains("/Encrypt"));
            QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
            auto again = openBytes(m_factory.get(), file, password, &result);
            QCOMPARE(result, int(IPDFDocument::OpenSuccess));
            PdfAutoPtr<IOFDSignatureService> check(again->GetSignatureService());
            QVERIFY2(check->Verify(false, -1), qPrintable(toQString(check->GetVerifyError(-1))));
        }
    }

    // A cross-page seal on a PDF: one signature, a stamp on each page, the signature verifies.
    void crossPageSeal()
    {
        const QString store = m_dir.filePath("CrossSeals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work2"), "seal2", "pw");
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        auto doc = open(pdfWithLines({"one", "two"}));
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        PdfAutoPtr<IOFDCrossPageSeal> cross(service->CreateCrossPageSeal());
        cross->SetSeal(bytes("seal2").get());
        for (int i = 0; i < 2; ++i) {
            const float place[4] = {612 - 56.7f - 56.7f * i, 612 - 56.7f * i + 56.7f, 340, 453};
            const float slice[4] = {612 - 56.7f, 612, 340, 453};
            cross->AddPage(i, place, slice);
        }
        service->SetSealPassword(bytes("seal2").get(), bytes("pw").get());
        QVERIFY2(service->SignCrossPage(cross.get()), qPrintable(toQString(service->GetSignError(bytes("seal2").get()))));
        auto again = open(saved(doc.get()));
        PdfAutoPtr<IOFDSignatureService> check(again->GetSignatureService());
        QVERIFY2(check->Verify(false, -1), qPrintable(toQString(check->GetVerifyError(-1))));
        PdfAutoPtr<IOFDSealInfo> info(check->GetSealInfo(1));
        QVERIFY(info && info->HasSeal());
        QVERIFY(toQString(info->GetSignedBy()).contains(QStringLiteral("测试签章人")));
        PdfAutoPtr<IPDFDocPages> pages(again->GetPages());
        for (int i = 0; i < 2; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
            PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
            int stamps = 0;
            PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots->Begin());
            while (it->MoveNext()) {
                PdfAutoPtr<IPDFPageAnnot> a(it->Current());
                PdfAutoPtr<IPDFAnnot> annot(a->GetAnnot());
                stamps += a->GetSubtype() == 17 && toQString(annot->GetCustomValue(bytes("SignId").get())) == "1";
            }
            QCOMPARE(stamps, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestPdfSigning)
#include "tst_pdf_signing.moc"
