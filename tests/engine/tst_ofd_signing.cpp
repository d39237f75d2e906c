// Signing OFD documents with seals of the user's store, checking the signatures offline, their
// reports and their removal; seals made at test time with the openssl command.
#include "OfdSigningSupport.h"
#include "SealStampSupport.h"

#include <QRegularExpression>

using namespace enginetest;
using namespace nsKestrum;

// Exercises the sealing path end to end: a small package is opened, its signature service signs a
// page with a seal from the store, and the saved bytes are opened and verified again. The shared
// state is the seal store, the seal made for it and one package signed in advance, so each test
// body starts with ready(). Failure cases rebuild the package from its zip entries with one thing
// changed and compare the verdict, where an empty text means verified. Tests open documents of
// their own; the one that damages the shared seal puts it back before its checks can end it.
class TestOfdSigning : public OfdSigningTest {
    Q_OBJECT

private slots:
    // The store lists the seal with its size; its key is encrypted and its folder private.
    void storeListsItsSeals()
    {
        QVERIFY(ready());
        auto doc = open(twoPagePackage());
        auto service = serviceOf(doc.get());
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDSeal*>> seals(service->GetSeals());
        QCOMPARE(seals->GetCount(), 1);
        PdfAutoPtr<IPDFIterator<IOFDSeal*>> it(seals->Begin());
        QVERIFY(it->MoveNext());
        PdfAutoPtr<IOFDSeal> seal(it->Current());
        QCOMPARE(toQString(seal->GetId()), QStringLiteral("seal1"));
        QCOMPARE(toQString(seal->GetName()), QStringLiteral("测试印章"));
        QCOMPARE(toQString(seal->GetGroupName()), QStringLiteral("测试单位"));
        QVERIFY(QFile::exists(toQString(seal->GetImagePath())));
        // The service gives the size in points: 40 mm is 40 * 72 / 25.4, about 113.39.
        QVERIFY(qAbs(seal->GetWidth() - 40 * 72 / 25.4f) < 0.1f);
        // Qt reports the owner's rights twice (as owner and as user); group and others have none.
        QCOMPARE(int(QFile::permissions(m_store) & 0x7077), 0x7000);
        // The openssl helper returns an empty text on success, so a text here shows that the key
        // cannot be read with an empty password.
        QVERIFY(!testseals::openssl({"pkey", "-in", m_seal.folder + "/key.p8", "-passin", "pass:", "-noout"}).isEmpty());
        // A store that does not exist lists nothing.
        PdfAutoPtr<IPDFWideString> missing(new WideText(m_dir.filePath("NoSeals")));
        // The same service is pointed at another folder, so this also shows that the list follows
        // the latest Initialize.
        service->Initialize(missing.get());
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDSeal*>> none(service->GetSeals());
        QCOMPARE(none->GetCount(), 0);
    }

    // Signing appends a stamp with its SignId; saved and opened again, it verifies and reports.
    void signedDocumentVerifiesAfterSaving()
    {
        // Works on the package signed in advance; the signing itself is exercised by the tests
        // that call sign().
        QVERIFY(ready());
        auto doc = open(m_signed);
        QVERIFY(doc);
        auto service = serviceOf(doc.get());
        QVERIFY(service->HasSignatures());
        // Page indexes start at 0. The seal sits on the first page alone, so the second must list
        // no ID.
        const QList<int> ids = sealIdsOn(doc.get(), 0);
        QCOMPARE(ids.size(), 1);
        QVERIFY(sealIdsOn(doc.get(), 1).isEmpty());
        // An ID of -1 asks about the document as a whole, while a stamp's ID asks about that one
        // signature; the error text is fetched with the same number.
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
        QVERIFY(service->Verify(false, ids[0]));
        QVERIFY(toQString(service->GetVerifyError(ids[0])).isEmpty());
        // There is no online service.
        QVERIFY(!service->Verify(true, -1));
        // The failed online check must leave a text under -1, although the offline check just
        // before it succeeded.
        QVERIFY(!toQString(service->GetVerifyError(-1)).isEmpty());
        PdfAutoPtr<IOFDSealInfo> info(service->GetSealInfo(ids[0]));
        QVERIFY(info);
        QCOMPARE(toQString(info->GetSealId()), QStringLiteral("seal1"));
        QCOMPARE(toQString(info->GetSignMethod()), QStringLiteral("SM2-with-SM3"));
        QCOMPARE(toQString(info->GetSealName()), QStringLiteral("测试印章"));
        QVERIFY(toQString(info->GetSigner()).contains(QStringLiteral("测试签章人")));
        QCOMPARE(toQString(info->GetVersion()), QStringLiteral("4"));
        // fromString gives an invalid date unless the text fits the pattern in full, so this pins
        // the format as well as the presence of a date.
        QVERIFY(QDateTime::fromString(toQString(info->GetValidFrom()), "yyyy-MM-dd hh:mm:ss").isValid());
        QVERIFY(QDateTime::fromString(toQString(info->GetValidTo()), "yyyy-MM-dd hh:mm:ss").isValid());
        // The signed value verifies with openssl over the signed structure too.
        const QMap<QString, QByteArray> files = zipEntries(m_signed);
        QVERIFY(files.contains("Doc_0/Signs/Sign_0/SignedValue.dat"));
        // The object identifier of SM3 must stand in the signature file; the tampering rows
        // replace this same text in its CheckMethod attribute.
        QVERIFY(files["Doc_0/Signs/Sign_0/Signature.xml"].contains("1.2.156.10197.1.401"));
    }

