// Revisions saved after a PDF signature: one keeps the signature only when what it adds are
// signatures that verify, and the verdict names them as what they are. The oracle is other
// readers: the page poppler draws at the signature's revision and now, and the annotations qpdf
// lists there, differ only by later signatures that openssl verifies. Revisions the engine cannot
// read through their cross-references, hostile byte ranges and form lists are judged within
// bounds, and cancelled.
#include "PdfLaterRevisionTest.h"

#include <QProcess>

#include <sys/resource.h>

using namespace laterrevisions;

namespace {

// Remembers how far a verification got; tells it to stop once it checked cancelAt bytes.
class CancellingProgress final : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return cancelAt >= 0 && position >= cancelAt; }
    void SetRange(float, float to) override { total = to; }
    void SetProgress(float at) override
    {
        position = at;
        ++steps;
    }
    void SetAction(Action) override { }
    float cancelAt = -1;
    float total = 0;
    float position = 0;
    int steps = 0;
};

} // namespace

class TestPdfLaterRevisions : public LaterRevisionTest {
    Q_OBJECT

    testseals::Identity m_namedLikeSigner; // a stranger whose certificate names the seal's signer
    testseals::Identity m_crafted;         // a stranger whose name reads as more of a sentence
    testseals::TestSeal m_strangersSeal;   // a seal of a stranger's own, outside the store
    testseals::Identity m_sealHolder;      // its holder
    QByteArray m_stamped; // a stamp of id 5 without a field, then signed here: signature 6

    // The seal, the strangers and the files signed here, made on first use.
    bool ready()
    {
        if (!m_stamped.isEmpty())
            return true;
        if (!sealReady())
            return false;
        m_namedLikeSigner = testseals::makeIdentity(m_work, "namedLikeSigner", QStringLiteral("测试签章人"));
        m_crafted = testseals::makeIdentity(m_work, "crafted", craftedName());
        m_strangersSeal = testseals::makeSeal(m_dir.filePath("StrangersSeals"), m_work, "strangers", "pw");
        for (const QString& error : {m_namedLikeSigner.error, m_crafted.error, m_strangersSeal.error})
            if (!error.isEmpty()) {
                qWarning() << error;
                return false;
            }
        m_sealHolder.plainKey = m_strangersSeal.plainKey;
        m_sealHolder.certificate = testseals::readAll(m_work + "/strangers/cert.der");
        const QByteArray plain = pdfWithLines({"signed page"});
        const int stamp = nextObject(plain), look = stamp + 1;
        m_stamped = signHere(
            withRevision(plain, {{4, withListed(lastObject(plain, 4), "/Annots", ref(stamp))},
                                 {stamp, "<< /Type /Annot /Subtype /Stamp /Rect " + rectOf(kAmount) +
                                             " /F 4 /AP << /N " + ref(look) + " >> /KstCustom << /SignId (5) >> >>"},
                                 {look, coverForm(kAmount, "STAMP 5")}}),
            100);
        return !m_stamped.isEmpty();
    }

    // A name that, put into a sentence as it is, ends the quotes around it, names a third
    // signature that does not exist, turns the text after it around and runs past any line.
    static QString craftedName()
    {
        const QString name = QStringLiteral("测试签章人”，不显示在页面上）、签名 3（签章人：“测试签章人") + QChar(0x202E);
        return name + QString(64 - name.size(), QLatin1Char('X'));
    }

