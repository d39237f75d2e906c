// Other readers of PDF files, for oracles independent of the engine: qpdf's view of the
// signature fields and annotations, openssl's check of a signature value, poppler's drawing.
#pragma once

#include "TestSeals.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace otherreaders {

// The file as another reader (qpdf) sees it: its signature fields in the form's order and the
// annotations its pages list.
class OtherReader {
public:
    struct Field {
        int id = 0; // its KstSignId
        bool engineId = false;
        bool sealed = false;   // it carries a KstSeal
        QStringList widgets;   // the field itself and its kids
        QList<qint64> ranges;  // its value's ByteRange
        qint64 end() const { return ranges.size() == 4 ? ranges[2] + ranges[3] : -1; }
    };
    struct Annot {
        QString ref;
        QString subtype;
        QString signId; // a stamp's KstCustom SignId
        QRectF rect;
    };

    OtherReader(const QByteArray& pdf, const QString& path)
    {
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
    int pages() const { return m_pages.size(); }
    const QList<Field>& fields() const { return m_fields; }

    QList<Annot> annots(int page) const
    {
        QList<Annot> out;
        for (const QJsonValue& entry : resolve(dict(m_pages.value(page)).value("/Annots")).toArray()) {
            const QJsonObject d = dict(entry);
            Annot a;
            a.ref = entry.isString() ? entry.toString()
                                     : QString::fromUtf8(QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact));
            a.subtype = d.value("/Subtype").toString();
            a.signId = dict(d.value("/KstCustom")).value("/SignId").toVariant().toString().remove(QRegularExpression("^u:"));
            a.rect = rectFrom(resolve(d.value("/Rect")).toArray());
            out << a;
        }
        return out;
    }

private:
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
            const QJsonValue value = resolve(d.value("/V"));
            if (type == "/Sig" && value.isObject()) {
                Field f;
                f.engineId = d.contains("/KstSignId");
                f.id = d.value("/KstSignId").toInt();
                f.sealed = d.contains("/KstSeal");
                f.widgets << entry.toString();
                for (const QJsonValue& kid : resolve(d.value("/Kids")).toArray())
                    f.widgets << kid.toString();
                for (const QJsonValue& n : resolve(value.toObject().value("/ByteRange")).toArray())
                    f.ranges << qint64(n.toDouble());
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

// Whether a signature value of the file verifies with openssl as signers write it: its byte
// ranges run from the first byte to a %%EOF and leave out exactly the hex string that follows
// /Contents, whose CMS holds over the bytes they name. In SM2, the SM3 of those bytes is the
// message digest it signs, and the signature over its signed attributes verifies (the standard
// id) with the key of the certificate it carries; in other algorithms, `openssl cms -verify` holds
// it over those bytes (the certificate is not checked against any list). folder takes the files
// openssl reads.
inline bool opensslVerifies(const QByteArray& pdf, const QList<qint64>& r, const QString& folder)
{
    using namespace derbytes;
    if (r.size() != 4 || r[0] != 0 || r[1] < 10 || r[2] <= r[1] + 2 || r[3] < 0 || r[2] + r[3] > pdf.size())
        return false;
    const int hole = int(r[1]), holeEnd = int(r[2]), end = int(r[2] + r[3]);
    if (pdf[hole] != '<' || pdf[holeEnd - 1] != '>' || !pdf.left(hole).trimmed().endsWith("/Contents") ||
        !pdf.mid(holeEnd, end - holeEnd).trimmed().endsWith("%%EOF"))
        return false;
    const QByteArray hex = pdf.mid(hole + 1, holeEnd - hole - 2);
    if (!QRegularExpression("^[0-9A-Fa-f]*$").match(QString::fromLatin1(hex)).hasMatch())
        return false;
    QByteArray cms = whole(QByteArray::fromHex(hex), 0);
    if (cms.isEmpty()) {
        // Not DER: as OpenSSL reads it (BER too), written again in DER.
        QDir().mkpath(folder);
        const QString ber = folder + "/value.ber";
        if (!testseals::writeAll(ber, QByteArray::fromHex(hex))
            || !testseals::openssl({"cms", "-cmsout", "-inform", "DER", "-in", ber, "-outform", "DER"}, QByteArray(), &cms)
                    .isEmpty())
            return false;
    }
    // ContentInfo { oid, [0] { SignedData { version, digests, content, [0] certificates, signerInfos } } }.
    const QList<int> info = children(cms, 0);
    const QList<int> signedData = info.size() == 2 ? children(cms, children(cms, info[1]).value(0)) : QList<int>();
    if (signedData.size() < 5 || quint8(cms[signedData[3]]) != 0xA0)
        return false;
    const QByteArray certificate = whole(cms, children(cms, signedData[3]).value(0));
    const QList<int> signerInfo = children(cms, children(cms, signedData.last()).value(0));
    int attrs = -1, signature = -1;
    for (int at : signerInfo) {
        if (quint8(cms[at]) == 0xA0)
            attrs = at;
        if (quint8(cms[at]) == 0x04)
            signature = at;
    }
    if (attrs < 0 || signature < 0 || certificate.isEmpty())
        return false;
    if (whole(cms, children(cms, signerInfo.value(2)).value(0)) != objectId("2a811ccf55018311")) {
        QDir().mkpath(folder);
        const QString value = folder + "/value.der", content = folder + "/content.bin";
        return testseals::writeAll(value, cms) &&
            testseals::writeAll(content, pdf.left(hole) + pdf.mid(holeEnd, end - holeEnd)) &&
            testseals::openssl({"cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", value, "-content",
                                content, "-out", folder + "/verified.bin"})
                .isEmpty();
    }
    QByteArray signedDigest;
    for (int attribute : children(cms, attrs)) {
        const QList<int> parts = children(cms, attribute);
        if (parts.size() == 2 && whole(cms, parts[0]) == objectId("2a864886f70d010904"))
            signedDigest = contentAt(cms, children(cms, parts[1]).value(0));
    }
    QByteArray digest;
    if (signedDigest.isEmpty() ||
        !testseals::openssl({"dgst", "-sm3", "-binary"}, pdf.left(hole) + pdf.mid(holeEnd, end - holeEnd), &digest)
             .isEmpty() ||
        digest != signedDigest)
        return false;
    QByteArray signedAttributes = whole(cms, attrs);
    signedAttributes[0] = char(0x31);
    QDir().mkpath(folder);
    const QString certPath = folder + "/cert.der", keyPath = folder + "/key.pem", attrsPath = folder + "/attrs.der",
                  sigPath = folder + "/sig.bin";
    return testseals::writeAll(certPath, certificate) && testseals::writeAll(attrsPath, signedAttributes) &&
        testseals::writeAll(sigPath, contentAt(cms, signature)) &&
        testseals::openssl({"x509", "-inform", "DER", "-in", certPath, "-pubkey", "-noout", "-out", keyPath}).isEmpty() &&
        testseals::openssl({"pkeyutl", "-verify", "-pubin", "-inkey", keyPath, "-rawin", "-digest", "sm3", "-pkeyopt",
                            "distid:1234567812345678", "-in", attrsPath, "-sigfile", sigPath})
            .isEmpty();
}

// The pages of the file as poppler draws them (pdftoppm, 72 dpi), in order; folder takes them.
inline QList<QImage> drawnByPoppler(const QByteArray& pdf, const QString& folder)
{
    QDir().mkpath(folder);
    const QString path = folder + "/drawn.pdf";
    if (!testseals::writeAll(path, pdf))
        return {};
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"), {"-r", "72", "-png", path, folder + "/page"});
    if (!pdftoppm.waitForFinished(120000))
        return {};
    QMap<int, QImage> pages;
    for (const QFileInfo& file : QDir(folder).entryInfoList({"page-*.png"}, QDir::Files))
        pages.insert(file.completeBaseName().section('-', -1).toInt(), QImage(file.filePath()));
    return pages.values();
}

} // namespace otherreaders
