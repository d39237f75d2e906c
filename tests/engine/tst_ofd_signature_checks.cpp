// What offline verification of OFD signatures proves: the signer holds the seal (forgeries made
// at test time from a real signed invoice and from a package signed here are refused), digital
// signatures in SignedData form, signatures addressed by IDs written as other producers write
// them, and references that would make the check hash without end.
#include "DrawnCoverage.h"
#include "OfdSigningSupport.h"

#include <QRegularExpression>

#include <cctype>

using namespace enginetest;
using namespace nsKestrum;

namespace {

const QString kSignature = QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml");
const QString kValue = QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat");
const QString kPage = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
const QString kList = QStringLiteral("Doc_0/Signs/Signatures.xml");

// Remembers the range and the last position a verification reports.
class RecordingProgress final : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return cancelAt > 0 && position >= cancelAt; }
    void SetRange(float, float to) override { total = to; }
    void SetProgress(float at) override { position = at; }
    void SetAction(Action) override {}
    float total = 0;
    float position = 0;
    float cancelAt = 0;
};

QByteArray sm3Of(const QByteArray& data)
{
    QByteArray digest;
    return testseals::openssl({"dgst", "-sm3", "-binary"}, data, &digest).isEmpty() ? digest : QByteArray();
}

// Sets the check value of the reference to path in Signature.xml.
void setCheckValue(QByteArray* signature, const QString& path, const QByteArray& digest)
{
    const QRegularExpression ref("(FileRef=\"/" + QRegularExpression::escape(path) + "\"><ofd:CheckValue>)[^<]*");
    QString text = QString::fromUtf8(*signature);
    text.replace(ref, "\\1" + QString::fromLatin1(digest.toBase64()));
    *signature = text.toUtf8();
}

// Another producer's signature list: the IDs and MaxSignId as it writes them.
void renameIds(QByteArray* list, const QList<QPair<QByteArray, QByteArray>>& ids, const QByteArray& max)
{
    for (const auto& id : ids)
        list->replace("ID=\"" + id.first + "\"", "ID=\"" + id.second + "\"");
    QString text = QString::fromUtf8(*list);
    text.replace(QRegularExpression("<ofd:MaxSignId>[^<]*</ofd:MaxSignId>"),
                 "<ofd:MaxSignId>" + QString::fromLatin1(max) + "</ofd:MaxSignId>");
    *list = text.toUtf8();
}

// Another spelling of an entry's name, as the rows of drawnPartsAreVerifiedOrNamed give it.
QByteArray respelled(const QByteArray& name, const QString& spelling)
{
    const int slash = name.indexOf('/');
    const QByteArray head = slash < 0 ? QByteArray() : name.left(slash);
    const QByteArray tail = slash < 0 ? name : name.mid(slash + 1);
    if (spelling == "case twin") {
        QByteArray out = name;
        for (char& c : out)
            c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
        return out;
    }
    if (spelling.startsWith("folder entry"))
        return name + "/";
    if (spelling == "leading slash")
        return "/" + name;
    if (spelling == "backslashes")
        return QByteArray(name).replace('/', '\\');
    if (spelling == "dot segment")
        return slash < 0 ? "./" + name : head + "/./" + tail;
    if (spelling == "dot-dot segment")
        return slash < 0 ? "x/../" + name : head + "/x/../" + tail;
    if (spelling == "double slash")
        return slash < 0 ? "/" + name : head + "//" + tail;
    if (spelling == "nul in name")
        return name + QByteArray(1, '\0') + "x";
    return name; // the same name twice
}

QList<ZipItem> itemsOf(const QMap<QString, QByteArray>& files)
{
    QList<ZipItem> items;
    for (auto it = files.begin(); it != files.end(); ++it)
        items << ZipItem{it.key(), it.value(), false, crc32(it.value()), quint32(it.value().size())};
    return items;
}

} // namespace

class TestOfdSignatureChecks : public OfdSigningTest {
    Q_OBJECT

    testseals::Identity m_stranger;
    QByteArray m_twice; // m_signed signed again on page 1: IDs "1" and "2"

    bool twiceReady()
    {
        if (!m_twice.isEmpty())
            return true;
        auto doc = open(m_signed);
        auto service = serviceOf(doc.get());
        if (!sign(service.get(), kPassword, 1)) {
            qWarning("signing failed: %s", qPrintable(signError(service.get())));
            return false;
        }
        m_twice = saved(doc.get());
        return !m_twice.isEmpty();
    }

    bool strangerReady()
    {
        if (m_stranger.ok() && !m_stranger.certificate.isEmpty())
            return true;
        m_stranger = testseals::makeIdentity(m_dir.filePath("strangers"), QStringLiteral("冒名者"));
        if (!m_stranger.ok())
            qWarning("%s", qPrintable(m_stranger.error));
        return m_stranger.ok();
    }

    // The holder of the store's seal, as an identity.
    testseals::Identity holder()
    {
        testseals::Identity signer;
        signer.plainKey = m_seal.plainKey;
        QByteArray der;
        signer.error = testseals::openssl({"x509", "-outform", "DER"}, testseals::readAll(m_seal.certificate), &der);
        signer.certificate = der;
        return signer;
    }

    // Signs Signature.xml again as the seal's holder, the seal and time kept.
    QString resignAsHolder(QMap<QString, QByteArray>* files)
    {
        QByteArray& value = (*files)[kValue];
        const QList<int> tbs = derbytes::children(value, derbytes::children(value, 0).value(0));
        if (tbs.size() != 5)
            return QStringLiteral("the signed value does not parse");
        QByteArray signedAgain;
        const QString e = testseals::sesSignature(derbytes::whole(value, tbs[1]), derbytes::whole(value, tbs[2]),
                                                  (*files)[kSignature],
                                                  QString::fromLatin1(derbytes::contentAt(value, tbs[4])), holder(),
                                                  m_dir.filePath("work"), &signedAgain);
        value = signedAgain;
        return e;
    }

