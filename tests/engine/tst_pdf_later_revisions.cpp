// Revisions saved after a PDF signature: one keeps the signature only when what it adds are
// signatures that verify, and the verdict names them. The oracle is what the user sees: the page
// drawn at the signature's revision and at the last one, and the annotations listed there; what
// changed lies inside a later signature that verifies and that the verdict names (its place read
// by another reader). Hostile byte ranges and form lists are judged within bounds, and cancelled.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "PdfBytes.h"
#include "PdfRevisionSupport.h"
#include "TestSeals.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <functional>

using namespace enginetest;
using namespace nsKestrum;
using namespace pdfrevisions;

namespace {

QByteArray ref(int num) { return QByteArray::number(num) + " 0 R"; }

// A form drawing a white box over bbox (page space) with the text in it.
QByteArray coverForm(const QRectF& box, const QByteArray& text)
{
    const QByteArray w = QByteArray::number(box.width()), h = QByteArray::number(box.height());
    const QByteArray content = "q 1 1 1 rg 0 0 " + w + " " + h + " re f Q BT 0 0 0 rg /Helv 24 Tf 12 " +
        QByteArray::number(box.height() / 2) + " Td (" + text + ") Tj ET\n";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + w + " " + h +
        "] /Resources << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length " +
        QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
}

QByteArray rectOf(const QRectF& r)
{
    return "[" + QByteArray::number(r.left()) + " " + QByteArray::number(r.top()) + " " +
        QByteArray::number(r.right()) + " " + QByteArray::number(r.bottom()) + "]";
}

// Page space rectangles (x0, y0 as left/top, x1, y1 as right/bottom).
const QRectF kWholePage(0, 0, 612, 792);
const QRectF kAmount(60, 680, 340, 60);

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

// A later signature as the verdict names it: number, signer, pages (0-based).
struct Named {
    int id = 0;
    QString signer;
    QList<int> pages;
};

QList<Named> namedLater(IOFDSignatureService* service, int signId)
{
    QList<Named> out;
    for (const QString& line : toQString(service->GetLaterSignatures(signId)).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        Named named;
        named.id = fields.value(0).toInt();
        named.signer = fields.value(1);
        for (const QString& page : fields.value(2).split(',', Qt::SkipEmptyParts))
            named.pages << page.toInt() - 1;
        out << named;
    }
    return out;
}

// The file as another reader (qpdf) sees it: where a signature's widgets and seal stamps lie.
class OtherReader {
public:
    OtherReader(const QByteArray& pdf, const QString& work)
    {
        const QString path = work + QStringLiteral("/other-reader.pdf");
        if (!testseals::writeAll(path, pdf))
            return;
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), path});
        if (!qpdf.waitForFinished(60000))
            return;
        const QJsonArray parts = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray();
        m_objects = parts.at(1).toObject();
        const QJsonObject root = dict(m_objects.value("trailer").toObject().value("value").toObject().value("/Root"));
        pagesOf(root.value("/Pages"), 0);
        const QJsonObject form = dict(root.value("/AcroForm"));
        QSet<QString> seen;
        listFields(resolve(form.value("/Fields")).toArray(), QString(), 0, &seen);
    }
    bool ok() const { return !m_pages.isEmpty(); }

    // The rectangles (page space) on the 0-based page of the widgets of the signature numbered id
    // (its KstSignId, else its place in the form) and of its seal stamps.
    QList<QRectF> signatureRects(int id, int page) const
    {
        QList<QRectF> out;
        const auto field = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return f.id == id; });
        if (field == m_fields.end() || page >= m_pages.size())
            return out;
        for (const QJsonValue& annotRef : resolve(dict(m_pages[page]).value("/Annots")).toArray()) {
            const QJsonObject annot = dict(annotRef);
            const QString stampId = annot.value("/KstCustom").toObject().value("/SignId").toVariant().toString();
            const bool widget = field->widgets.contains(annotRef.toString());
            const bool stamp = field->engineId && annot.value("/Subtype").toString() == "/Stamp" &&
                (stampId == QString::number(id) || stampId == "u:" + QString::number(id));
            if (widget || stamp)
                out << rectFrom(annot.value("/Rect").toArray());
        }
        return out;
    }

