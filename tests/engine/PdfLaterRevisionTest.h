// The test of later revisions over a PDF sealed here: a seal, the file it signed, strangers'
// revisions made over it, and the oracle of a verdict that keeps the seal, which is other
// readers: the page poppler draws at the signature's revision and now, and the annotations qpdf
// lists there, differ only by later signatures that openssl verifies.
#pragma once

#include "EngineTestSupport.h"
#include "PdfBytes.h"
#include "PdfOtherReaders.h"
#include "PdfRevisionSupport.h"
#include "TestSeals.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace laterrevisions {

using namespace enginetest;
using namespace nsKestrum;
using namespace pdfrevisions;
using namespace otherreaders;

inline QByteArray ref(int num) { return QByteArray::number(num) + " 0 R"; }

// A form drawing a white box over bbox (page space) with the text in it.
inline QByteArray coverForm(const QRectF& box, const QByteArray& text)
{
    const QByteArray w = QByteArray::number(box.width()), h = QByteArray::number(box.height());
    const QByteArray content = "q 1 1 1 rg 0 0 " + w + " " + h + " re f Q BT 0 0 0 rg /Helv 24 Tf 12 " +
        QByteArray::number(box.height() / 2) + " Td (" + text + ") Tj ET\n";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + w + " " + h +
        "] /Resources << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length " +
        QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
}

inline QByteArray rectOf(const QRectF& r)
{
    return "[" + QByteArray::number(r.left()) + " " + QByteArray::number(r.top()) + " " +
        QByteArray::number(r.right()) + " " + QByteArray::number(r.bottom()) + "]";
}

// Page space rectangles (x0, y0 as left/top, x1, y1 as right/bottom).
const QRectF kWholePage(0, 0, 612, 792);
const QRectF kAmount(60, 680, 340, 60);

// A later signature as the verdict names it: number, signer, pages (0-based), seal.
struct Named {
    int id = 0;
    QString signer;
    QList<int> pages;
    bool sealed = false;
    bool marked = false; // whether a seal is there or not is said
};

inline QList<Named> namedLater(IOFDSignatureService* service, int signId)
{
    QList<Named> out;
    for (const QString& line : toQString(service->GetLaterSignatures(signId)).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        Named named;
        named.id = fields.value(0).toInt();
        named.signer = fields.value(1);
        for (const QString& page : fields.value(2).split(',', Qt::SkipEmptyParts))
            named.pages << page.toInt() - 1;
        named.sealed = fields.value(3) == "1";
        named.marked = fields.size() == 4 && (named.sealed || fields.value(3) == "0");
        out << named;
    }
    return out;
}

// Who signs a revision that adds a stranger's field, and how.
struct Signing {
    const testseals::Identity* signer = nullptr; // null: the revision is not signed
    Ranges ranges = Ranges::Whole;
    bool listedFirst = false; // the field goes first in the form's list
    std::function<QByteArray(const QByteArray&)> encode = {}; // the value written again; none: DER
    // What signing writes beside the field: the dictionary holding the form's entries, the
    // catalog and the page edited, the trailer's entries added.
    std::function<QByteArray(const QByteArray&)> form = {};
    std::function<QByteArray(const QByteArray&)> catalog = {};
    std::function<QByteArray(const QByteArray&)> page = {};
    QByteArray trailer = {};
};


// The number strangerField gives the field it adds to pdf.
inline int strangerFieldOf(const QByteArray& pdf) { return nextObject(pdf) + 40; }

class LaterRevisionTest : public FactoryTest {
protected:
    QTemporaryDir m_dir;
    QString m_store, m_work;
    testseals::TestSeal m_seal;
    testseals::Identity m_stranger;
    QByteArray m_once; // signed here with the seal: signature 1
    int m_drawn = 0;   // folders of other readers' work so far