    // twoPagePackage with a second body, a copy of the first.
    static QByteArray twoBodyPackage()
    {
        QMap<QString, QByteArray> files = zipEntries(twoPagePackage());
        for (const QString& name : files.keys())
            if (name.startsWith("Doc_0/"))
                files["Doc_1/" + name.mid(6)] = files[name];
        files["OFD.xml"].replace("</ofd:OFD>", "<ofd:DocBody><ofd:DocInfo><ofd:DocID>b2</ofd:DocID></ofd:DocInfo>"
                                               "<ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
        return zipArchive(files);
    }

    // The document of the package's body at index; null when there is none.
    static PdfAutoPtr<IPDFDocument> bodyDocument(IPDFDocument* doc, int index)
    {
        PdfAutoPtr<IOFDDocBodyManager> manager(doc ? doc->GetDocBodyManager() : nullptr);
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager ? manager->GetDocBodies() : nullptr);
        PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies ? bodies->Begin() : nullptr);
        for (int i = 0; it && it->MoveNext(); ++i)
            if (i == index)
                return PdfAutoPtr<IPDFDocument>(PdfAutoPtr<IOFDDocBody>(it->Current())->GetDocument());
        return PdfAutoPtr<IPDFDocument>();
    }

    // The verdict of each signature of each body of the package, opened anew, by "body/number":
    // empty when it verifies.
    QMap<QString, QString> bodyVerdicts(const QByteArray& package)
    {
        QMap<QString, QString> verdicts;
        auto doc = open(package);
        for (int b = 0; doc; ++b) {
            PdfAutoPtr<IPDFDocument> body = bodyDocument(doc.get(), b);
            if (!body)
                break;
            auto service = serviceOf(body.get());
            for (int id = 1; id <= 8 && service->HasSignatures(); ++id) {
                const bool ok = service->Verify(false, id);
                const QString why = toQString(service->GetVerifyError(id));
                if (!ok && why.endsWith(QStringLiteral("不存在")))
                    break;
                verdicts[QStringLiteral("%1/%2").arg(b).arg(id)] = ok ? QString() : why;
            }
        }
        return verdicts;
    }