private:
    struct Field {
        int id = 0;
        bool engineId = false;
        QStringList widgets; // the field itself and its kids
    };

    QJsonValue resolve(const QJsonValue& value) const
    {
        if (!value.isString() || !QRegularExpression("^\\d+ \\d+ R$").match(value.toString()).hasMatch())
            return value;
        const QJsonObject object = m_objects.value("obj:" + value.toString()).toObject();
        return object.contains("stream") ? object.value("stream").toObject().value("dict") : object.value("value");
    }
    QJsonObject dict(const QJsonValue& value) const { return resolve(value).toObject(); }

    static QRectF rectFrom(const QJsonArray& r)
    {
        const double x0 = r.at(0).toDouble(), y0 = r.at(1).toDouble(), x1 = r.at(2).toDouble(), y1 = r.at(3).toDouble();
        return QRectF(QPointF(qMin(x0, x1), qMin(y0, y1)), QPointF(qMax(x0, x1), qMax(y0, y1)));
    }

    void pagesOf(const QJsonValue& node, int depth)
    {
        const QJsonObject d = dict(node);
        if (d.value("/Type").toString() == "/Page" || depth > 8) {
            m_pages << node;
            return;
        }
        for (const QJsonValue& kid : resolve(d.value("/Kids")).toArray())
            pagesOf(kid, depth + 1);
    }

    // Each field with a signature value once, in the form's order.
    void listFields(const QJsonArray& fields, const QString& inheritedType, int depth, QSet<QString>* seen)
    {
        for (const QJsonValue& entry : fields) {
            if (entry.isString() && seen->contains(entry.toString()))
                continue;
            seen->insert(entry.toString());
            const QJsonObject d = dict(entry);
            const QString type = d.contains("/FT") ? d.value("/FT").toString() : inheritedType;
            if (type == "/Sig" && resolve(d.value("/V")).isObject()) {
                Field f;
                f.engineId = d.contains("/KstSignId");
                f.id = f.engineId ? d.value("/KstSignId").toInt() : m_fields.size() + 1;
                f.widgets << entry.toString();
                for (const QJsonValue& kid : resolve(d.value("/Kids")).toArray())
                    f.widgets << kid.toString();
                m_fields << f;
            }
            if (depth < 8)
                listFields(resolve(d.value("/Kids")).toArray(), type, depth + 1, seen);
        }
    }

    QJsonObject m_objects;
    QList<QJsonValue> m_pages;
    QList<Field> m_fields;
};

// An annotation as the engine lists it on a page.
struct Listed {
    int subtype = 0;
    QRectF rect;
    bool operator==(const Listed& o) const { return subtype == o.subtype && rect == o.rect; }
};

} // namespace

class TestPdfLaterRevisions : public FactoryTest {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_store, m_work;
    testseals::TestSeal m_seal;
    testseals::Identity m_stranger;
    QByteArray m_once; // signed here with the seal: signature 1

    // The seal, the stranger's key and the file signed here once, made on first use.
    bool ready()
    {
        if (!m_once.isEmpty())
            return true;
        if (!m_dir.isValid())
            return false;
        m_store = m_dir.filePath("Seals");
        m_work = m_dir.filePath("work");
        m_seal = testseals::makeSeal(m_store, m_work, "seal", "pw");
        m_stranger = testseals::makeIdentity(m_work, "stranger");
        if (!m_seal.ok() || !m_stranger.ok()) {
            qWarning() << m_seal.error << m_stranger.error;
            return false;
        }
        m_once = signHere(pdfWithLines({"signed page"}), 100);
        return !m_once.isEmpty();
    }

    QByteArray signHere(const QByteArray& pdf, float left)
    {
        auto doc = open(pdf);
        if (!doc)
            return QByteArray();
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        PdfAutoPtr<IPDFWideString> storeText(new WideText(m_store));
        service->Initialize(storeText.get());
        service->SetSealPassword(bytes("seal").get(), bytes("pw").get());
        const float rect[4] = {left, left + 100, 400, 500};
        return service->Sign(0, rect, bytes("seal").get()) ? saved(doc.get()) : QByteArray();
    }