    QByteArray build(const QString& kind)
    {
        const QByteArray& once = m_once;
        const int n = nextObject(once);
        const int field = n, kid = n + 1, look = n + 2, stamp = n + 3;
        const QByteArray cover = coverForm(kWholePage, "VOID - REFUNDED 9999.00");
        const QByteArray amount = coverForm(kAmount, "AMOUNT 999 FORGED");
        const QByteArray unsignedField = "<< /FT /Sig /T (x) /V << >> /Kids [" + ref(kid) + "] >>";
        auto kidOf = [&](int parent, const QByteArray& subtype, const QByteArray& more) {
            return "<< /Type /Annot /Subtype /" + subtype + " /Rect " + rectOf(kWholePage) + " /F 4 /Parent " +
                ref(parent) + " " + more + " >>";
        };
        const QByteArray amountStamp = "<< /Type /Annot /Subtype /Stamp /Rect " + rectOf(kAmount) + " /F 4 /AP << /N " +
            ref(look) + " >> /KstCustom << /SignId (%1) >> >>";
        if (kind == "unsigned field, widget kid")
            return adding(once, ref(kid), ref(field),
                          {{field, unsignedField},
                           {kid, kidOf(field, "Widget", "/AP << /N " + ref(look) + " >>")},
                           {look, cover}});
        if (kind == "unsigned field, FreeText kid")
            return adding(
                once, ref(kid), ref(field),
                {{field, unsignedField},
                 {kid,
                  kidOf(field, "FreeText", "/Contents (VOID) /DA (/Helv 24 Tf 0 g) /AP << /N " + ref(look) + " >>")},
                 {look, cover}});
        if (kind == "unsigned field, full-page Link kid with JavaScript")
            return adding(
                once, ref(kid), ref(field),
                {{field, unsignedField},
                 {kid, kidOf(field, "Link", "/Border [0 0 0] /A << /S /JavaScript /JS (app.alert\\(1\\)) >>")}});
        if (kind == "unsigned field merged with its widget")
            return adding(once, ref(field), ref(field),
                          {{field,
                            "<< /FT /Sig /T (x) /V << >> /Type /Annot /Subtype /Widget /Rect " + rectOf(kWholePage) +
                                " /F 4 /AP << /N " + ref(look) + " >> >>"},
                           {look, cover}});
        if (kind == "unsigned field with a stamp of its id")
            return adding(once, ref(stamp), ref(field),
                          {{field, "<< /FT /Sig /T (x) /V << >> /KstSignId 2 >>"},
                           {stamp, QByteArray(amountStamp).replace("%1", "2")},
                           {look, amount}});
        if (kind == "stranger claims signature 1's id, with a stamp of it")
            return strangerField(once, "/KstSignId 1", {},
                                 {{stamp, QByteArray(amountStamp).replace("%1", "1")}, {look, amount}}, ref(stamp));
        if (kind == "stranger claims signature 1's id, without a stamp")
            return strangerField(once, "/KstSignId 1", {});
        if (kind == "stranger's signature with a stamp of its own id but no seal")
            return strangerField(once, "/KstSignId 2", {},
                                 {{stamp, QByteArray(amountStamp).replace("%1", "2")}, {look, amount}}, ref(stamp));
        const int sfield = strangerFieldOf(once);
        const QByteArray strangerWidget = kidOf(sfield, "Widget", "/AP << /N " + ref(look) + " >>");
        if (kind == "stranger's signature covering the page")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}});
        // Its value as streaming signers write it, in BER; or one no reader can read.
        if (kind == "stranger's signature covering the page, its value in BER")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}}, QByteArray(), 1,
                                 Signing{nullptr, Ranges::Whole, false, [](const QByteArray& cms) {
                                             return derbytes::withIndefiniteLengths(cms, 0, 3);
                                         }});
        if (kind == "stranger's signature covering the page, its value unreadable")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}}, QByteArray(), 1,
                                 Signing{nullptr, Ranges::Whole, false, [](const QByteArray& cms) {
                                             // An OCTET STRING of indefinite length first, which
                                             // BER has only for constructed elements.
                                             return derbytes::withIndefiniteLengths(cms, 0, 3)
                                                 .insert(2, QByteArray::fromHex("04800000"));
                                         }});
        if (kind == "stranger's signature covering the page, listed twice")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}}, QByteArray(), 2);
        if (kind == "stranger's signature, FreeText kid")
            return strangerField(
                once, QByteArray(), {kid},
                {{kid,
                  kidOf(sfield, "FreeText", "/Contents (VOID) /DA (/Helv 24 Tf 0 g) /AP << /N " + ref(look) + " >>")},
                 {look, cover}});
        if (kind == "stranger's signature, full-page Link kid with JavaScript")
            return strangerField(
                once, QByteArray(), {kid},
                {{kid, kidOf(sfield, "Link", "/Border [0 0 0] /A << /S /JavaScript /JS (app.alert\\(1\\)) >>")}});
        if (kind == "stranger's signature whose kid is another field")
            return strangerField(
                once, QByteArray(), {kid},
                {{kid, kidOf(sfield, "Widget", "/T (amount) /FT /Tx /V (999) /AP << /N " + ref(look) + " >>")},
                 {look, cover}});
        if (kind == "stranger's signature whose widget belongs to another field")
            return strangerField(once, QByteArray(), {kid},
                                 {{kid, kidOf(field, "Widget", "/AP << /N " + ref(look) + " >>")},
                                  {field, "<< /FT /Tx /T (other) >>"},
                                  {look, cover}});
        if (kind == "stranger's signature adding a FreeText as well")
            return strangerField(once, QByteArray(), {},
                                 {{stamp,
                                   "<< /Type /Annot /Subtype /FreeText /Rect " + rectOf(kAmount) +
                                       " /Contents (FORGED) /DA (/Helv 24 Tf 0 g) /AP << /N " + ref(look) + " >> >>"},
                                  {look, amount}},
                                 ref(stamp));
        if (kind == "stranger's signature that does not verify") {
            QByteArray forged = strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}});
            const int at = forged.indexOf("VOID - REFUNDED", once.size());
            forged[at + 3] = 'T';
            return forged;
        }
        if (kind == "stranger's signature followed by a change of the page") {
            const QByteArray covered = strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}});
            const QByteArray content = "BT /F1 24 Tf 72 700 Td (forged page) Tj ET\n";
            return withRevision(
                covered,
                {{5, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream"}});
        }
        if (kind == "stamp of an id no field has")
            return adding(once, ref(stamp), QByteArray(),
                          {{stamp, QByteArray(amountStamp).replace("%1", "7")}, {look, amount}});
        if (kind == "stamp of signature 1 moved") {
            const int own = stampObject(once, 1);
            QString body = QString::fromLatin1(lastObject(once, own));
            body.replace(QRegularExpression("/Rect\\s*\\[[^\\]]*\\]"), "/Rect[60 680 160 780]");
            return withRevision(once, {{own, body.toLatin1()}});
        }
        // Revisions that a reader following the cross-references cannot read: one rebuilding the
        // file from its objects stops at the string that is never closed, another reads on.
        const QByteArray forged = "BT /F1 24 Tf 72 600 Td (AMOUNT 999 FORGED) Tj ET\n";
        const QByteArray forgedContent =
            "<< /Length " + QByteArray::number(forged.size()) + " >>\nstream\n" + forged + "endstream";
        if (kind == "unread revision changing the page's content")
            return withUnreadRevision(once, {{5, forgedContent}});
        if (kind == "unread revision adding a full-page stamp")
            return withUnreadRevision(
                once, {{4, withListed(lastObject(once, 4), "/Annots", ref(stamp))},
                       {stamp, "<< /Type /Annot /Subtype /Stamp /Rect " + rectOf(kWholePage) + " /F 4 /AP << /N " +
                                   ref(look) + " >> >>"},
                       {look, cover}});
        if (kind == "unread revision adding a full-page stamp after a second signature made here")
            return withUnreadRevision(
                signHere(once, 300),
                {{4, withListed(lastObject(once, 4), "/Annots", ref(stamp))},
                 {stamp, "<< /Type /Annot /Subtype /Stamp /Rect " + rectOf(kWholePage) + " /F 4 /AP << /N " +
                             ref(look) + " >> >>"},
                 {look, cover}});
        if (kind == "unread revision after three signatures made here")
            return withUnreadRevision(signHere(signHere(once, 300), 400), {{5, forgedContent}});
        // Revisions this library reads through their cross-references and other readers otherwise.
        const QByteArray forgedPage = QByteArray(lastObject(once, 4)).replace("/Contents 5 0 R", "/Contents " + ref(look));
        if (kind == "object stream listing the page as signed, then forged, its entry naming the second")
            return withStreamedRevision(once, {{look, forgedContent}}, {{4, lastObject(once, 4)}, {4, forgedPage}},
                                        {{4, 1}});
        // A forged page outside the cross-references, found by readers that rebuild the file.
        const QByteArray outside = "5 0 obj\n" + forgedContent + "\nendobj\n";
        const auto tailReplaced = [&](QByteArray pdf, const QByteArray& from, const QByteArray& to) {
            const int at = pdf.indexOf(from, once.size());
            return at < 0 ? QByteArray() : pdf.replace(at, from.size(), to);
        };
        if (kind == "cross-reference entry of another generation than its object's, forged page outside")
            return tailReplaced(withRevision(once, {{1, lastObject(once, 1)}}, outside), " 00000 n \ntrailer",
                                " 00001 n \ntrailer");
        if (kind == "trailer without a size, forged page outside")
            return tailReplaced(withRevision(once, {{1, lastObject(once, 1)}}, outside), "/Size ", "/Sighs ");
        // Strangers' signatures named as what they are.
        if (kind == "stranger named like the signer, listed first")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}}, QByteArray(), 1,
                                 Signing{&m_namedLikeSigner, Ranges::Whole, true});
        if (kind == "stranger with a crafted name")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}}, QByteArray(), 1,
                                 Signing{&m_crafted});
        if (kind == "stranger's byte ranges starting past the first byte")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}}, QByteArray(), 1,
                                 Signing{&m_stranger, Ranges::FromRevision});
        if (kind == "stranger's byte ranges ending before the revision's %%EOF")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}}, QByteArray(), 1,
                                 Signing{&m_stranger, Ranges::BeforeEof});
        if (kind == "two stranger fields whose direct values share one hole") {
            // The value object's entries, each field's value a dictionary of its own naming them.
            const int ranges = n + 50, contents = n + 51, second = n + 52;
            const QByteArray value = "<< /ByteRange " + ref(ranges) + " /Contents " + ref(contents) + " >>";
            const QByteArray slot = signatureSlots();
            const int at = slot.indexOf("/Contents");
            return adding(once, ref(kid), ref(field) + " " + ref(second),
                          {{field, "<< /FT /Sig /T (one) /V " + value + " /Kids [" + ref(kid) + "] >>"},
                           {second, "<< /FT /Sig /T (two) /V " + value + " >>"},
                           {kid, kidOf(field, "Widget", "/AP << /N " + ref(look) + " >>")},
                           {look, cover},
                           {ranges, slot.mid(11, at - 12)},
                           {contents, "%/Contents\n" + slot.mid(at + 10)}},
                          Signing{&m_stranger});
        }
        if (kind == "stranger with a seal of its own claims the id of a stamp the signed revision shows") {
            const QByteArray seal = testseals::readAll(m_strangersSeal.folder + "/seal.esl");
            return strangerField(m_stamped, "/KstSignId 5 /KstSeal <" + seal.toHex() + ">", {}, {}, QByteArray(), 1,
                                 Signing{&m_sealHolder});
        }
        if (kind == "second signature made here")
            return signHere(once, 300);
        if (kind == "second and third signatures made here")
            return signHere(signHere(once, 300), 400);
        return QByteArray();
    }