private slots:
    // A signature verifies only when its signer holds the seal: the signer's certificate is one
    // the seal lists, as it is, and the signed value ends where its DER ends.
    void forgeriesAreRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        const QString notHolder = QStringLiteral("签名者证书不是印章所载的证书");
        for (const QString source : {QStringLiteral("invoice"), QStringLiteral("signed here")}) {
            QTest::addRow("%s, amount changed and re-signed by a stranger", qPrintable(source))
                << source << "re-signed" << notHolder;
            QTest::addRow("%s, a byte of the signer's certificate flipped", qPrintable(source))
                << source << "flipped" << notHolder;
            QTest::addRow("%s, bytes after the signed value", qPrintable(source))
                << source << "trailing" << QStringLiteral("签名值之后有多余的数据");
        }
        // The authority's seal kept, shown by a digital signature a stranger made.
        QTest::newRow("invoice, re-labelled Sign by a stranger, the seal named by BaseLoc")
            << "invoice" << "sign, seal file" << notHolder;
        QTest::newRow("invoice, re-labelled Sign by a stranger, the seal inside the SignedData")
            << "invoice" << "sign, seal carried" << notHolder;
    }

    void forgeriesAreRefused()
    {
        QVERIFY(ready());
        QVERIFY(strangerReady());
        QFETCH(QString, source);
        QFETCH(QString, change);
        QFETCH(QString, named);
        const QByteArray package = source == "invoice" ? readFile(fixture("ofd/signedFile.ofd")) : m_signed;
        QMap<QString, QByteArray> files = zipEntries(package);
        QByteArray& value = files[kValue];
        const QList<int> top = derbytes::children(value, 0);
        QCOMPARE(top.size(), 4);
        if (change == "trailing") {
            value += QByteArray("\0\0\x04tail", 7);
        } else if (change == "flipped") {
            // The last byte of the certificate: inside its own signature, so it still parses.
            int header = 0, length = 0;
            QVERIFY(derbytes::element(value, top[1], &header, &length));
            const int last = top[1] + header + length - 1;
            value[last] = char(value[last] ^ 0x01);
        } else if (change.startsWith("sign")) {
            QByteArray& page = files[kPage];
            QVERIFY(page.contains(">200.00<"));
            page.replace(">200.00<", ">900.00<");
            setCheckValue(&files[kSignature], kPage, sm3Of(page));
            const QByteArray seal = derbytes::whole(value, derbytes::children(value, top[0]).value(1));
            files[kList].replace("<ofd:Signature ID=\"2\"", "<ofd:Signature ID=\"2\" Type=\"Sign\"");
            QVERIFY(files[kList].contains("Type=\"Sign\""));
            if (change == "sign, seal file") {
                files["Doc_0/Signs/Sign_0/Seal.esl"] = seal;
                files[kSignature].replace("</ofd:SignedInfo>", "<ofd:Seal><ofd:BaseLoc>/Doc_0/Signs/Sign_0/Seal.esl"
                                                               "</ofd:BaseLoc></ofd:Seal></ofd:SignedInfo>");
            }
            QByteArray forged;
            QCOMPARE(testseals::signedData(files[kSignature], m_stranger, m_dir.filePath("strangers"), true, &forged,
                                           change == "sign, seal carried" ? seal : QByteArray()),
                     QString());
            value = forged;
            // The page shows the authority's seal over the changed amount.
            auto doc = open(zipArchive(files));
            QCOMPARE(sealIdsOn(doc.get(), 0).size(), 1);
        } else {
            QByteArray& page = files[kPage];
            if (page.contains(">200.00<"))
                page.replace(">200.00<", ">900.00<");
            else
                page.replace("ID=\"3\"", "ID=\"4\"");
            setCheckValue(&files[kSignature], kPage, sm3Of(page));
            // The seal, the signing time and the property as they were; a stranger's key.
            const QList<int> tbs = derbytes::children(value, top[0]);
            QCOMPARE(tbs.size(), 5);
            QByteArray forged;
            QCOMPARE(testseals::sesSignature(derbytes::whole(value, tbs[1]), derbytes::whole(value, tbs[2]),
                                             files[kSignature], QString::fromLatin1(derbytes::contentAt(value, tbs[4])),
                                             m_stranger, m_dir.filePath("strangers"), &forged),
                     QString());
            value = forged;
        }
        const QString why = verdict(zipArchive(files));
        QVERIFY2(why.contains(named), qPrintable(why));
        QVERIFY2(why.startsWith(source == "invoice" ? QStringLiteral("签名 2：") : QStringLiteral("签名 1：")),
                 qPrintable(why));
    }

    // A seal of the store signs only with a key whose certificate the seal lists: another key
    // with its own certificate put in the seal's folder signs nothing.
    void storeSignsOnlyWithTheSealsCertificate()
    {
        QVERIFY(ready());
        QVERIFY(strangerReady());
        const QString store = m_dir.filePath("SwappedSeals");
        const testseals::TestSeal seal = testseals::makeSeal(store, m_dir.filePath("work-swapped"), "swapped", kPassword);
        QVERIFY2(seal.ok(), qPrintable(seal.error));
        QByteArray pem;
        QCOMPARE(testseals::openssl({"x509", "-inform", "DER"}, m_stranger.certificate, &pem),
                 QString());
        QVERIFY(testseals::writeAll(seal.folder + "/cert.pem", pem));
        QCOMPARE(testseals::openssl({"pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", m_stranger.plainKey, "-out",
                                     seal.folder + "/key.p8", "-passout", "pass:" + QString::fromLatin1(kPassword)}),
                 QString());
        auto doc = open(twoPagePackage());
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(store));
        service->Initialize(storeText.get());
        QCOMPARE(PdfAutoPtr<IPDFReadOnlyCollection<IOFDSeal*>>(service->GetSeals())->GetCount(), 0);
        service->SetSealPassword(bytes("swapped").get(), bytes(kPassword).get());
        const float rect[4] = {100, 200, 300, 400};
        QVERIFY(!service->Sign(0, rect, bytes("swapped").get()));
        QVERIFY(toQString(service->GetSignError(bytes("swapped").get())).contains(QStringLiteral("不是印章所载的证书")));
        QVERIFY(!service->HasSignatures());
    }

    // A digital signature (Type "Sign") whose value is a SignedData over Signature.xml.
    void signedDataSignatures_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("changedAfter");
        QTest::addColumn<QString>("named");
        QTest::newRow("verifies") << "signed data" << false << QString();
        QTest::newRow("no certificate") << "without certificate" << false << QStringLiteral("签名值中没有签名者的证书");
        QTest::newRow("Signature.xml changed") << "signed data" << true << QStringLiteral("杂凑值不符");
        QTest::newRow("a bare SM2 value (r, s)") << "bare" << false << QStringLiteral("不带签名者的证书，无法验证");
    }

    void signedDataSignatures()
    {
        QVERIFY(ready());
        QFETCH(QString, form);
        QFETCH(bool, changedAfter);
        QFETCH(QString, named);
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        files[kList].replace("Type=\"Seal\"", "Type=\"Sign\"");
        const testseals::Identity signer = holder();
        QVERIFY2(signer.ok(), qPrintable(signer.error));
        QByteArray value;
        if (form == "bare")
            QCOMPARE(testseals::signSm2(signer.plainKey, m_dir.filePath("work"), files[kSignature], &value), QString());
        else
            QCOMPARE(testseals::signedData(files[kSignature], signer, m_dir.filePath("work"), form == "signed data",
                                           &value),
                     QString());
        files[kValue] = value;
        if (changedAfter)
            files[kSignature].replace("Version=\"1.0\"", "Version=\"1.1\"");
        const QString why = verdict(zipArchive(files));
        if (named.isEmpty()) {
            QVERIFY2(why.isEmpty(), qPrintable(why));
            auto doc = open(zipArchive(files));
            // No seal, so no stamp: the signature is known by its ID, a number. It is reported by
            // its signer, with no seal.
            PdfAutoPtr<IOFDSealInfo> info(serviceOf(doc.get())->GetSealInfo(1));
            QVERIFY(info);
            QVERIFY(!info->HasSeal());
            QVERIFY(toQString(info->GetSignedBy()).contains(QStringLiteral("测试签章人")));
            QVERIFY(toQString(info->GetCertificates()).contains(QStringLiteral("测试签章人")));
            QVERIFY(toQString(info->GetSealName()).isEmpty());
            QVERIFY(toQString(info->GetSealId()).isEmpty());
        } else {
            QVERIFY2(why.startsWith(QStringLiteral("签名 1：")) && why.contains(named), qPrintable(why));
        }
    }

    // Parts a signature does not reference are named beside the success: their changes went
    // unchecked. The signature list and the files of the signatures checked are no such parts,
    // unless the document's own structure uses them; parts are compared as reading finds them.
    void uncoveredPartsAreNamed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("signIds");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("failure");
        const QString page1 = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
        const QList<int> both{-1, 1};
        QTest::newRow("every part covered") << QString() << both << QString() << QString();
        QTest::newRow("a page left out, then emptied") << "leave out page" << both << page1 << QString();
        QTest::newRow("a part added after signing") << "add part" << both << QStringLiteral("Doc_0/Res/added.xml")
                                                    << QString();
        QTest::newRow("a reference in another case") << "other case" << both << QString() << QString();
        QTest::newRow("an added entry differing only in case from the page the document names")
            << "case twin" << both << QString() << QStringLiteral("文档包中有重复或仅写法不同的同名部分：");
        QTest::newRow("a stranger's signature showing the left-out page as its seal")
            << "stranger's seal file" << both << page1 << QString();
        QTest::newRow("a bare listing naming the left-out page") << "bare listing" << QList<int>{1} << page1
                                                                 << QString();
    }

    void uncoveredPartsAreNamed()
    {
        QVERIFY(ready());
        QFETCH(QString, change);
        QFETCH(QList<int>, signIds);
        QFETCH(QString, named);
        QFETCH(QString, failure);
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        const QString page1 = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
        if (change == "leave out page" || change == "stranger's seal file" || change == "bare listing") {
            const QRegularExpression ref("<ofd:Reference FileRef=\"/Doc_0/Pages/Page_1/Content.xml\">.*?</ofd:Reference>");
            QString text = QString::fromUtf8(files[kSignature]);
            QCOMPARE(text.count(ref), 1);
            files[kSignature] = text.remove(ref).toUtf8();
            QCOMPARE(resignAsHolder(&files), QString());
            files[page1] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"/>";
        }
        if (change == "add part") {
            files[named] = "<x/>";
        } else if (change == "other case") {
            // Parts are found whatever the case of their names: the page stays covered.
            files[kSignature].replace("FileRef=\"/Doc_0/Pages/Page_1/Content.xml\"",
                                      "FileRef=\"/doc_0/pages/PAGE_1/content.xml\"");
            QCOMPARE(resignAsHolder(&files), QString());
        } else if (change == "case twin") {
            // The document names its page in another case than the entry the signature hashes;
            // an entry in exactly that case is what reading would find.
            QByteArray& document = files["Doc_0/Document.xml"];
            QVERIFY(document.contains("BaseLoc=\"Pages/Page_0/Content.xml\""));
            document.replace("BaseLoc=\"Pages/Page_0/Content.xml\"", "BaseLoc=\"PAGES/Page_0/Content.xml\"");
            setCheckValue(&files[kSignature], "Doc_0/Document.xml", sm3Of(document));
            QCOMPARE(resignAsHolder(&files), QString());
            QCOMPARE(verdict(zipArchive(files)), QString());
            QByteArray twin = files[kPage];
            twin.replace("</ofd:Content>", "<ofd:Layer ID=\"900\"><ofd:TextObject ID=\"901\" Boundary=\"10 10 80 20\" "
                                           "Font=\"1\" Size=\"10\"><ofd:FillColor Value=\"255 0 0\"/><ofd:TextCode "
                                           "X=\"0\" Y=\"10\">900.00</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content>");
            files["Doc_0/PAGES/Page_0/Content.xml"] = twin;
        } else if (change == "stranger's seal file") {
            // A stranger's digital signature over the same parts, whose seal file is the page.
            QVERIFY(strangerReady());
            QByteArray signature = files[kSignature];
            signature.replace("/Doc_0/Signs/Sign_0/SignedValue.dat", "/Doc_0/Signs/Sign_9/SignedValue.dat");
            signature.replace("</ofd:SignedInfo>", "<ofd:Seal><ofd:BaseLoc>/" + page1.toUtf8() +
                                                       "</ofd:BaseLoc></ofd:Seal></ofd:SignedInfo>");
            QByteArray value;
            QCOMPARE(testseals::signedData(signature, m_stranger, m_dir.filePath("strangers"), true, &value), QString());
            files["Doc_0/Signs/Sign_9/Signature.xml"] = signature;
            files["Doc_0/Signs/Sign_9/SignedValue.dat"] = value;
            files[kList].replace("</ofd:Signatures>", "<ofd:Signature ID=\"9\" Type=\"Sign\" "
                                                      "BaseLoc=\"/Doc_0/Signs/Sign_9/Signature.xml\"/></ofd:Signatures>");
        } else if (change == "bare listing") {
            files[kList].replace("</ofd:Signatures>",
                                 "<ofd:Signature ID=\"99\" BaseLoc=\"/" + page1.toUtf8() + "\"/></ofd:Signatures>");
        }
        auto doc = open(zipArchive(files));
        auto service = serviceOf(doc.get());
        for (const int signId : signIds) {
            const bool verified = service->Verify(false, signId);
            const QString why = toQString(service->GetVerifyError(signId));
            if (!failure.isEmpty()) {
                QVERIFY2(!verified && why.startsWith(failure), qPrintable(why));
                QVERIFY2(why.contains("Doc_0/PAGES/Page_0/Content.xml") && why.contains(kPage), qPrintable(why));
                continue;
            }
            QVERIFY2(verified, qPrintable(why));
            const QStringList uncovered = toQString(service->GetUncoveredParts(signId)).split('\n', Qt::SkipEmptyParts);
            QStringList expected = named.isEmpty() ? QStringList() : QStringList{named};
            // Checked alone, the first seal leaves the stranger's signature files uncovered.
            if (signId != -1 && change == "stranger's seal file")
                expected << QStringLiteral("Doc_0/Signs/Sign_9/Signature.xml") << QStringLiteral("Doc_0/Signs/Sign_9/SignedValue.dat");
            QCOMPARE(uncovered, expected);
        }
    }

    // Whatever entries and spellings are added to a signed package, what drawing reads of it is
    // verified by a signature or named among the parts left out, and reads alike in other ZIP
    // readers; else verification refuses it.
    // Each row adds, for every entry of the signed package, a second entry of that spelling
    // (holding a forged copy, or nothing for the empty folder) before and after it, or gives the
    // entry's local header another name.
    void drawnPartsAreVerifiedOrNamed_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("spelling");
        const QStringList spellings{"case twin",     "folder entry with data", "folder entry, empty",
                                    "leading slash", "backslashes",            "dot segment",
                                    "dot-dot segment", "double slash",         "same name twice",
                                    "nul in name",   "local name differs"};
        for (const QString& package : {QStringLiteral("signed here"), QStringLiteral("signed twice here"),
                                       QStringLiteral("ofd/signedFile.ofd")})
            for (const QString& spelling : spellings)
                QTest::newRow(qPrintable(package + ": " + spelling)) << package << spelling;
    }

    void drawnPartsAreVerifiedOrNamed()
    {
        QVERIFY(ready());
        QFETCH(QString, package);
        QFETCH(QString, spelling);
        if (package == "signed twice here")
            QVERIFY(twiceReady());
        const QByteArray original = package == "signed here"         ? m_signed
                                    : package == "signed twice here" ? m_twice
                                                                     : readFile(fixture(package));
        QVERIFY(!original.isEmpty());
        bool verified = false;
        const std::string originalBytes = original.toStdString();
        QVERIFY(coverage::drawnButNotCovered(m_factory.get(), open(original).get(), &verified, &originalBytes).empty());
        QVERIFY2(verified, "the package as signed verifies");
        QList<ZipItem> items;
        for (const StoredEntry& e : storedEntries(original))
            items << ZipItem{e.name, e.packed, e.method == 8, e.crc, e.size};
        int tried = 0, refused = 0;
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].name.endsWith('/'))
                continue;
            for (const bool before : {true, false}) {
                QList<ZipItem> mutated = items;
                if (spelling == "local name differs") {
                    if (!before)
                        continue;
                    mutated[i].localName = "Doc_0/Evil.xml";
                } else {
                    ZipItem twin = items[i];
                    twin.rawName = respelled(items[i].name.toUtf8(), spelling);
                    QByteArray plain = items[i].deflated ? inflateRaw(items[i].stored, items[i].size) : items[i].stored;
                    if (spelling == "folder entry, empty")
                        plain.clear();
                    else if (plain.contains("</ofd:Content>"))
                        plain.replace("</ofd:Content>", "<ofd:Layer ID=\"9000\"><ofd:PathObject ID=\"9001\" "
                                                        "Boundary=\"0 0 50 50\"><ofd:AbbreviatedData>M 0 0 L 50 0 L 50 50 "
                                                        "C</ofd:AbbreviatedData></ofd:PathObject></ofd:Layer></ofd:Content>");
                    else
                        plain.append(" ");
                    twin.deflated = false;
                    twin.stored = plain;
                    twin.crc = crc32(plain);
                    twin.size = quint32(plain.size());
                    mutated.insert(before ? i : i + 1, twin);
                }
                const QByteArray archive = zipOfItems(mutated);
                auto doc = open(archive);
                if (!doc)
                    continue;
                ++tried;
                bool stillVerified = false;
                const std::string bytes = archive.toStdString();
                const std::string missed =
                    coverage::drawnButNotCovered(m_factory.get(), doc.get(), &stillVerified, &bytes);
                QVERIFY2(missed.empty(), qPrintable(QStringLiteral("%1 (%2): %3").arg(items[i].name,
                                                                                     before ? "before" : "after",
                                                                                     QString::fromStdString(missed))));
                refused += !stillVerified;
            }
        }
        QVERIFY(tried > 0);
        // A second entry for a part reading reaches, a name no part can have, or a local header
        // of another name: an ambiguity every verification refuses.
        QCOMPARE(refused, tried);
    }

    // IDs written as "s001" and "s007": each seal's number reaches its own signature, counter-
    // signing adds "s008" and keeps the others, and removal takes the one asked for.
    void signaturesKeepTheirWrittenIds()
    {
        QVERIFY(ready());
        QVERIFY(twiceReady());
        QMap<QString, QByteArray> files = zipEntries(m_twice);
        QByteArray& list = files["Doc_0/Signs/Signatures.xml"];
        QVERIFY2(list.contains("ID=\"1\"") && list.contains("ID=\"2\""), list.constData());
        renameIds(&list, {{"1", "s001"}, {"2", "s007"}}, "s007");
        QVERIFY(list.contains("<ofd:MaxSignId>s007</ofd:MaxSignId>"));
        // The second signature's value is broken: only it fails.
        QByteArray& second = files["Doc_0/Signs/Sign_1/SignedValue.dat"];
        second[second.size() - 5] = char(second[second.size() - 5] ^ 0x5A);
        auto doc = open(zipArchive(files));
        auto service = serviceOf(doc.get());
        const QList<int> first = sealIdsOn(doc.get(), 0), other = sealIdsOn(doc.get(), 1);
        QCOMPARE(first.size(), 1);
        QCOMPARE(other.size(), 1);
        QVERIFY(first[0] != other[0]);
        QVERIFY2(service->Verify(false, first[0]), qPrintable(toQString(service->GetVerifyError(first[0]))));
        QVERIFY(!service->Verify(false, other[0]));
        const QString why = toQString(service->GetVerifyError(other[0]));
        QVERIFY2(why.startsWith(QStringLiteral("签名 s007：")), qPrintable(why));

        QVERIFY2(sign(service.get(), kPassword, 0), qPrintable(signError(service.get())));
        const QByteArray counterSigned = zipEntries(saved(doc.get()))["Doc_0/Signs/Signatures.xml"];
        for (const QByteArray& kept : {QByteArray("ID=\"s001\""), QByteArray("ID=\"s007\""), QByteArray("ID=\"s008\""),
                                       QByteArray("<ofd:MaxSignId>s008</ofd:MaxSignId>")})
            QVERIFY2(counterSigned.contains(kept), counterSigned.constData());
        QCOMPARE(sealIdsOn(doc.get(), 0).size(), 2);

        QVERIFY(service->RemoveSignature(other[0]));
        QVERIFY(sealIdsOn(doc.get(), 1).isEmpty());
        QVERIFY(sealIdsOn(doc.get(), 0).contains(first[0]));
        QVERIFY(!zipEntries(saved(doc.get()))["Doc_0/Signs/Signatures.xml"].contains("ID=\"s007\""));
    }

    // A new signature's ID lies above every MaxSignId and every ID whose stamps are known in the
    // session, also of a signature removed since; every MaxSignId then names it.
    void newIdsLieAboveEveryIdInUse_data()
    {
        QTest::addColumn<QByteArrayList>("maxima");
        QTest::addColumn<bool>("removeSecond");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("two MaxSignId, the later higher") << QByteArrayList{"2", "9"} << false << QByteArray("10");
        QTest::newRow("two MaxSignId, the earlier higher") << QByteArrayList{"s012", "2"} << false << QByteArray("s013");
        QTest::newRow("no MaxSignId, the last signature removed") << QByteArrayList{} << true << QByteArray("3");
    }

    void newIdsLieAboveEveryIdInUse()
    {
        QVERIFY(ready());
        QVERIFY(twiceReady());
        QFETCH(QByteArrayList, maxima);
        QFETCH(bool, removeSecond);
        QFETCH(QByteArray, expected);
        QMap<QString, QByteArray> files = zipEntries(m_twice);
        QByteArray& list = files["Doc_0/Signs/Signatures.xml"];
        // The first before the signatures, the others after them.
        QString text = QString::fromUtf8(list);
        text.replace(QRegularExpression("<ofd:MaxSignId>[^<]*</ofd:MaxSignId>"),
                     maxima.isEmpty() ? QString() : "<ofd:MaxSignId>" + maxima[0] + "</ofd:MaxSignId>");
        for (const QByteArray& max : maxima.mid(1))
            text.replace("</ofd:Signatures>", "<ofd:MaxSignId>" + max + "</ofd:MaxSignId></ofd:Signatures>");
        list = text.toUtf8();
        QCOMPARE(list.count("<ofd:MaxSignId>"), maxima.size());
        auto doc = open(zipArchive(files));
        auto service = serviceOf(doc.get());
        if (removeSecond) {
            QCOMPARE(sealIdsOn(doc.get(), 1), QList<int>{2});
            QVERIFY(service->RemoveSignature(2));
        }
        QVERIFY2(sign(service.get(), kPassword, 0), qPrintable(signError(service.get())));
        const QByteArray after = zipEntries(saved(doc.get()))["Doc_0/Signs/Signatures.xml"];
        QVERIFY2(after.contains("<ofd:Signature ID=\"" + expected + "\""), after.constData());
        QCOMPARE(after.count("<ofd:MaxSignId>"), qMax(1, maxima.size()));
        QCOMPARE(after.count("<ofd:MaxSignId>" + expected + "</ofd:MaxSignId>"), qMax(1, maxima.size()));
        if (expected.toInt() > 0)
            QVERIFY(sealIdsOn(doc.get(), 0).contains(expected.toInt()));
    }

    // A signature listed twice, by its own ID or by another, is shown and checked once, and its
    // removal takes every listing.
    void signatureListedTwice_data()
    {
        QTest::addColumn<QByteArray>("secondId");
        QTest::addColumn<bool>("otherCase");
        QTest::newRow("same ID") << QByteArray("1") << false;
        QTest::newRow("another ID") << QByteArray("5") << false;
        QTest::newRow("another ID, the file written in another case") << QByteArray("5") << true;
    }

    void signatureListedTwice()
    {
        QVERIFY(ready());
        QFETCH(QByteArray, secondId);
        QFETCH(bool, otherCase);
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        QByteArray& list = files["Doc_0/Signs/Signatures.xml"];
        const QRegularExpressionMatch listing =
            QRegularExpression("<ofd:Signature ID=\"1\"[^>]*/>").match(QString::fromUtf8(list));
        QVERIFY2(listing.hasMatch(), list.constData());
        QByteArray again = listing.captured(0).toUtf8().replace("ID=\"1\"", "ID=\"" + secondId + "\"");
        if (otherCase) {
            QVERIFY(again.contains("/Doc_0/Signs/Sign_0/Signature.xml"));
            again.replace("/Doc_0/Signs/Sign_0/Signature.xml", "/doc_0/SIGNS/sign_0/signature.XML");
        }
        list.replace("</ofd:Signatures>", again + "</ofd:Signatures>");
        auto doc = open(zipArchive(files));
        auto service = serviceOf(doc.get());
        const QList<int> ids = sealIdsOn(doc.get(), 0);
        QCOMPARE(ids.size(), 1);
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
        QVERIFY(service->RemoveSignature(ids[0]));
        QVERIFY(sealIdsOn(doc.get(), 0).isEmpty());
        QVERIFY(!service->HasSignatures());
        const QByteArray after = zipEntries(saved(doc.get()))["Doc_0/Signs/Signatures.xml"];
        QVERIFY2(!after.contains("<ofd:Signature "), after.constData());
    }

    // Each distinct part is hashed once, and more bytes than the bound are refused before any
    // hashing; the verdict comes either way.
    void referenceBombsStayWithinTheBound_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("referencesEach");
        QTest::addColumn<QString>("named");
        // Below the count of references one signature may have.
        QTest::newRow("9000 references to one 16 MB part") << 1 << 9000 << QStringLiteral("在签章后被修改");
        QTest::newRow("70 parts of 16 MB, past the bound") << 70 << 1 << QStringLiteral("超出验证的上限");
    }

    void referenceBombsStayWithinTheBound()
    {
        QVERIFY(ready());
        QFETCH(int, parts);
        QFETCH(int, referencesEach);
        QFETCH(QString, named);
        const QByteArray big(16 << 20, 'x');
        const QByteArray packed = deflate(big), digest = sm3Of(big).toBase64();
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        QByteArray refs;
        QList<ZipItem> extra;
        for (int i = 0; i < parts; ++i) {
            const QString name = QStringLiteral("Doc_0/Res/big_%1.bin").arg(i);
            extra << ZipItem{name, packed, true, crc32(big), quint32(big.size())};
            refs += ("<ofd:Reference FileRef=\"/" + name.toLatin1() + "\"><ofd:CheckValue>" + digest +
                     "</ofd:CheckValue></ofd:Reference>")
                        .repeated(referencesEach);
        }
        files[kSignature].replace("</ofd:References>", refs + "</ofd:References>");
        const QByteArray package = zipOfItems(itemsOf(files) + extra);
        PdfAutoPtr<RecordingProgress> progress(new RecordingProgress);
        const QString why = verdict(package, -1, progress.get());
        QVERIFY2(why.contains(named), qPrintable(why));
        if (parts == 1) {
            // The big part hashed once, beside the package's own small parts, after the check of
            // the package's data inflated each entry once.
            QVERIFY(progress->total >= 2 * big.size() && progress->total < 2 * big.size() + (1 << 20));
            QCOMPARE(progress->position, progress->total);
        } else {
            QCOMPARE(progress->total, 0.0f);
        }
    }

    // Listings that reach one large part in many spellings read it once, for the seals drawn and
    // for the verdict alike.
    void listingsOfOneLargePartReadItOnce()
    {
        QVERIFY(ready());
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        const QByteArray big(60 << 20, 'x');
        const QByteArray name = "Doc_0/Res/bigpartfile.xml";
        QByteArray listings;
        for (int i = 0; i < 999; ++i) {
            // Each listing spells the name in its own case: the letters of "bigpartfile" by the bits of i.
            QByteArray spelled = name;
            for (int bit = 0, at = 10; at < spelled.size() && bit < 11; ++at)
                if (std::isalpha(static_cast<unsigned char>(spelled[at])) && (i >> bit++ & 1))
                    spelled[at] = char(std::toupper(static_cast<unsigned char>(spelled[at])));
            listings += "<ofd:Signature ID=\"" + QByteArray::number(i + 2) + "\" BaseLoc=\"/" + spelled + "\"/>";
        }
        files[kList].replace("</ofd:Signatures>", listings + "</ofd:Signatures>");
        QList<ZipItem> items = itemsOf(files);
        items << ZipItem{QString::fromLatin1(name), deflate(big), true, crc32(big), quint32(big.size())};
        const QByteArray package = zipOfItems(items);
        QVERIFY(package.size() < 2 << 20);
        auto doc = open(package);
        QCOMPARE(sealIdsOn(doc.get(), 0), QList<int>{1});
        auto service = serviceOf(doc.get());
        QVERIFY(!service->Verify(false, -1));
        const QString why = toQString(service->GetVerifyError(-1));
        QVERIFY2(why.startsWith(QStringLiteral("签名 2：签名文件无法解析")), qPrintable(why));
        QVERIFY2(service->Verify(false, 1), qPrintable(toQString(service->GetVerifyError(1))));
    }

    // Signature files past what one pass over the signatures reads, all together: verification
    // says so and hashes nothing; listing the seals stops there.
    void signatureFilesPastTheBound()
    {
        QVERIFY(ready());
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        // Five more listings, each of its own 60 MB Signature.xml (the one signed, padded).
        const QByteArray padded = files[kSignature] + "<!--" + QByteArray(60 << 20, ' ') + "-->";
        QList<ZipItem> extra;
        QByteArray listings;
        for (int i = 2; i <= 6; ++i) {
            const QString name = QStringLiteral("Doc_0/Signs/Sign_%1/Signature.xml").arg(i);
            extra << ZipItem{name, deflate(padded), true, crc32(padded), quint32(padded.size())};
            listings += "<ofd:Signature ID=\"" + QByteArray::number(i) + "\" BaseLoc=\"/" + name.toUtf8() + "\"/>";
        }
        files[kList].replace("</ofd:Signatures>", listings + "</ofd:Signatures>");
        const QByteArray package = zipOfItems(itemsOf(files) + extra);
        QVERIFY(package.size() < 4 << 20);
        PdfAutoPtr<RecordingProgress> progress(new RecordingProgress);
        const QString why = verdict(package, -1, progress.get());
        QVERIFY2(why == QStringLiteral("签名 6：签名文件合计超过 256 MB，超出验证的上限，未验证"), qPrintable(why));
        QCOMPARE(progress->total, 0.0f);
        // Four of them fit beside the first; the fifth passes the bound and is not shown.
        auto doc = open(package);
        QCOMPARE(sealIdsOn(doc.get(), 0), (QList<int>{1, 2, 3, 4, 5}));
    }

    // A package other readers could read otherwise is not signed: its own check would refuse the
    // new seal. Said as verification says it.
    void ambiguousPackageIsNotSigned()
    {
        QVERIFY(ready());
        QMap<QString, QByteArray> files = zipEntries(twoPagePackage());
        files["Doc_0/pages/page_0/content.xml"] = files["Doc_0/Pages/Page_0/Content.xml"];
        auto doc = open(zipArchive(files));
        QVERIFY(doc);
        auto service = serviceOf(doc.get());
        QVERIFY(!sign(service.get(), kPassword));
        QVERIFY2(signError(service.get()).startsWith(QStringLiteral("文档包中有重复或仅写法不同的同名部分：")),
                 qPrintable(signError(service.get())));
        QVERIFY(!service->HasSignatures());
    }

    // Signing changes the signing body's signature list (or OFD.xml when it makes the list): the
    // signatures of any body that cover it are named beforehand, so that the user can be asked.
    // Checked against the verdicts: signed anyway, the seals that held and fail afterwards are
    // the one named and no other, and the new seal holds.
    void signaturesASecondSealWouldBreakAreNamed_data()
    {
        QTest::addColumn<bool>("twoBodies");       // else one body whose seal covers its own list
        QTest::addColumn<QList<int>>("signedFirst"); // the bodies signed beforehand, in order
        QTest::addColumn<int>("signing");           // the body signed now
        QTest::addColumn<QString>("broken");        // body and verdict of the seal that fails then
        QTest::newRow("own list signed by another producer")
            << false << QList<int>{} << 0
            << QStringLiteral("0 签名 1：引用 /Doc_0/Signs/Signatures.xml 的校验值不符，文件在签章后被修改");
        QTest::newRow("second body signed, first body signs")
            << true << QList<int>{1} << 0 << QStringLiteral("1 签名 1：引用 /OFD.xml 的校验值不符，文件在签章后被修改");
        QTest::newRow("first body signed, second body signs")
            << true << QList<int>{0} << 1 << QStringLiteral("0 签名 1：引用 /OFD.xml 的校验值不符，文件在签章后被修改");
        QTest::newRow("counter-seal on the first body after both")
            << true << QList<int>{0, 1} << 0
            << QStringLiteral("1 签名 1：引用 /Doc_0/Signs/Signatures.xml 的校验值不符，文件在签章后被修改");
    }

    void signaturesASecondSealWouldBreakAreNamed()
    {
        QFETCH(bool, twoBodies);
        QFETCH(QList<int>, signedFirst);
        QFETCH(int, signing);
        QFETCH(QString, broken);
        QVERIFY(ready());
        QByteArray package;
        if (twoBodies) {
            package = twoBodyPackage();
            for (const int body : signedFirst) {
                auto doc = open(package);
                auto service = serviceOf(bodyDocument(doc.get(), body).get());
                QVERIFY(sign(service.get(), kPassword));
                package = saved(doc.get());
            }
        } else {
            auto own = open(m_signed);
            QCOMPARE(toQString(serviceOf(own.get())->GetSignaturesBrokenBySigning()), QString());
            // A producer that signs its signature list.
            QMap<QString, QByteArray> files = zipEntries(m_signed);
            files[kSignature].replace("</ofd:References>", "<ofd:Reference FileRef=\"/" + kList.toUtf8() +
                                                               "\"><ofd:CheckValue>" + sm3Of(files[kList]).toBase64() +
                                                               "</ofd:CheckValue></ofd:Reference></ofd:References>");
            QCOMPARE(resignAsHolder(&files), QString());
            package = zipArchive(files);
        }
        const QMap<QString, QString> before = bodyVerdicts(package);
        auto doc = open(package);
        PdfAutoPtr<IPDFDocument> body = bodyDocument(doc.get(), signing);
        QVERIFY(body);
        auto service = serviceOf(body.get());
        QCOMPARE(toQString(service->GetSignaturesBrokenBySigning()), QStringLiteral("1"));
        QVERIFY(sign(service.get(), kPassword, 1));
        const QMap<QString, QString> after = bodyVerdicts(saved(body.get()));
        QStringList failing;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (it.value().isEmpty() && !after.value(it.key()).isEmpty())
                failing << it.key().left(1) + " " + after.value(it.key());
        QCOMPARE(failing, QStringList{broken});
        int held = 0;
        for (const QString& key : before.keys())
            held += key.startsWith(QString::number(signing) + "/");
        const QString added = QStringLiteral("%1/%2").arg(signing).arg(held + 1);
        QVERIFY2(after.contains(added) && after.value(added).isEmpty(), qPrintable(after.value(added)));
    }

    // In a package of two bodies, the second signed over OFD.xml: the first body's document
    // answers that a signature covers the document information, so a save from it keeps the
    // modification date, and the second body's seal stays valid.
    void anotherBodysSealCoversTheDocumentInformation()
    {
        QVERIFY(ready());
        auto doc = open(twoBodyPackage());
        QVERIFY(doc);
        QVERIFY(!serviceOf(doc.get())->CoversDocInfo());
        PdfAutoPtr<IPDFDocument> secondDoc = bodyDocument(doc.get(), 1);
        QVERIFY(secondDoc);
        QVERIFY(sign(serviceOf(secondDoc.get()).get(), kPassword));
        // From the first body's document; signing it would make its signature list in OFD.xml.
        QVERIFY(serviceOf(doc.get())->CoversDocInfo());
        QCOMPARE(toQString(serviceOf(doc.get())->GetSignaturesBrokenBySigning()), QStringLiteral("1"));
        const QByteArray bytes = saved(doc.get());
        auto reopened = open(bytes);
        QVERIFY(serviceOf(reopened.get())->CoversDocInfo());
        PdfAutoPtr<IPDFDocument> signedBody = bodyDocument(reopened.get(), 1);
        QVERIFY(signedBody);
        auto service = serviceOf(signedBody.get());
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
    }

    // A removed seal whose signed value or seal file is another part's file (an attachment's, a
    // tag file): the file stays while a kept part names it.
    void removalKeepsFilesOthersName_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::newRow("signed value an attachment") << QByteArray("SignedValue");
        QTest::newRow("seal file an attachment") << QByteArray("Seal");
    }

    void removalKeepsFilesOthersName()
    {
        QVERIFY(ready());
        QFETCH(QByteArray, element);
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        const QByteArray attachment = "attached bytes";
        files["Doc_0/Attachs/notes.dat"] = attachment;
        files["Doc_0/Attachs/Attachments.xml"] =
            "<?xml version=\"1.0\"?><ofd:Attachments xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Attachment "
            "ID=\"900\" Name=\"notes.dat\"><ofd:FileLoc>notes.dat</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files["Doc_0/Document.xml"].replace("</ofd:Document>", "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>"
                                                              "</ofd:Document>");
        if (element == "SignedValue")
            files[kSignature].replace("/Doc_0/Signs/Sign_0/SignedValue.dat", "/Doc_0/Attachs/notes.dat");
        else
            files[kSignature].replace("</ofd:SignedInfo>",
                                      "<ofd:Seal><ofd:BaseLoc>/Doc_0/Attachs/notes.dat</ofd:BaseLoc></ofd:Seal></ofd:SignedInfo>");
        auto doc = open(zipArchive(files));
        auto service = serviceOf(doc.get());
        const QList<int> ids = sealIdsOn(doc.get(), 0);
        QVERIFY(service->HasSignatures());
        QVERIFY(service->RemoveSignature(ids.value(0, 1)));
        const QMap<QString, QByteArray> after = zipEntries(saved(doc.get()));
        QCOMPARE(after.value("Doc_0/Attachs/notes.dat"), attachment);
        QVERIFY(!after.value(kList).contains("<ofd:Signature "));
        QVERIFY(!after.contains(kSignature));
    }

    // A cancelled verification ends with its own text.
    void cancelledVerificationSaysSo()
    {
        QVERIFY(ready());
        QMap<QString, QByteArray> files = zipEntries(m_signed);
        const QByteArray big(8 << 20, 'y');
        files["Doc_0/Res/big.bin"] = big;
        files[kSignature].replace("</ofd:References>", "<ofd:Reference FileRef=\"/Doc_0/Res/big.bin\"><ofd:CheckValue>" +
                                                           sm3Of(big).toBase64() + "</ofd:CheckValue></ofd:Reference></ofd:References>");
        PdfAutoPtr<RecordingProgress> progress(new RecordingProgress);
        progress->cancelAt = 1 << 20;
        QCOMPARE(verdict(zipArchive(files), -1, progress.get()), QString::fromUtf8(kVerifyCancelledText));
        QVERIFY(progress->position < big.size());
    }
};

QTEST_GUILESS_MAIN(TestOfdSignatureChecks)
#include "tst_ofd_signature_checks.moc"