    // The once-signed file with one more revision: the page (object 4) lists annots more, the
    // form lists fields more, and the objects come along.
    QByteArray adding(const QByteArray& pdf, const QByteArray& annots, const QByteArray& fields,
                      QList<QPair<int, QByteArray>> objects, bool signedByStranger = false)
    {
        QByteArray catalog = lastObject(pdf, 1);
        const QRegularExpressionMatch formRef =
            QRegularExpression("/AcroForm\\s*(\\d+) 0 R").match(QString::fromLatin1(catalog));
        if (!fields.isEmpty()) {
            if (formRef.hasMatch()) {
                const int form = formRef.captured(1).toInt();
                objects << qMakePair(form, withListed(lastObject(pdf, form), "/Fields", fields));
            } else {
                objects << qMakePair(1, withListed(catalog, "/Fields", fields));
            }
        }
        if (!annots.isEmpty())
            objects << qMakePair(4, withListed(lastObject(pdf, 4), "/Annots", annots));
        return signedByStranger ? withSignedRevision(pdf, objects, m_stranger, m_work) : withRevision(pdf, objects);
    }

    // A revision adding a signature field of the stranger (value signed over the revision) with
    // the given entries, its kids listed on the page, and more objects.
    QByteArray strangerField(const QByteArray& pdf, const QByteArray& entries, const QList<int>& kids,
                             QList<QPair<int, QByteArray>> more = {}, const QByteArray& moreAnnots = QByteArray(),
                             int listings = 1)
    {
        const int field = nextObject(pdf) + 40, value = field + 1;
        QByteArray kidRefs, fields;
        for (int kid : kids)
            kidRefs += ref(kid) + " ";
        for (int i = 0; i < listings; ++i)
            fields += ref(field) + " ";
        more << qMakePair(field,
                          "<< /FT /Sig /T (stranger) /V " + ref(value) + " " + entries +
                              (kids.isEmpty() ? QByteArray() : " /Kids [" + kidRefs + "]") + " >>")
             << qMakePair(value,
                          "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + signatureSlots() +
                              " >>");
        return adding(pdf, (kidRefs + moreAnnots).trimmed(), fields.trimmed(), more, true);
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
        const int sfield = n + 40; // the stranger's field, as strangerField numbers it
        const QByteArray strangerWidget = kidOf(sfield, "Widget", "/AP << /N " + ref(look) + " >>");
        if (kind == "stranger's signature covering the page")
            return strangerField(once, QByteArray(), {kid}, {{kid, strangerWidget}, {look, cover}});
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
        if (kind == "second signature made here")
            return signHere(once, 300);
        if (kind == "second and third signatures made here")
            return signHere(signHere(once, 300), 400);
        return QByteArray();
    }

    // What the engine lists on the page of the document.
    QList<Listed> listed(IPDFDocument* doc, int index)
    {
        QList<Listed> out;
        PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(index));
        PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
        PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots->Begin());
        while (it->MoveNext()) {
            PdfAutoPtr<IPDFPageAnnot> a(it->Current());
            PdfAutoPtr<IPDFAnnot> annot(a->GetAnnot());
            PdfAutoPtr<IPDFAP> ap(annot ? annot->GetTypedAP() : nullptr);
            const PdfRectF r = ap ? ap->GetRect() : PdfRectF{0, 0, 0, 0};
            out << Listed{a->GetSubtype(), QRectF(QPointF(r.left, r.bottom), QPointF(r.right, r.top))};
        }
        return out;
    }

    // The page drawn at both revisions differs only inside the named signatures' rectangles on
    // it; what the engine lists on it only gains annotations inside them.
    void changesLieInside(IPDFDocument* signedDoc, IPDFDocument* last, int index, const QList<QRectF>& allowed,
                          const QString& row)
    {
        PdfAutoPtr<IPDFDocPage> before(PdfAutoPtr<IPDFDocPages>(signedDoc->GetPages())->GetPage(index));
        PdfAutoPtr<IPDFDocPage> after(PdfAutoPtr<IPDFDocPages>(last->GetPages())->GetPage(index));
        const PdfSizeF size = after->GetSize();
        const int width = 612;
        const double scale = width / size.width;
        const QImage a = renderPage(m_factory.get(), before.get(), width);
        const QImage b = renderPage(m_factory.get(), after.get(), width);
        QVERIFY(!a.isNull() && a.size() == b.size());
        auto inside = [&](const QRectF& r) {
            for (const QRectF& area : allowed)
                if (area.adjusted(-1, -1, 1, 1).contains(r))
                    return true;
            return false;
        };
        int outside = 0;
        QPoint first;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) <= 24)
                    continue;
                // The pixel in page space.
                const QRectF pixel(x / scale, size.height - (y + 1) / scale, 1 / scale, 1 / scale);
                if (!inside(pixel) && outside++ == 0)
                    first = QPoint(x, y);
            }
        }
        QVERIFY2(outside == 0,
                 qPrintable(QStringLiteral("%1: %2 pixels changed outside the later signatures, first at %3,%4")
                                .arg(row)
                                .arg(outside)
                                .arg(first.x())
                                .arg(first.y())));
        QList<Listed> gained = listed(last, index);
        for (const Listed& l : listed(signedDoc, index)) {
            QVERIFY2(gained.contains(l), qPrintable(row + ": an annotation of the signed page is gone or changed"));
            gained.removeOne(l);
        }
        for (const Listed& l : gained)
            QVERIFY2(inside(l.rect),
                     qPrintable(QStringLiteral("%1: annotation of subtype %2 added outside the later signatures")
                                    .arg(row)
                                    .arg(l.subtype)));
    }