    // The seal, the stranger and the file signed here, made on first use.
    bool sealReady()
    {
        if (!m_once.isEmpty())
            return true;
        if (!m_dir.isValid())
            return false;
        m_store = m_dir.filePath("Seals");
        m_work = m_dir.filePath("work");
        m_seal = testseals::makeSeal(m_store, m_work, "seal", "pw");
        m_stranger = testseals::makeIdentity(m_work, "stranger");
        for (const QString& error : {m_seal.error, m_stranger.error})
            if (!error.isEmpty()) {
                qWarning() << error;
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

    // The file with one more revision: the page (object 4) lists annots more, the form lists
    // fields more, and the objects come along.
    QByteArray adding(const QByteArray& pdf, const QByteArray& annots, const QByteArray& fields,
                      QList<QPair<int, QByteArray>> objects, const Signing& signing = Signing())
    {
        QByteArray catalog = lastObject(pdf, 1);
        const QRegularExpressionMatch formRef =
            QRegularExpression("/AcroForm\\s*(\\d+) 0 R").match(QString::fromLatin1(catalog));
        const auto edited = [](const std::function<QByteArray(const QByteArray&)>& edit, const QByteArray& body) {
            return edit ? edit(body) : body;
        };
        if (!fields.isEmpty()) {
            if (formRef.hasMatch()) {
                const int form = formRef.captured(1).toInt();
                objects << qMakePair(form, edited(signing.form, withListed(lastObject(pdf, form), "/Fields", fields,
                                                                           signing.listedFirst)));
            } else {
                catalog = edited(signing.form, withListed(catalog, "/Fields", fields, signing.listedFirst));
            }
        }
        if (!fields.isEmpty() && !formRef.hasMatch())
            objects << qMakePair(1, edited(signing.catalog, catalog));
        else if (signing.catalog)
            objects << qMakePair(1, signing.catalog(catalog));
        if (!annots.isEmpty())
            objects << qMakePair(4, edited(signing.page, withListed(lastObject(pdf, 4), "/Annots", annots)));
        return signing.signer ? withSignedRevision(pdf, objects, *signing.signer, m_work, signing.ranges,
                                                   signing.encode, signing.trailer)
                              : withRevision(pdf, objects, QByteArray(), 0, signing.trailer);
    }

    // A revision adding a signature field of a stranger (value signed over the revision) with
    // the given entries, its kids listed on the page, and more objects; the field is numbered
    // strangerFieldOf(pdf).
    QByteArray strangerField(const QByteArray& pdf, const QByteArray& entries, const QList<int>& kids,
                             QList<QPair<int, QByteArray>> more = {}, const QByteArray& moreAnnots = QByteArray(),
                             int listings = 1, Signing signing = Signing())
    {
        if (!signing.signer)
            signing.signer = &m_stranger;
        const int field = strangerFieldOf(pdf), value = field + 1;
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
        return adding(pdf, (kidRefs + moreAnnots).trimmed(), fields.trimmed(), more, signing);
    }

    // A folder of its own for another reader's work.
    QString otherWork() { return m_dir.filePath(QStringLiteral("other-%1").arg(++m_drawn)); }

    // The oracle of a verdict that kept signature id of the file: other readers' view. The
    // signatures saved after it that openssl verifies as signers write them are the only ones
    // that may show: every annotation the pages gained is a widget of one of them or a stamp of
    // the id one of them claims, and every pixel poppler draws otherwise at the signature's
    // revision and now lies inside those. Each of them that shows is named on its page, by a
    // number no seal has when it has no id of its own, and as without a seal when it has none.
    void onlyVerifiedSignaturesShow(const QByteArray& pdf, int id, IOFDSignatureService* service, const QString& row)
    {
        const QString work = otherWork();
        QDir().mkpath(work);
        const OtherReader now(pdf, work + "/now.pdf");
        QVERIFY2(now.ok(), qPrintable(row));
        qint64 signedEnd = -1;
        for (const OtherReader::Field& f : now.fields())
            if (f.engineId && f.id == id)
                signedEnd = f.end();
        QVERIFY2(signedEnd > 0 && signedEnd <= pdf.size(), qPrintable(row));
        const QByteArray signedBytes = pdf.left(int(signedEnd));
        const OtherReader then(signedBytes, work + "/then.pdf");
        QVERIFY2(then.ok(), qPrintable(row));
        // The numbers: the engine's ids, then the others after every id in use.
        int highest = 0;
        for (const OtherReader::Field& f : now.fields())
            highest = qMax(highest, f.id);
        for (int page = 0; page < now.pages(); ++page)
            for (const OtherReader::Annot& a : now.annots(page))
                highest = qMax(highest, a.signId.toInt());
        QList<QPair<int, OtherReader::Field>> verified;
        for (const OtherReader::Field& f : now.fields()) {
            const int number = f.engineId ? f.id : ++highest;
            if (f.end() > signedEnd && opensslVerifies(pdf, f.ranges, work + "/openssl"))
                verified << qMakePair(number, f);
        }
        const QList<Named> named = namedLater(service, id);
        for (const Named& n : named)
            QVERIFY2(!n.signer.isEmpty() && std::any_of(verified.begin(), verified.end(),
                                                        [&](const auto& v) { return v.first == n.id; }),
                     qPrintable(QStringLiteral("%1: signature %2 is named, and openssl verifies no later signature "
                                               "of that number")
                                    .arg(row)
                                    .arg(n.id)));
        const QList<QImage> before = drawnByPoppler(signedBytes, work + "/then");
        const QList<QImage> after = drawnByPoppler(pdf, work + "/now");
        QVERIFY2(!before.isEmpty() && before.size() == after.size(),
                 qPrintable(QStringLiteral("%1: %2 pages drawn at the signature, %3 now")
                                .arg(row)
                                .arg(before.size())
                                .arg(after.size())));
        for (int page = 0; page < after.size(); ++page) {
            QStringList had;
            for (const OtherReader::Annot& a : then.annots(page))
                had << a.ref;
            QList<QRectF> allowed;
            QStringList kept;
            for (const OtherReader::Annot& a : now.annots(page)) {
                kept << a.ref;
                if (had.contains(a.ref))
                    continue;
                bool belongs = false;
                for (const auto& v : verified) {
                    const bool widget = v.second.widgets.contains(a.ref);
                    const bool stamp = v.second.engineId && a.subtype == "/Stamp" && a.signId == QString::number(v.first);
                    if (!widget && !stamp)
                        continue;
                    belongs = true;
                    if (a.rect.isEmpty())
                        continue;
                    // Shown on the page: named there, by its number, as what it is.
                    const auto name = std::find_if(named.begin(), named.end(), [&](const Named& n) { return n.id == v.first; });
                    QVERIFY2(name != named.end() && name->pages.contains(page),
                             qPrintable(QStringLiteral("%1: signature %2 shows on page %3 and is not named there")
                                            .arg(row)
                                            .arg(v.first)
                                            .arg(page + 1)));
                    QVERIFY2(v.second.sealed || !name->sealed,
                             qPrintable(QStringLiteral("%1: signature %2 has no seal").arg(row).arg(v.first)));
                }
                QVERIFY2(belongs, qPrintable(QStringLiteral("%1: annotation %2 (%3) on page %4 belongs to no later "
                                                            "signature that verifies")
                                                 .arg(row, a.ref, a.subtype)
                                                 .arg(page + 1)));
                allowed << a.rect;
            }
            for (const QString& ref : had)
                QVERIFY2(kept.contains(ref), qPrintable(QStringLiteral("%1: annotation %2 of the signed page %3 is gone")
                                                            .arg(row, ref)
                                                            .arg(page + 1)));
            const QImage& a = before[page];
            const QImage& b = after[page];
            QVERIFY(!a.isNull() && a.size() == b.size());
            const double scale = a.width() / 612.0, height = a.height() / scale;
            int outside = 0;
            QPoint first;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) <= 24)
                        continue;
                    // The pixel in page space.
                    const QRectF pixel(x / scale, height - (y + 1) / scale, 1 / scale, 1 / scale);
                    const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const QRectF& r) {
                        return r.adjusted(-1, -1, 1, 1).contains(pixel);
                    });
                    if (!inside && outside++ == 0)
                        first = QPoint(x, y);
                }
            }
            QVERIFY2(outside == 0, qPrintable(QStringLiteral("%1: page %2: %3 pixels changed outside the later "
                                                             "signatures that verify, first at %4,%5")
                                                  .arg(row)
                                                  .arg(page + 1)
                                                  .arg(outside)
                                                  .arg(first.x())
                                                  .arg(first.y())));
        }
    }


    // The file, made by a later revision over base: the verdict on signature id keeps it exactly
    // when refused is empty (else its text holds refused), and one that keeps it answers to the
    // oracle and names the later signatures.
    void judge(const QByteArray& later, const QByteArray& base, int id, const QString& refused, const QString& kind)
    {
        QVERIFY2(!later.isEmpty() && later.startsWith(base), qPrintable(kind));
        auto doc = open(later);
        QVERIFY(doc);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        const bool kept = service->Verify(false, id);
        const QString why = toQString(service->GetVerifyError(id));
        // Whatever the verdict was meant to be, one that keeps the signature answers to the oracle.
        if (kept)
            onlyVerifiedSignaturesShow(later, id, service.get(), kind);
        QVERIFY2(kept == refused.isEmpty(), qPrintable(kind + ": " + (kept ? QStringLiteral("kept") : why)));
        if (!kept) {
            QVERIFY2(why.startsWith(QStringLiteral("签名 ")) && why.contains(refused), qPrintable(why));
            return;
        }
        QVERIFY(!namedLater(service.get(), id).isEmpty());
        QVERIFY(service->GetLaterRevisions(id) > 0);
        // Every named signature verifies: the whole document does.
        QVERIFY2(service->Verify(false, -1), qPrintable(toQString(service->GetVerifyError(-1))));
    }

};

} // namespace laterrevisions