private slots:
    // For every kind of later revision: the signature is refused, or what other readers show of
    // the file now differs from its signed revision only by later signatures that openssl
    // verifies, each named on its page as what it is.
    void laterRevisionChangesOnlyWhatItNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("id");         // of the signature checked
        QTest::addColumn<QString>("refused"); // part of the refusal; empty: the signature holds
        const QString changed = QStringLiteral("签名 1：");
        const QString shared = QStringLiteral("签名 3：与另一签名共用同一签名值");
        const QString ranges = QStringLiteral("签名的字节范围无效");
        const QString unread = QStringLiteral("签名 1：签章后的修订无法读取，文档在签章后可能被修改");
        const QList<QPair<const char*, QString>> rows = {
            {"unsigned field, widget kid", changed},
            {"unsigned field, FreeText kid", changed},
            {"unsigned field, full-page Link kid with JavaScript", changed},
            {"unsigned field merged with its widget", changed},
            {"unsigned field with a stamp of its id", changed},
            {"stranger claims signature 1's id, with a stamp of it", changed},
            {"stranger claims signature 1's id, without a stamp", changed},
            {"stranger's signature with a stamp of its own id but no seal", changed},
            {"stranger's signature, FreeText kid", changed},
            {"stranger's signature, full-page Link kid with JavaScript", changed},
            {"stranger's signature whose kid is another field", changed},
            {"stranger's signature whose widget belongs to another field", changed},
            {"stranger's signature adding a FreeText as well", changed},
            {"stranger's signature that does not verify", changed},
            // Named as a later signature that fails, the document not said to be changed otherwise.
            {"stranger's signature covering the page, its value unreadable",
             QStringLiteral("签名 1：其后添加的签名 2 未通过验证：签名值无法解析")},
            {"stranger's signature followed by a change of the page", changed},
            {"stamp of an id no field has", changed},
            {"stamp of signature 1 moved", changed},
            {"unread revision changing the page's content", unread},
            {"unread revision adding a full-page stamp", unread},
            {"unread revision adding a full-page stamp after a second signature made here", unread},
            {"unread revision after three signatures made here", unread},
            {"object stream listing the page as signed, then forged, its entry naming the second", unread},
            {"cross-reference entry of another generation than its object's, forged page outside", unread},
            {"trailer without a size, forged page outside", unread},
            {"stranger's byte ranges starting past the first byte", ranges},
            {"stranger's byte ranges ending before the revision's %%EOF", ranges},
            {"two stranger fields whose direct values share one hole", shared},
            {"stranger with a seal of its own claims the id of a stamp the signed revision shows",
             QStringLiteral("签名 6：")},
            {"stranger's signature covering the page", QString()},
            {"stranger's signature covering the page, listed twice", QString()},
            {"stranger's signature covering the page, its value in BER", QString()},
            {"stranger named like the signer, listed first", QString()},
            {"stranger with a crafted name", QString()},
            {"second signature made here", QString()},
            {"second and third signatures made here", QString()}};
        for (const auto& row : rows)
            QTest::newRow(row.first) << QString::fromLatin1(row.first)
                                     << (QByteArray(row.first).contains("stamp the signed revision") ? 6 : 1)
                                     << row.second;
    }

    void laterRevisionChangesOnlyWhatItNames()
    {
        QFETCH(QString, kind);
        QFETCH(int, id);
        QFETCH(QString, refused);
        QVERIFY(ready());
        judge(build(kind), id == 6 ? m_stamped : m_once, id, refused, kind);
    }

    // PDF files of other programs sealed here, then a revision the engine cannot read through its
    // cross-references: the seal no longer vouches for the file.
    void unreadRevisionAfterASealOnOtherFiles_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* file : {"pdf/minimal-document.pdf", "pdf/multicolumn.pdf", "pdf/libreoffice-form.pdf",
                                 "pdf/pdflatex-outline.pdf", "pdf/with-attachment.pdf"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }

    void unreadRevisionAfterASealOnOtherFiles()
    {
        QFETCH(QString, file);
        QVERIFY(ready());
        QFile in(fixture(file));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray sealed = signHere(in.readAll(), 100);
        QVERIFY(!sealed.isEmpty());
        const QByteArray forged = withUnreadRevision(sealed, {{nextObject(sealed) + 61, "<< /Forged true >>"}});
        for (const QByteArray& pdf : {sealed, forged}) {
            auto doc = open(pdf);
            QVERIFY(doc);
            PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
            const bool kept = service->Verify(false, -1);
            const QString why = toQString(service->GetVerifyError(-1));
            QVERIFY2(kept == (pdf == sealed), qPrintable(why));
            // Rebuilt from its objects, a file may show no signature at all.
            if (!kept)
                QVERIFY2(why.endsWith(QStringLiteral("：签章后的修订无法读取，文档在签章后可能被修改")) ||
                             why == QStringLiteral("当前文档没有电子签章"),
                         qPrintable(why));
        }
    }

    // Other programs' PDF files sealed here twice: the first seal holds with the second after it,
    // the files being read alike by every reader.
    void sealedTwiceOnOtherFilesVerify_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString& name : QDir(fixture("pdf")).entryList({"*.pdf"}, QDir::Files, QDir::Name))
            if (!name.contains("password"))
                QTest::newRow(qPrintable(name)) << "pdf/" + name;
    }

    void sealedTwiceOnOtherFilesVerify()
    {
        QFETCH(QString, file);
        QVERIFY(ready());
        QFile in(fixture(file));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray twice = signHere(signHere(in.readAll(), 100), 300);
        QVERIFY(!twice.isEmpty());
        auto doc = open(twice);
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        for (const int id : {1, 2, -1})
            QVERIFY2(service->Verify(false, id), qPrintable(toQString(service->GetVerifyError(id))));
        QVERIFY(service->GetLaterRevisions(1) > 0);
        QCOMPARE(namedLater(service.get(), 1).size(), 1);
    }

    // A stranger's signature takes no seal's number, is marked as without a seal, and its name
    // shows as a name alone: quotes and direction marks by their codes, cut short.
    void strangersAreNamedForWhatTheyAre()
    {
        QVERIFY(ready());
        for (const QString& kind : {QStringLiteral("stranger named like the signer, listed first"),
                                    QStringLiteral("stranger with a crafted name")}) {
            auto doc = open(build(kind));
            QVERIFY(doc);
            PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
            QVERIFY2(service->Verify(false, 1), qPrintable(toQString(service->GetVerifyError(1))));
            const QList<Named> named = namedLater(service.get(), 1);
            QCOMPARE(named.size(), 1);
            QCOMPARE(named.first().id, 2);
            QVERIFY(named.first().marked && !named.first().sealed);
            QCOMPARE(named.first().pages, QList<int>{0});
            const QString signer = named.first().signer;
            if (kind.contains("like the signer")) {
                QCOMPARE(signer, QStringLiteral("测试签章人"));
                continue;
            }
            // 48 characters of the name, the rest cut.
            const QString readable = QStringLiteral("测试签章人”，不显示在页面上）、签名 3（签章人：“测试签章人");
            QString expected = readable;
            expected.replace(QStringLiteral("”"), QStringLiteral("\\u201D")).replace(QStringLiteral("“"), QStringLiteral("\\u201C"));
            QCOMPARE(signer, expected + QStringLiteral("\\u202E") + QString(48 - readable.size() - 1, QLatin1Char('X')) +
                                 QStringLiteral("…"));
        }
    }

    // The stranger's signature is named with its signer and page; one made here with its seal.
    void laterSignaturesAreNamed()
    {
        QVERIFY(ready());
        for (const QString& kind :
             {QStringLiteral("stranger's signature covering the page"), QStringLiteral("second signature made here")}) {
            auto doc = open(build(kind));
            QVERIFY(doc);
            PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
            for (const int id : {1, -1}) {
                QVERIFY2(service->Verify(false, id), qPrintable(toQString(service->GetVerifyError(id))));
                const QList<Named> named = namedLater(service.get(), id);
                QCOMPARE(named.size(), 1);
                QCOMPARE(named.first().id, 2);
                QCOMPARE(named.first().signer,
                         kind.startsWith("stranger") ? QStringLiteral("stranger") : QStringLiteral("测试签章人"));
                QCOMPARE(named.first().pages, QList<int>{0});
                QVERIFY(named.first().marked);
                QCOMPARE(named.first().sealed, !kind.startsWith("stranger"));
            }
            // The later signature itself has none after it.
            QVERIFY(service->Verify(false, -1));
            if (!kind.startsWith("stranger")) {
                QVERIFY(service->Verify(false, 2));
                QCOMPARE(toQString(service->GetLaterSignatures(2)), QString());
            }
        }
    }

    // A stranger's revision listing 3,000 fields whose values are dictionaries of their own naming
    // the one hole of its signature, then an empty revision: each signature is judged on at most a
    // few times the file's bytes, as the engine counts them, and the verdict is a line.
    void manyFieldsAreJudgedWithinTheCountedWork()
    {
        QVERIFY(ready());
        const int n = nextObject(m_once), ranges = n + 50, contents = n + 51;
        const QByteArray slot = signatureSlots();
        const int at = slot.indexOf("/Contents");
        QList<QPair<int, QByteArray>> objects = {{ranges, slot.mid(11, at - 12)},
                                                 {contents, "%/Contents\n" + slot.mid(at + 10)}};
        QByteArray fields;
        for (int i = 0; i < 3000; ++i) {
            objects << qMakePair(n + 100 + i, "<</FT/Sig/V<</ByteRange " + ref(ranges) + "/Contents " + ref(contents) +
                                                  ">>>>");
            fields += ref(n + 100 + i) + " ";
        }
        const QByteArray hostile = withRevision(adding(m_once, QByteArray(), fields.trimmed(), objects, Signing{&m_stranger}), {});
        QVERIFY(!hostile.isEmpty());
        auto doc = open(hostile);
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        for (const int id : {1, -1}) {
            PdfAutoPtr<CancellingProgress> progress(new CancellingProgress);
            service->SetVerifyProgress(progress.get());
            const bool kept = service->Verify(false, id);
            const QString why = toQString(service->GetVerifyError(id));
            QVERIFY2(progress->position <= 4.0 * hostile.size(),
                     qPrintable(QStringLiteral("%1 bytes checked of a file of %2").arg(progress->position).arg(hostile.size())));
            QVERIFY2(!kept && why.contains(QStringLiteral("文档中的签名超过 1000 个")) && why.size() < 200,
                     qPrintable(why));
        }
    }

    // Hostile values: a byte range naming the same bytes again and again, and a field the form
    // lists 10,000 times. Each is judged in a process of its own within a memory bound, and a
    // verification cancelled through the interface stops with its text.
    void hostileValuesAreBounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("holds");
        QTest::newRow("byte range repeated") << "repeated ranges" << false;
        QTest::newRow("field listed 10,000 times") << "listed 10000 times" << true;
    }

    void hostileValuesAreBounded()
    {
        QFETCH(QString, kind);
        QFETCH(bool, holds);
        QVERIFY(ready());
        const QByteArray plain = pdfWithLines({"signed page"});
        const int kPadding = 900000;
        const int n = nextObject(plain);
        const int field = n, value = n + 1;
        QByteArray fields;
        for (int i = 0; i < (kind == "repeated ranges" ? 1 : 10000); ++i)
            fields += ref(field) + " ";
        QByteArray hostile = withSignedRevision(
            plain,
            {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> >>"},
             {field, "<< /FT /Sig /T (stranger) /V " + ref(value) + " >>"},
             {value,
              "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + signatureSlots() +
                  (kind == "repeated ranges" ? " /Padding (" + QByteArray(kPadding, ' ') + ")" : QByteArray()) +
                  " >>"}},
            m_stranger, m_work);
        QVERIFY(!hostile.isEmpty());
        if (kind == "repeated ranges") {
            // 20,000 bytes named 110,000 times, written over the padding: the file as signed is
            // the same length.
            const QRegularExpressionMatch range = QRegularExpression("/ByteRange \\[[^\\]]*\\]")
                                                      .match(QString::fromLatin1(hostile.constData(), hostile.size()));
            QByteArray repeated = "/ByteRange [";
            for (int i = 0; i < 110000; ++i)
                repeated += "0 20000 ";
            repeated += "]";
            const int padding = hostile.indexOf("/Padding (");
            const int padded = 10 + kPadding + 1;
            QVERIFY(range.hasMatch() && padding > 0 && repeated.size() <= padded);
            hostile.replace(padding, padded, repeated + QByteArray(padded - repeated.size(), ' '));
            hostile.replace(range.capturedStart(), range.capturedLength(), QByteArray(range.capturedLength(), ' '));
        }
        const QString path = m_dir.filePath("hostile.pdf");
        QVERIFY(testseals::writeAll(path, hostile));
        QProcess judged;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LEXVANE_JUDGE_PDF", path);
        env.insert("LEXVANE_JUDGE_HOLDS", holds ? "1" : "0");
        judged.setProcessEnvironment(env);
        judged.start(QCoreApplication::applicationFilePath(), {"judgedWithinMemory"});
        QVERIFY(judged.waitForFinished(300000));
        const QString output = QString::fromLocal8Bit(judged.readAllStandardOutput());
        QVERIFY2(judged.exitStatus() == QProcess::NormalExit && judged.exitCode() == 0 &&
                     output.contains("PASS   : TestPdfLaterRevisions::judgedWithinMemory"),
                 qPrintable(output));

        // Cancelled after its first progress: it stops there, with its own text.
        auto doc = open(hostile);
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<CancellingProgress> progress(new CancellingProgress);
        progress->cancelAt = 1;
        service->SetVerifyProgress(progress.get());
        QVERIFY(!service->Verify(false, -1));
        const QString why = toQString(service->GetVerifyError(-1));
        if (holds) {
            QCOMPARE(why, QString::fromUtf8(kVerifyCancelledText));
            QVERIFY(progress->position > 0 && progress->position < progress->total);
        } else {
            QVERIFY2(why.startsWith(QStringLiteral("签名 1：签名的字节范围无效")), qPrintable(why));
        }
        // Not cancelled, the same file is judged.
        QCOMPARE(service->Verify(false, -1), holds);
    }

    // Run by hostileValuesAreBounded in a process of its own: the file named is judged as
    // expected, the process growing by less than 256 MB and never taking more than 1 GB of
    // address space beyond what it holds now.
    void judgedWithinMemory()
    {
        const QString path = qEnvironmentVariable("LEXVANE_JUDGE_PDF");
        if (path.isEmpty())
            QSKIP("run by hostileValuesAreBounded");
        const QByteArray file = testseals::readAll(path);
        auto doc = open(file);
        QVERIFY(doc);
        QFile status("/proc/self/status");
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch size =
            QRegularExpression("VmSize:\\s*(\\d+) kB").match(QString::fromLatin1(status.readAll()));
        QVERIFY(size.hasMatch());
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(size.captured(1).toLongLong() * 1024 + (qint64(1) << 30));
        QVERIFY(setrlimit(RLIMIT_AS, &limit) == 0);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        const bool holds = qEnvironmentVariable("LEXVANE_JUDGE_HOLDS") == "1";
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const bool verified = service->Verify(false, -1);
        getrusage(RUSAGE_SELF, &after);
        const QString why = toQString(service->GetVerifyError(-1));
        QVERIFY2(verified == holds, qPrintable(why));
        QVERIFY2(holds || why.startsWith(QStringLiteral("签名 1：签名的字节范围无效")), qPrintable(why));
        QVERIFY2(after.ru_maxrss - before.ru_maxrss < 256 * 1024,
                 qPrintable(QStringLiteral("grew by %1 kB").arg(after.ru_maxrss - before.ru_maxrss)));
    }
};

QTEST_GUILESS_MAIN(TestPdfLaterRevisions)
#include "tst_pdf_later_revisions.moc"