private slots:
    // For every kind of later revision: signature 1 is refused, or every pixel that differs
    // between its revision and the last one, and every annotation gained, lies inside a later
    // signature that verifies and that the verdict names, on a page it names.
    void laterRevisionChangesOnlyWhatItNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("holds");
        for (const char* refused :
             {"unsigned field, widget kid", "unsigned field, FreeText kid",
              "unsigned field, full-page Link kid with JavaScript", "unsigned field merged with its widget",
              "unsigned field with a stamp of its id", "stranger claims signature 1's id, with a stamp of it",
              "stranger claims signature 1's id, without a stamp",
              "stranger's signature with a stamp of its own id but no seal", "stranger's signature, FreeText kid",
              "stranger's signature, full-page Link kid with JavaScript",
              "stranger's signature whose kid is another field",
              "stranger's signature whose widget belongs to another field",
              "stranger's signature adding a FreeText as well", "stranger's signature that does not verify",
              "stranger's signature followed by a change of the page", "stamp of an id no field has",
              "stamp of signature 1 moved"})
            QTest::newRow(refused) << QString::fromLatin1(refused) << false;
        for (const char* kept :
             {"stranger's signature covering the page", "stranger's signature covering the page, listed twice",
              "second signature made here", "second and third signatures made here"})
            QTest::newRow(kept) << QString::fromLatin1(kept) << true;
    }

    void laterRevisionChangesOnlyWhatItNames()
    {
        QFETCH(QString, kind);
        QFETCH(bool, holds);
        QVERIFY(ready());
        const QByteArray later = build(kind);
        QVERIFY2(!later.isEmpty() && later.startsWith(m_once), qPrintable(kind));
        auto doc = open(later);
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        const bool kept = service->Verify(false, 1);
        const QString why = toQString(service->GetVerifyError(1));
        QCOMPARE(kept, holds);
        if (!kept) {
            QVERIFY2(why.startsWith(QStringLiteral("签名 1：")), qPrintable(why));
            return;
        }
        const QList<Named> named = namedLater(service.get(), 1);
        QVERIFY(!named.isEmpty());
        QVERIFY(service->GetLaterRevisions(1) > 0);
        // Every named signature verifies: the whole document does.
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
        // Drawn at signature 1's revision (where its byte ranges end) and at the last one.
        const QRegularExpressionMatch range =
            QRegularExpression("/ByteRange\\s*\\[\\s*0\\s+\\d+\\s+(\\d+)\\s+(\\d+)\\s*\\]")
                .match(QString::fromLatin1(later.constData(), later.size()));
        QVERIFY(range.hasMatch());
        auto signedDoc = open(later.left(range.captured(1).toInt() + range.captured(2).toInt()));
        QVERIFY(signedDoc);
        const OtherReader other(later, m_work);
        QVERIFY(other.ok());
        const int pages = PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetCount();
        for (int page = 0; page < pages; ++page) {
            QList<QRectF> allowed;
            for (const Named& n : named) {
                const QList<QRectF> rects = other.signatureRects(n.id, page);
                QVERIFY2(rects.isEmpty() || n.pages.contains(page),
                         qPrintable(QStringLiteral("%1: signature %2 is on page %3, not named there")
                                        .arg(kind)
                                        .arg(n.id)
                                        .arg(page + 1)));
                allowed << rects;
                QVERIFY(!n.signer.isEmpty());
            }
            changesLieInside(signedDoc.get(), doc.get(), page, allowed, kind);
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
            }
            // The later signature itself has none after it.
            QVERIFY(service->Verify(false, -1));
            if (!kind.startsWith("stranger")) {
                QVERIFY(service->Verify(false, 2));
                QCOMPARE(toQString(service->GetLaterSignatures(2)), QString());
            }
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