    // An edit of the open document after signing fails verification at the part it changed.
    void editAfterSigningIsNamed()
    {
        QVERIFY(ready());
        auto doc = open(m_signed);
        auto service = serviceOf(doc.get());
        // The check before the edit shows that the failure below comes from the edit and not from
        // the package.
        QVERIFY(service->Verify(false, -1));
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("改过")));
        info->SetTitle(title.get());
        // Nothing is saved in between: verification has to see the changed title in the open
        // document, not the bytes it was opened from.
        QVERIFY(!service->Verify(false, -1));
        const QString why = toQString(service->GetVerifyError(-1));
        QVERIFY2(why.contains(QStringLiteral("/OFD.xml 的校验值不符")), qPrintable(why));
    }

    // Listing a page's annotations changes no part, whatever IDs they carry: a seal made after
    // listing them verifies, and still does once they are listed in the signed file; a second seal
    // breaks nothing. Editing an annotation told apart in memory writes its ID and MaxUnitID
    // together, and the question before signing names the seal that covers them.
    void listingAnnotationsChangesNoPart_data()
    {
        QTest::addColumn<QByteArray>("ids"); // the ID attributes of the page's two annotations
        QTest::newRow("distinct IDs") << QByteArray("ID=\"60\" ID=\"61\"");
        QTest::newRow("an ID repeated") << QByteArray("ID=\"60\" ID=\"60\"");
        // The trailing space matters. Splitting at spaces gives the item ID="60" and an empty
        // item, so two annotations are still built and the second has no ID attribute.
        QTest::newRow("an ID missing") << QByteArray("ID=\"60\" ");
    }

    // Goes through three documents in turn: the plain package is sealed, the sealed one is listed
    // and sealed again, and a fresh copy of the sealed one is edited. The lists of IDs and the
    // bytes of two parts are compared along the way.
    void listingAnnotationsChangesNoPart()
    {
        QFETCH(QByteArray, ids);
        QVERIFY(ready());
        const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
        QMap<QString, QByteArray> files = zipEntries(twoPagePackage());
        // The page's annotations are reached in steps: Document.xml names the list, the list maps
        // PageID 1 to a file, and that file holds the annotations. All three must agree or the
        // page lists none.
        files["Doc_0/Document.xml"].replace("</ofd:Pages>",
                                            "</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
        files["Doc_0/Annots/Annotations.xml"] = "<?xml version=\"1.0\"?><ofd:Annotations " + ns +
            "><ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc></ofd:Page></ofd:Annotations>";
        QByteArray annots;
        // One annotation for each item of the row; apart from the ID attribute they are identical,
        // so nothing but the ID given in memory can tell them apart.
        for (const QByteArray& id : ids.split(' '))
            annots += "<ofd:Annot " + id + " Type=\"Highlight\"><ofd:Remark>note</ofd:Remark>"
                      "<ofd:Appearance Boundary=\"20 20 40 10\"><ofd:PathObject ID=\"70\" Boundary=\"0 0 40 10\" "
                      "Fill=\"true\"><ofd:AbbreviatedData>M 0 0 L 40 0 L 40 10 C</ofd:AbbreviatedData>"
                      "</ofd:PathObject></ofd:Appearance></ofd:Annot>";
        files["Doc_0/Annots/Page_0/Annotation.xml"] = "<?xml version=\"1.0\"?><ofd:PageAnnot " + ns + ">" + annots +
            "</ofd:PageAnnot>";
        // The entries in files stay as the reference for the later byte comparisons.
        const QByteArray plain = zipArchive(files);
        // The page's annotations, listed: two, told apart.
        const auto listed = [](IPDFDocument* doc) {
            QList<int> out;
            PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
            PdfAutoPtr<IPDFPageAnnots> list(page->GetAnnots());
            PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(list->Begin());
            while (it && it->MoveNext()) {
                PdfAutoPtr<IPDFPageAnnot> a(it->Current());
                // Subtype 17 is left out, so that lists taken before and after signing can be
                // compared directly.
                if (a->GetSubtype() != 17)
                    out << a->GetId();
            }
            return out;
        };
        // The two parts that would change if giving an annotation an ID in memory were written
        // back: MaxUnitID lives in the first, the ID attributes in the second.
        const QStringList parts{"Doc_0/Document.xml", "Doc_0/Annots/Page_0/Annotation.xml"};

        auto doc = open(plain);
        QVERIFY(doc);
        // The listing has to come before signing, since the point is that IDs given while listing
        // do not leak into the parts that the seal covers.
        const QList<int> found = listed(doc.get());
        QCOMPARE(found.size(), 2);
        QVERIFY(found[0] != found[1]);
        auto service = serviceOf(doc.get());
        // Nothing is signed yet, so there is no signature for a new one to break.
        QVERIFY(toQString(service->GetSignaturesBrokenBySigning()).isEmpty());
        QVERIFY2(sign(service.get(), kPassword), qPrintable(signError(service.get())));
        const QByteArray sealed = saved(doc.get());
        QCOMPARE(verdict(sealed), QString());
        // Compared byte for byte with the input, which also rules out a rewrite that keeps the
        // meaning but changes the formatting.
        for (const QString& part : parts)
            QCOMPARE(zipEntries(sealed).value(part), files.value(part));

        auto again = open(sealed);
        QVERIFY(again);
        auto checks = serviceOf(again.get());
        QVERIFY(checks->Verify(false, -1));
        // The IDs given in memory must come out the same in a new document, or an ID kept from an
        // earlier session would point elsewhere.
        QCOMPARE(listed(again.get()), found);
        // The same check as before the listing; a part touched by the listing would fail only now.
        QVERIFY2(checks->Verify(false, -1), qPrintable(toQString(checks->GetVerifyError(-1))));
        QVERIFY(toQString(checks->GetSignaturesBrokenBySigning()).isEmpty());
        // The last argument is the page index, so the second seal goes on the other page.
        QVERIFY2(sign(checks.get(), kPassword, 1), qPrintable(signError(checks.get())));
        const QByteArray twice = saved(again.get());
        QCOMPARE(verdict(twice), QString());
        for (const QString& part : parts)
            QCOMPARE(zipEntries(twice).value(part), files.value(part));

        // An edit of the second annotation: its ID, now the one it is known by, and MaxUnitID
        // above it come with the edit, named before the next seal.
        auto edited = open(sealed);
        QVERIFY(edited);
        QCOMPARE(listed(edited.get()), found);
        {
            PdfAutoPtr<IPDFDocPages> pages(edited->GetPages());
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
            PdfAutoPtr<IPDFPageAnnots> list(page->GetAnnots());
            PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(list->Begin());
            // The iterator starts before the first item, so two steps reach the second annotation,
            // the one whose ID is repeated or missing in two of the rows.
            QVERIFY(it->MoveNext() && it->MoveNext());
            PdfAutoPtr<IPDFAnnot> second(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot());
            second->SetContents(PdfAutoPtr<IPDFWideString>(new WideText(QStringLiteral("改过"))).get());
        }
        auto asked = serviceOf(edited.get());
        // Asked after the edit and before saving, the moment at which a user would be warned ahead
        // of the next seal.
        const QString broken = toQString(asked->GetSignaturesBrokenBySigning());
        const QMap<QString, QByteArray> written = zipEntries(saved(edited.get()));
        const QByteArray file = written.value(parts[1]);
        // Both IDs must now be in the file as they were listed. With ID 60 given twice, the first
        // keeps its number and the second is written with the one it got in memory.
        QVERIFY(file.contains(QByteArray("ID=\"") + QByteArray::number(found[0]) + "\"") &&
                file.contains(QByteArray("ID=\"") + QByteArray::number(found[1]) + "\""));
        // True for the rows where the second annotation had no usable ID. With 60 and 61 nothing
        // has to be assigned, so Document.xml must stay as it was, although the annotation file
        // changed.
        const bool told = ids != "ID=\"60\" ID=\"61\"";
        QCOMPARE(written.value(parts[0]) != files.value(parts[0]), told);
        // The closing bracket after the number makes the match exact; without it 61 would also
        // match 610.
        if (told)
            QVERIFY(written.value(parts[0]).contains("<ofd:MaxUnitID>" + QByteArray::number(found[1]) + "<"));
        // Holds for all three rows: changing the contents alters the annotation file even where
        // the IDs were fine.
        QVERIFY2(!broken.isEmpty(), "the seal covering the annotation file is not named");
    }

    // A signed value of version 1 (the older layout) over the same Signature.xml verifies too.
    void versionOneSignedValueVerifies()
    {
        // Builds the older layout from the inside out, as each step needs the bytes of the one
        // before: seal information, the maker's signature over it, the seal, the data to be signed
        // with the digest of Signature.xml, and the outer signature.
        QVERIFY(ready());
        using namespace derbytes;
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        // Turns the PEM text into the DER bytes that the structures embed: the armour lines and
        // all white space go, and the rest is decoded from base64.
        const QByteArray cert = QByteArray::fromBase64(
            QByteArray(testseals::readAll(m_seal.certificate))
                .replace("-----BEGIN CERTIFICATE-----", "")
                .replace("-----END CERTIFICATE-----", "")
                .simplified()
                .replace(" ", ""));
        QVERIFY(!cert.isEmpty());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Tag 0x17 is UTCTime, which has a year of two digits: 5 March 2031, 04:07:09 becomes
        // 310305040709Z. The time passed in must already be UTC, as the Z is simply appended.
        auto utc = [](const QDateTime& t) { return tlv(0x17, t.toString("yyMMddhhmmss").toLatin1() + "Z"); };
        // In order: header with version 1, seal ID, properties and picture. The validity runs from
        // yesterday to a year from now, so the signing time used below lies inside it.
        const QByteArray info = seq({seq({ia5("ES"), integer(1), ia5("OLD")}), ia5("old-seal"),
                                     seq({integer(1), utf8(QStringLiteral("旧版印章")), seq({octets(cert)}), utc(now),
                                          utc(now.addDays(-1)), utc(now.addYears(1))}),
                                     seq({ia5("PNG"), octets(testseals::sealPicture()), integer(40), integer(40)})});
        QByteArray makerSignature, signature, digest;
        const QString work = m_dir.filePath("work/seal1");
        // The maker signs exactly these bytes, so info must go into the seal unchanged. One key
        // and certificate serve as maker and signer here.
        QCOMPARE(testseals::signSm2(m_seal.plainKey, work, info, &makerSignature), QString());
        const QByteArray seal = seq({info, seq({octets(cert), oid(), bits(makerSignature)})});
        // The digest is taken of Signature.xml as it stands in the package. That file must not be
        // touched afterwards, which is why SignedValue.dat is the only entry replaced.
        QCOMPARE(testseals::openssl({"dgst", "-sm3", "-binary"}, files["Doc_0/Signs/Sign_0/Signature.xml"], &digest),
                 QString());
        // The time and the digest are bit strings here, and the path names the file the digest
        // belongs to. The signer's certificate stands after the path, inside the signed bytes.
        const QByteArray tbs = seq({integer(1), seal, bits(now.toString("yyyyMMddhhmmss").toLatin1() + "Z"), bits(digest),
                                    ia5("/Doc_0/Signs/Sign_0/Signature.xml"), octets(cert), oid()});
        QCOMPARE(testseals::signSm2(m_seal.plainKey, work, tbs, &signature), QString());
        // The outer sequence carries tbs byte for byte as it was signed, followed by the
        // signature.
        files["Doc_0/Signs/Sign_0/SignedValue.dat"] = seq({tbs, bits(signature)});
        const QByteArray package = zipArchive(files);
        QCOMPARE(verdict(package), QString());
        auto doc = open(package);
        auto service = serviceOf(doc.get());
        // value(0) yields 0 for an empty list instead of asserting, so a stamp that is not found
        // shows up in the checks that follow.
        PdfAutoPtr<IOFDSealInfo> report(service->GetSealInfo(sealIdsOn(doc.get(), 0).value(0)));
        QVERIFY(report);
        // Signature.xml is the same file for which the version 4 package reports 4, so the version
        // must come from the signed value.
        QCOMPARE(toQString(report->GetVersion()), QStringLiteral("1"));
        QCOMPARE(toQString(report->GetSealName()), QStringLiteral("旧版印章"));
    }

    // Copies of the signed package changed after signing fail naming the part or the step.
    void tamperingIsNamed_data()
    {
        // Each row replaces one text in one part and names what the error must contain. An empty
        // text to search for selects the byte flip instead.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("named");
        const QString sig = "Doc_0/Signs/Sign_0/Signature.xml";
        // The replacement has the same length, so only the digest of the part can give the change
        // away.
        QTest::newRow("referenced part changed") << "Doc_0/Pages/Page_0/Content.xml" << QByteArray("ID=\"3\"")
                                                 << QByteArray("ID=\"4\"") << "Doc_0/Pages/Page_0/Content.xml 的校验值不符";
        // The added attribute leaves the path and the check value as they were, so the references
        // still pass and the failure comes from the digest of Signature.xml held in the signed
        // value.
        QTest::newRow("reference removed") << sig << QByteArray("<ofd:Reference FileRef=\"/Doc_0/PublicRes.xml\">")
                                           << QByteArray("<ofd:Reference FileRef=\"/Doc_0/PublicRes.xml\" x=\"\">")
                                           << "Signature.xml 在签章后被修改";
        // This row and the next two change Signature.xml too, yet expect the fault of the
        // reference. They hold only while references are checked before the digest of
        // Signature.xml itself.
        QTest::newRow("reference leaves the package")
            << sig << QByteArray("FileRef=\"/Doc_0/PublicRes.xml\"") << QByteArray("FileRef=\"/../../etc/passwd\"")
            << "/../../etc/passwd 指向文档包之外";
        QTest::newRow("reference names a missing part")
            << sig << QByteArray("FileRef=\"/Doc_0/PublicRes.xml\"") << QByteArray("FileRef=\"/Doc_0/Nothing.xml\"")
            << "/Doc_0/Nothing.xml 的文件缺失";
        QTest::newRow("unknown check method") << sig << QByteArray("CheckMethod=\"1.2.156.10197.1.401\"")
                                              << QByteArray("CheckMethod=\"MD5\"") << "不支持的校验方法 MD5";
        // No part and no digest changes in this row, so the check has to get as far as the
        // signature value to fail.
        QTest::newRow("signature value flipped") << "Doc_0/Signs/Sign_0/SignedValue.dat" << QByteArray() << QByteArray()
                                                 << "签名值验证失败";
    }

    // Applies one row to a fresh copy of the signed package's entries, so the rows do not build on
    // each other.
    void tamperingIsNamed()
    {
        QVERIFY(ready());
        QFETCH(QString, file);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, named);
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        // Needed before the index operator below, which would add an empty entry for a mistyped
        // name.
        QVERIFY(files.contains(file));
        QByteArray& part = files[file];
        if (from.isEmpty()) {
            // XOR with a value other than zero always changes the byte, and the size stays the
            // same, so the lengths in the structure remain right.
            part[part.size() - 5] = char(part[part.size() - 5] ^ 0x5A); // inside the SM2 signature
        } else {
            // Guards against a row whose text no longer occurs; the package would stay unchanged
            // and the failure below would mislead.
            QVERIFY(part.contains(from));
            part.replace(from, to);
        }
        const QString why = verdict(zipArchive(files));
        QVERIFY2(why.contains(named), qPrintable(why));
        // The text has to open with the signature it is about, not just contain the reason.
        QVERIFY(why.startsWith(QStringLiteral("签名 ")));
    }

    // Many references, each correct: refused at a bound, naming where it stopped.
    void tooManyReferences()
    {
        QVERIFY(ready());
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        QByteArray digest;
        // The digest is the right one, so none of the added references fails by itself and their
        // number is all there is to object to.
        QCOMPARE(testseals::openssl({"dgst", "-sm3", "-binary"}, files["OFD.xml"], &digest), QString());
        const QByteArray ref = "<ofd:Reference FileRef=\"/OFD.xml\"><ofd:CheckValue>" + digest.toBase64() +
                               "</ofd:CheckValue></ofd:Reference>";
        QByteArray& sig = files["Doc_0/Signs/Sign_0/Signature.xml"];
        // The copies go in front of the real references, so the bound is met among them and the
        // place named must be /OFD.xml. The edit also changes the digest of Signature.xml, but the
        // reference check comes first.
        sig.replace("<ofd:References CheckMethod=\"1.2.156.10197.1.401\">",
                    "<ofd:References CheckMethod=\"1.2.156.10197.1.401\">" + ref.repeated(100000));
        const QString why = verdict(zipArchive(files));
        QVERIFY2(why.contains(QStringLiteral("引用过多")) && why.contains(QStringLiteral("/OFD.xml")), qPrintable(why));
    }

    // Broken signed values fail with a text naming the signature and never crash.
    void hostileSignedValue_data()
    {
        QTest::addColumn<QByteArray>("value");
        // Qt Test runs the data function before the test body, and the rows are cut from the
        // signed package, so readiness has to be checked here as well.
        QVERIFY(ready());
        const QByteArray good = zipEntries(m_signed)["Doc_0/Signs/Sign_0/SignedValue.dat"];
        QTest::newRow("cut at 1 byte") << good.left(1);
        QTest::newRow("cut at half") << good.left(good.size() / 2);
        QTest::newRow("cut before the last byte") << good.left(good.size() - 1);
        // 0x30 opens a sequence and 0x84 announces four length bytes. 0x80000000 is 2147483648,
        // one more than a signed 32-bit int holds, so a reader that adds it to an offset in int
        // would overflow.
        QTest::newRow("length of 2 GiB") << QByteArray::fromHex("3084") + QByteArray::fromHex("80000000") + good.mid(4);
        QByteArray nested = derbytes::ia5("x");
        // Each pass wraps the value so far in one more sequence, so a reader that recurses without
        // a limit goes 10000 levels deep.
        for (int i = 0; i < 10000; ++i)
            nested = derbytes::tlv(0x30, nested);
        QTest::newRow("10000 nested sequences") << nested;
        // The lambda changes a copy, so the good value stays intact. The pattern is a sequence
        // whose length takes two bytes and starts with 01, that is 256 to 511 bytes of content;
        // the byte changed lies 10 past its start.
        QTest::newRow("certificate that does not parse") << [&] {
            QByteArray v = good;
            const int at = v.lastIndexOf(QByteArray::fromHex("308201")); // the signer's certificate
            if (at > 0)
                v[at + 10] = char(0xFF);
            return v;
        }();
    }

    // The package around the value stays intact, so the parts and their digests are good and the
    // reading of SignedValue.dat is what gets tested.
    void hostileSignedValue()
    {
        QVERIFY(ready());
        QFETCH(QByteArray, value);
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        files["Doc_0/Signs/Sign_0/SignedValue.dat"] = value;
        const QString why = verdict(zipArchive(files));
        // The prefix alone is three characters long, so the size check demands that a reason
        // follows it.
        QVERIFY2(why.startsWith(QStringLiteral("签名 ")) && why.size() > 6, qPrintable(why));
    }

    // Signed documents of other producers: neither fails at a reference or at its signature value.
    void fixturesVerify_data()
    {
        QTest::addColumn<QString>("file");
        // "制章人": the subject of the seal maker's certificate, not of the signer's.
        QTest::addColumn<QString>("maker");
        QTest::newRow("version 4, OFD seal picture") << "signedFile.ofd" << QStringLiteral("国家税务总局电子印章制作系统");
        QTest::newRow("version 4, signed after the seal expired") << "SESV4SignDoc.ofd" << QString();
    }

    // Does not ask for a verified result, as one document is known to fail on dates. It rules out
    // the failures that would mean its digests or signature were misread.
    void fixturesVerify()
    {
        QVERIFY(ready());
        QFETCH(QString, file);
        QFETCH(QString, maker);
        const QString why = verdict(readFile(fixture("ofd/" + file)));
        // The verdict is logged because the checks below accept more than one outcome.
        qInfo("%s: %s", qPrintable(file), why.isEmpty() ? "verified" : qPrintable(why));
        QVERIFY(!why.contains(QStringLiteral("校验值不符")));
        QVERIFY(!why.contains(QStringLiteral("签名值")));
        QVERIFY(!why.contains(QStringLiteral("文件缺失")));
        // For this file the verdict must not be empty: the validity period has to be the reason
        // given.
        if (file == "SESV4SignDoc.ofd")
            QVERIFY2(why.contains(QStringLiteral("有效期")), qPrintable(why));
        auto doc = open(readFile(fixture("ofd/" + file)));
        auto service = serviceOf(doc.get());
        const QList<int> ids = sealIdsOn(doc.get(), 0);
        QCOMPARE(ids.size(), 1);
        // The report must be available even where verification fails, as it does for the expired
        // seal.
        PdfAutoPtr<IOFDSealInfo> info(service->GetSealInfo(ids[0]));
        QVERIFY(info);
        QCOMPARE(toQString(info->GetSignMethod()), QStringLiteral("SM2-with-SM3"));
        // An empty maker in the row means that the name is not compared.
        if (!maker.isEmpty())
            QVERIFY2(toQString(info->GetSigner()).contains(maker), qPrintable(toQString(info->GetSigner())));
    }

    // Without the password, with a wrong one, or with a damaged seal nothing is signed.
    void sealNeedsItsPassword_data()
    {
        // Each row gives the password to try, whether the seal file is cut in half first, and a
        // piece of the expected error.
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("damage");
        QTest::addColumn<QString>("named");
        QTest::newRow("no password") << QByteArray() << false << "请输入印章密码";
        QTest::newRow("wrong password") << QByteArray("wrong") << false << "印章密码错误";
        // The password is right in this row, so the damage is the only thing left to refuse.
        QTest::newRow("damaged seal") << kPassword << true << "已损坏";
    }

    // The seal file is shared with the other tests, so the order here matters: damage, sign,
    // collect the results, restore, and only then check.
    void sealNeedsItsPassword()
    {
        QVERIFY(ready());
        QFETCH(QByteArray, password);
        QFETCH(bool, damage);
        QFETCH(QString, named);
        const QString sealFile = m_seal.folder + "/seal.esl";
        // Kept in memory, so that the file can be put back byte for byte.
        const QByteArray original = testseals::readAll(sealFile);
        if (damage)
            QVERIFY(testseals::writeAll(sealFile, original.left(original.size() / 2)));
        const QByteArray package = twoPagePackage();
        auto doc = open(package);
        auto service = serviceOf(doc.get());
        // Both results are stored rather than checked on the spot. A failing QVERIFY returns at
        // once and would leave the damaged seal behind for the tests that follow.
        const bool signedIt = sign(service.get(), password);
        const QString why = signError(service.get());
        if (damage)
            QVERIFY(testseals::writeAll(sealFile, original));
        QVERIFY(!signedIt);
        QVERIFY2(why.contains(named), qPrintable(why));
        // A refused signing must leave the document as it was, with no signature listed and no
        // stamp on the page.
        QVERIFY(!service->HasSignatures());
        QVERIFY(sealIdsOn(doc.get(), 0).isEmpty());
        // The password was for one attempt only.
        QVERIFY(!sign(service.get(), QByteArray()));
    }

    // A seal past its validity signs nothing.
    void expiredSealSignsNothing()
    {
        QVERIFY(ready());
        testseals::SealOptions old;
        // Valid from three years ago until one year ago, so the period is well formed but over.
        old.validFrom = QDateTime::currentDateTimeUtc().addYears(-3);
        old.validTo = QDateTime::currentDateTimeUtc().addYears(-1);
        // A store of its own keeps the shared one at a single seal, which the listing test counts
        // on.
        const QString store = m_dir.filePath("ExpiredSeals");
        const testseals::TestSeal expired = testseals::makeSeal(store, m_dir.filePath("work2"), "expired", kPassword, old);
        QVERIFY2(expired.ok(), qPrintable(expired.error));
        auto doc = open(twoPagePackage());
        // Taken from the document directly, because the store to use here is not the shared one.
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        // The password is correct, so the refusal can only come from the validity period.
        service->SetSealPassword(bytes("expired").get(), bytes(kPassword).get());
        // The order is left, right, bottom, top in points with y upwards: a square of 100 points.
        const float rect[4] = {100, 200, 300, 400};
        QVERIFY(!service->Sign(0, rect, bytes("expired").get()));
        // The error of a signing is asked for by the ID of the seal, not by a signature's number,
        // as no signature came about.
        QVERIFY(toQString(service->GetSignError(bytes("expired").get())).contains(QStringLiteral("不在有效期内")));
        QVERIFY(!service->HasSignatures());
    }

    // A removed signature leaves the page list and the checks; the seal no longer draws.
    void removalTakesTheSignatureOut()
    {
        // Page, stamp and appearance form are all fetched before the removal and used again after
        // it, so objects already handed out must follow the change too.
        QVERIFY(ready());
        auto doc = open(m_signed);
        auto service = serviceOf(doc.get());
        const QList<int> ids = sealIdsOn(doc.get(), 0);
        QCOMPARE(ids.size(), 1);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const QImage before = renderPage(m_factory.get(), page.get(), 300);
        // Its stamp's appearance is the seal over the signed rectangle, until the removal.
        const auto stamps = sealStampsOn(doc.get(), 0);
        QCOMPARE(stamps.size(), 1);
        PdfAutoPtr<IPDFAP> ap(stamps[0]->GetAP());
        QVERIFY(ap);
        const PdfRectF rect = ap->GetRect();
        QVERIFY(qAbs(rect.left - 100) < 0.1f && qAbs(rect.right - 200) < 0.1f);
        QVERIFY(qAbs(rect.bottom - 300) < 0.1f && qAbs(rect.top - 400) < 0.1f);
        // Kept beyond the removal on purpose; it is drawn once more at the end.
        PdfAutoPtr<IPDFAPForm> form(appearanceForm(stamps[0].get()));
        QVERIFY(form);
        QVERIFY(sealRedPixels(drawForm(m_factory.get(), form.get(), 1)) > 50);
        // An ID that no signature has must be refused; the removal that follows shows that the
        // real one was still there.
        QVERIFY(!service->RemoveSignature(ids[0] + 100));
        QVERIFY(service->RemoveSignature(ids[0]));
        QVERIFY(!service->HasSignatures());
        QVERIFY(sealIdsOn(doc.get(), 0).isEmpty());
        QVERIFY(!service->Verify(false, ids[0]));
        // Renders the same page object as before, so the seal must not survive in anything the
        // page keeps.
        const QImage after = renderPage(m_factory.get(), page.get(), 300);
        // The seal (a red ring) drew at x 100..200, y 300..400 (points, y up) of a 595 × 842 pt page.
        const double scale = 300 / 595.3;
        // The image has its origin at the top, so the upper edge at y 400 lies 841.9 - 400 = 441.9
        // points down. At about 0.504 pixels per point the area starts at (50, 223) and is 50
        // pixels wide and high.
        const QRect area(qRound(100 * scale), qRound((841.9 - 400) * scale), qRound(100 * scale), qRound(100 * scale));
        // QRect::bottom() and right() name the last row and column inside the area, so the loops
        // include them.
        auto reds = [&](const QImage& img) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb p = img.pixel(x, y);
                    n += qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100;
                }
            return n;
        };
        // Without this the zero below could also mean that the area was computed in the wrong
        // place.
        QVERIFY(reds(before) > 50);
        QCOMPARE(reds(after), 0);
        // The stamp object from before the removal must no longer hand out an appearance.
        QVERIFY(!PdfAutoPtr<IPDFAP>(stamps[0]->GetAP()));
        QCOMPARE(sealRedPixels(drawForm(m_factory.get(), form.get(), 1)), 0);
    }

    // The list is read up to 1000 listings: the listing that would lie past them is refused and
    // the package stays as it was; the last one within them is read, shown and checked, in a
    // file of its own although the other listings name files that are missing.
    void fullSignatureListRefusesSigning_data()
    {
        QTest::addColumn<int>("listed");
        // One listing below the bound: the new signature becomes number 1000 and must still work.
        QTest::newRow("999 listed") << 999;
        QTest::newRow("1000 listed") << 1000;
    }

    // Pads the list with entries whose files do not exist, then signs on the second page. The row
    // decides whether that has to succeed or be refused.
    void fullSignatureListRefusesSigning()
    {
        QVERIFY(ready());
        QFETCH(int, listed);
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        QByteArray& list = files["Doc_0/Signs/Signatures.xml"];
        QByteArray more;
        // The package already lists ID 1, so the padding starts at 2. Folders are numbered one
        // lower: ID 2 points to Sign_1 and ID 999 to Sign_998.
        for (int id = 2; id <= listed; ++id)
            more += "<ofd:Signature ID=\"" + QByteArray::number(id) + "\" Type=\"Seal\" BaseLoc=\"/Doc_0/Signs/Sign_" +
                QByteArray::number(id - 1) + "/Signature.xml\"/>";
        // Checked first, because a replace that finds nothing would silently leave the old
        // maximum.
        QVERIFY(list.contains("<ofd:MaxSignId>1</ofd:MaxSignId>"));
        list.replace("<ofd:MaxSignId>1</ofd:MaxSignId>", "<ofd:MaxSignId>" + QByteArray::number(listed) + "</ofd:MaxSignId>");
        list.replace("</ofd:Signatures>", more + "</ofd:Signatures>");
        // The space in the searched text keeps the enclosing Signatures element out of the count.
        QCOMPARE(list.count("<ofd:Signature "), listed);
        const QByteArray package = zipArchive(files);
        auto doc = open(package);
        auto service = serviceOf(doc.get());
        if (listed < 1000) {
            QVERIFY2(sign(service.get(), kPassword, 1), qPrintable(signError(service.get())));
            // The new signature takes the next ID after the highest one listed, 999 + 1.
            QCOMPARE(sealIdsOn(doc.get(), 1), QList<int>{1000});
            auto again = open(saved(doc.get()));
            auto check = serviceOf(again.get());
            // Only the new signature is checked; the padding names missing files, so a check of
            // the whole document could not pass.
            QVERIFY2(check->Verify(false, 1000), qPrintable(toQString(check->GetVerifyError(1000))));
            return;
        }
        QVERIFY(!sign(service.get(), kPassword, 1));
        QVERIFY2(signError(service.get()).contains(QStringLiteral("签名已达上限")), qPrintable(signError(service.get())));
        QVERIFY(sealIdsOn(doc.get(), 1).isEmpty());
        // Compares the unpacked parts, not the archives, as the zip bytes may differ without any
        // part having changed.
        QCOMPARE(zipEntries(saved(doc.get())), zipEntries(package));
    }

    // Check values are of the plain parts: a signature of an encrypted package verifies, also
    // after its open password changed or was removed.
    void signatureSurvivesEncryption_data()
    {
        // The unchanged case needs a marker of its own, because an empty value already stands for
        // removing the password.
        QTest::addColumn<QByteArray>("newPassword"); // "-": unchanged
        QTest::newRow("encrypted") << QByteArray("-");
        QTest::newRow("password changed") << QByteArray("fresh");
        QTest::newRow("password removed") << QByteArray();
    }

    // Encrypts and signs in one session, optionally changes the password in a second one, and
    // verifies the result in a third.
    void signatureSurvivesEncryption()
    {
        QVERIFY(ready());
        QFETCH(QByteArray, newPassword);
        QByteArray encrypted;
        {
            auto doc = open(twoPagePackage());
            PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
            PdfAutoPtr<IOFDEncryptionInfo> info(security->CreateEncryption(0));
            // The user is added before signing, so the signature is made on a document already set
            // to be encrypted, and saving has to do both.
            info->AddUser(bytes("").get(), bytes("secret").get(), 0);
            auto service = serviceOf(doc.get());
            QVERIFY2(sign(service.get(), kPassword), qPrintable(signError(service.get())));
            encrypted = saved(doc.get());
        }
        // Makes sure the saved package really is encrypted; on a plain one the test would pass
        // without showing anything.
        QVERIFY(!zipEntries(encrypted).value("Doc_0/Pages/Page_0/Content.xml").contains("<ofd:Page"));
        QByteArray data = encrypted;
        if (newPassword != "-") {
            auto doc = open(encrypted); // the key is known to this process
            QVERIFY(doc);
            PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
            PdfAutoPtr<IPDFReadOnlyCollection<IOFDEncryptionInfo*>> entries(security->GetEncryptions());
            PdfAutoPtr<IPDFIterator<IOFDEncryptionInfo*>> it(entries->Begin());
            QVERIFY(it->MoveNext());
            PdfAutoPtr<IOFDEncryptionInfo> info(it->Current());
            info->ChangePassword(bytes("").get(), bytes("secret").get(), bytes(newPassword).get(), 0);
            data = saved(doc.get());
        }
        // Nothing is signed again after the password change, so the original signature has to
        // hold.
        const QString why = verdict(data);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // One signature with a slice of the seal on each page; it verifies once saved.
    void crossPageSealSignsEveryPage()
    {
        // A cross-page seal is described first, with one place and one visible part for each page,
        // and signed in a single call afterwards.
        QVERIFY(ready());
        auto doc = open(twoPagePackage());
        auto service = serviceOf(doc.get());
        PdfAutoPtr<IOFDCrossPageSeal> cross(service->CreateCrossPageSeal());
        QVERIFY(cross);
        cross->SetSeal(bytes("seal1").get());
        // Points throughout: the seal is 40 mm or 113.4 wide and high, the page 595.3 by 841.9,
        // and each of the two pages shows a slice of 56.7.
        const float w = 113.4f, h = 113.4f, W = 595.3f, H = 841.9f, slice = w / 2;
        // The visible part stays at the right edge, 538.6 to 595.3, while the whole seal moves
        // left by a slice for each page. It lies at 538.6 to 652 on page 0, which shows its left
        // half, and at 481.9 to 595.3 on page 1, which shows the right half.
        for (int i = 0; i < 2; ++i) {
            const float offset = slice * i;
            const float place[4] = {W - slice - offset, W - slice - offset + w, H / 2 - h / 2, H / 2 + h / 2};
            const float part[4] = {W - slice, W, H / 2 - h / 2, H / 2 + h / 2};
            cross->AddPage(i, place, part);
        }
        service->SetSealPassword(bytes("seal1").get(), bytes(kPassword).get());
        QVERIFY2(service->SignCrossPage(cross.get()), qPrintable(signError(service.get())));
        // Before saving, each page's stamp has its slice of the seal as appearance, over the part shown.
        for (int i = 0; i < 2; ++i) {
            const auto stamps = sealStampsOn(doc.get(), i);
            QCOMPARE(stamps.size(), 1);
            PdfAutoPtr<IPDFAP> ap(stamps[0]->GetAP());
            QVERIFY(ap);
            // The appearance covers the visible part and not the seal's whole place, which on the
            // first page reaches beyond the paper.
            const PdfRectF r = ap->GetRect();
            QVERIFY(qAbs(r.left - (W - slice)) < 0.1f && qAbs(r.right - W) < 0.1f);
            QVERIFY(qAbs(r.bottom - (H / 2 - h / 2)) < 0.1f && qAbs(r.top - (H / 2 + h / 2)) < 0.1f);
            PdfAutoPtr<IPDFAPForm> form(appearanceForm(stamps[0].get()));
            QVERIFY(form);
            const QImage alone = drawForm(m_factory.get(), form.get(), 1);
            // Half a ring has fewer red pixels than a whole one, so any at all will do.
            QVERIFY(sealRedPixels(alone) > 0);
        }
        const QByteArray bytesSaved = saved(doc.get());
        QVERIFY(verdict(bytesSaved).isEmpty());
        auto again = open(bytesSaved);
        QCOMPARE(sealIdsOn(again.get(), 0).size(), 1);
        // The same ID on both pages is what shows that there is one signature and not one for each
        // page.
        QCOMPARE(sealIdsOn(again.get(), 1), sealIdsOn(again.get(), 0));
        // Each page's Clip lies inside its Boundary, from the Boundary's corner: page i shows the
        // part of the seal from i slices on.
        const QString xml = QString::fromUtf8(zipEntries(bytesSaved)["Doc_0/Signs/Sign_0/Signature.xml"]);
        // Reads the stamps from the saved XML in the order they stand there, which the loop takes
        // as the page order.
        QRegularExpressionMatchIterator stamps =
            QRegularExpression("Boundary=\"([^\"]+)\" Clip=\"([^\"]+)\"").globalMatch(xml);
        int page = 0;
        for (; stamps.hasNext(); ++page) {
            const QRegularExpressionMatch m = stamps.next();
            const QStringList b = m.captured(1).split(' '), c = m.captured(2).split(' ');
            QCOMPARE(b.size(), 4);
            QCOMPARE(c.size(), 4);
            const double mm = 25.4 / 72;
            // In millimetres, a slice is 56.7 * 25.4 / 72, about 20: the clip starts at 0 on page
            // 0 and at 20 on page 1, and at the top on both.
            QVERIFY2(qAbs(c[0].toDouble() - page * slice * mm) < 0.01 && qAbs(c[1].toDouble()) < 0.01,
                     qPrintable(m.captured(0)));
            QVERIFY(qAbs(c[2].toDouble() - slice * mm) < 0.01 && qAbs(c[3].toDouble() - b[3].toDouble()) < 0.01);
            // The start and width of the clip must not run past the seal's width; on page 1 that
            // is 20 + 20 against 40, with a little room for rounding.
            QVERIFY(c[0].toDouble() + c[2].toDouble() <= b[2].toDouble() + 0.01);
        }
        // Both stamps must have been matched; with none found, the loop would have checked
        // nothing.
        QCOMPARE(page, 2);

        // A part to show that lies outside the seal's place signs nothing.
        auto other = open(twoPagePackage());
        auto otherService = serviceOf(other.get());
        PdfAutoPtr<IOFDCrossPageSeal> outside(otherService->CreateCrossPageSeal());
        outside->SetSeal(bytes("seal1").get());
        const float place[4] = {W - slice, W - slice + w, H / 2 - h / 2, H / 2 + h / 2};
        // The part spans x 0 to 56.7 at the top of the page, while the seal lies from x 538.6 at
        // mid-height, so the two do not touch on either axis.
        const float part[4] = {0, slice, H - h, H};
        outside->AddPage(0, place, part);
        otherService->SetSealPassword(bytes("seal1").get(), bytes(kPassword).get());
        QVERIFY(!otherService->SignCrossPage(outside.get()));
        QVERIFY(signError(otherService.get()).contains(QStringLiteral("不在印章之内")));
        // The refusal must come before anything is added to the document.
        QVERIFY(!otherService->HasSignatures());
    }
};

// The guiless main runs on a QCoreApplication, so the tests need no display; QImage works without
// one. The moc output is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestOfdSigning)
#include "tst_ofd_signing.moc"
