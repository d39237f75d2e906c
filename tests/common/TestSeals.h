// Seal stores made at test time with the openssl command: an SM2 key, a self-made SM2-with-SM3
// certificate, the key as password-encrypted PKCS#8, the seal structure (version 4) with a
// picture, in the store's folder format (see kestrum/security.h).
#pragma once

#include "DerBytes.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testseals {

struct TestSeal {
    QString id;
    QString folder;     // the seal's folder in the store
    QString password;   // of key.p8
    QString plainKey;   // PEM of the unencrypted key, outside the store
    QString publicKey;  // PEM of the public key, outside the store
    QString certificate; // cert.pem in the store
    QString error;      // why making it failed
    bool ok() const { return error.isEmpty(); }
};

struct SealOptions {
    QString name = QStringLiteral("测试印章");
    QString group = QStringLiteral("测试单位");
    QString signer = QStringLiteral("测试签章人");
    int widthMm = 40;
    int heightMm = 40;
    QDateTime validFrom = QDateTime::currentDateTimeUtc().addDays(-1);
    QDateTime validTo = QDateTime::currentDateTimeUtc().addYears(1);
};

// Runs openssl with the arguments; the error output when it fails, else empty.
inline QString openssl(const QStringList& arguments, const QByteArray& input = QByteArray(), QByteArray* output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForStarted(30000))
        return QStringLiteral("openssl did not start");
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return QStringLiteral("openssl did not finish");
    if (output)
        *output = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(p.readAllStandardError()));
    return QString();
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A round red seal picture.
inline QByteArray sealPicture()
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(220, 0, 0), 12));
    painter.setBrush(QColor(220, 0, 0, 60));
    painter.drawEllipse(QRectF(8, 8, 184, 184));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray generalizedTime(const QDateTime& t)
{
    return derbytes::generalTime(t.toUTC().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1() + "Z");
}

// Signs data with the key (SM2 with SM3, distinguishing id 1234567812345678).
inline QString signSm2(const QString& plainKey, const QString& work, const QByteArray& data, QByteArray* signature)
{
    const QString in = work + QStringLiteral("/tbs.bin"), out = work + QStringLiteral("/sig.bin");
    if (!writeAll(in, data))
        return QStringLiteral("cannot write %1").arg(in);
    const QString e = openssl({"pkeyutl", "-sign", "-inkey", plainKey, "-rawin", "-digest", "sm3", "-pkeyopt",
                               "distid:1234567812345678", "-in", in, "-out", out});
    *signature = readAll(out);
    return e;
}

// Makes the seal `id` in the store folder (created with mode 0700) with the password; work is a
// folder outside the store for the unencrypted key and the public key.
inline TestSeal makeSeal(const QString& store, const QString& work, const QString& id, const QString& password,
                         const SealOptions& options = SealOptions())
{
    TestSeal seal;
    seal.id = id;
    seal.password = password;
    seal.folder = store + QLatin1Char('/') + id;
    const QString own = work + QLatin1Char('/') + id;
    seal.plainKey = own + QStringLiteral("/plain.pem");
    seal.publicKey = own + QStringLiteral("/public.pem");
    seal.certificate = seal.folder + QStringLiteral("/cert.pem");
    if (!QDir().mkpath(seal.folder) || !QDir().mkpath(own)) {
        seal.error = QStringLiteral("cannot make the folders");
        return seal;
    }
    QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString subject = QStringLiteral("/CN=%1/O=%2").arg(options.signer, options.group);
    const QString certDerPath = own + QStringLiteral("/cert.der");
    for (const QStringList& step : QList<QStringList>{
             {"genpkey", "-algorithm", "SM2", "-out", seal.plainKey},
             {"pkey", "-in", seal.plainKey, "-pubout", "-out", seal.publicKey},
             {"req", "-new", "-x509", "-utf8", "-sm3", "-sigopt", "distid:1234567812345678", "-key", seal.plainKey, "-subj",
              subject, "-days", "3650", "-out", seal.certificate},
             {"x509", "-in", seal.certificate, "-outform", "DER", "-out", certDerPath},
             {"pkcs8", "-topk8", "-v2", "aes-256-cbc", "-in", seal.plainKey, "-out", seal.folder + "/key.p8", "-passout",
              "pass:" + password}}) {
        seal.error = openssl(step);
        if (!seal.ok())
            return seal;
    }
    using namespace derbytes;
    const QByteArray cert = readAll(certDerPath);
    const QByteArray png = sealPicture();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray info = seq({seq({ia5("ES"), integer(4), ia5("LEXVANETEST")}), ia5(id.toLatin1()),
                                 seq({integer(1), utf8(options.name), integer(1), seq({octets(cert)}), generalizedTime(now),
                                      generalizedTime(options.validFrom), generalizedTime(options.validTo)}),
                                 seq({ia5("PNG"), octets(png), integer(options.widthMm), integer(options.heightMm)})});
    QByteArray makerSignature;
    seal.error = signSm2(seal.plainKey, own, info, &makerSignature);
    if (!seal.ok())
        return seal;
    const QByteArray esl = seq({info, octets(cert), oid(), bits(makerSignature)});
    if (!writeAll(seal.folder + "/seal.esl", esl) || !writeAll(seal.folder + "/picture.png", png) ||
        !writeAll(seal.folder + "/group.txt", options.group.toUtf8()))
        seal.error = QStringLiteral("cannot write the seal's files");
    return seal;
}

// A key with a self-made certificate, outside any seal: a stranger's. SM2 unless made by
// makeForeignIdentity.
struct Identity {
    QString plainKey; // PEM
    QByteArray certificate; // DER
    QString certificatePem; // its file
    // The options of `openssl cms -sign` that sign as this stranger signs (digest, padding); empty
    // for SM2, which signedData signs.
    QStringList cms;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// A key made by `openssl genpkey` with the arguments, and a self-made certificate whose subject
// is the common name alone (name unless given), its files in work/name.
inline Identity makeKeyAndCertificate(const QString& work, const QString& name, const QStringList& key,
                                      const QStringList& certificateSigning, const QString& commonName)
{
    Identity identity;
    const QString own = work + QLatin1Char('/') + name;
    identity.plainKey = own + QStringLiteral("/plain.pem");
    identity.certificatePem = own + QStringLiteral("/cert.pem");
    const QString der = own + QStringLiteral("/cert.der");
    if (!QDir().mkpath(own)) {
        identity.error = QStringLiteral("cannot make %1").arg(own);
        return identity;
    }
    // The subject's own slashes, plus signs and backslashes are escaped for -subj.
    QString subject = commonName.isEmpty() ? name : commonName;
    subject.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('/'), QStringLiteral("\\/"))
        .replace(QLatin1Char('+'), QStringLiteral("\\+"));
    for (const QStringList& step : QList<QStringList>{
             QStringList{"genpkey"} + key + QStringList{"-out", identity.plainKey},
             QStringList{"req", "-new", "-x509", "-utf8"} + certificateSigning +
                 QStringList{"-key", identity.plainKey, "-subj", "/CN=" + subject, "-days", "30", "-out",
                             identity.certificatePem},
             {"x509", "-in", identity.certificatePem, "-outform", "DER", "-out", der}}) {
        identity.error = openssl(step);
        if (!identity.ok())
            return identity;
    }
    identity.certificate = readAll(der);
    return identity;
}

// An SM2 key with a self-made certificate whose subject is the common name alone (name unless
// given), its files in work/name.
inline Identity makeIdentity(const QString& work, const QString& name, const QString& commonName = QString())
{
    return makeKeyAndCertificate(work, name, {"-algorithm", "SM2"},
                                 {"-sm3", "-sigopt", "distid:1234567812345678"}, commonName);
}

// A stranger signing as common signers do: the key made with the genpkey arguments (say
// {"-algorithm", "RSA"}), its values signed by `openssl cms -sign` with the options cms (say
// {"-md", "sha256"}).
inline Identity makeForeignIdentity(const QString& work, const QString& name, const QStringList& key,
                                    const QStringList& cms)
{
    Identity identity = makeKeyAndCertificate(work, name, key, {}, QString());
    identity.cms = cms;
    return identity;
}

// A detached SignedData (PKCS #7 OIDs) over content, signed by the identity with SM2 over SM3:
// signed attributes with the content type and the SM3 of content, the signer named by issuer and
// serial number, its certificate carried unless withCertificate is false. alsoCarried goes into
// the certificates after the signer's.
inline QString signedData(const QByteArray& content, const Identity& signer, const QString& work, bool withCertificate,
                          QByteArray* out, const QByteArray& alsoCarried = QByteArray())
{
    using namespace derbytes;
    const QByteArray& cert = signer.certificate;
    const QList<int> tbs = children(cert, children(cert, 0).value(0));
    if (tbs.size() < 4)
        return QStringLiteral("the certificate does not parse");
    QByteArray digest;
    QString e = openssl({"dgst", "-sm3", "-binary"}, content, &digest);
    if (!e.isEmpty())
        return e;
    const QByteArray data = objectId("2a864886f70d010701"), sm3 = objectId("2a811ccf55018311");
    const QByteArray attributes = setOf({seq({objectId("2a864886f70d010903"), setOf({data})}),
                                         seq({objectId("2a864886f70d010904"), setOf({octets(digest)})})});
    QByteArray signature;
    e = signSm2(signer.plainKey, work, attributes, &signature);
    if (!e.isEmpty())
        return e;
    QByteArray implicitAttributes = attributes;
    implicitAttributes[0] = char(0xA0);
    const QByteArray signerInfo = seq({integer(1), seq({whole(cert, tbs[3]), whole(cert, tbs[1])}), seq({sm3}),
                                       implicitAttributes, seq({objectId("2a811ccf5501822d01")}), octets(signature)});
    const QByteArray body = seq({integer(1), setOf({seq({sm3})}), seq({data}),
                                 withCertificate ? tlv(0xA0, cert + alsoCarried) : QByteArray(), setOf({signerInfo})});
    *out = seq({objectId("2a864886f70d010702"), tlv(0xA0, body)});
    return QString();
}

// A detached SignedData over content as `openssl cms -sign` makes it with the identity's options:
// signed attributes with the content type, the signing time and the digest of content.
inline QString cmsSigned(const QByteArray& content, const Identity& signer, const QString& work, QByteArray* out)
{
    const QString in = work + QStringLiteral("/cms-content.bin"), value = work + QStringLiteral("/cms-value.der");
    if (!writeAll(in, content))
        return QStringLiteral("cannot write %1").arg(in);
    const QString e = openssl(QStringList{"cms", "-sign", "-binary", "-nosmimecap", "-in", in, "-signer",
                                          signer.certificatePem, "-inkey", signer.plainKey, "-outform", "DER", "-out",
                                          value} +
                              signer.cms);
    *out = readAll(value);
    return e;
}

// A seal signature of version 4 (as OFD signatures carry it): the seal, the signing time and the
// SM3 of the signed Signature.xml, signed by the identity.
inline QString sesSignature(const QByteArray& sealDer, const QByteArray& timeElement, const QByteArray& signedXml,
                            const QString& propertyInfo, const Identity& signer, const QString& work, QByteArray* out)
{
    using namespace derbytes;
    QByteArray digest, signature;
    QString e = openssl({"dgst", "-sm3", "-binary"}, signedXml, &digest);
    if (!e.isEmpty())
        return e;
    const QByteArray toSign = seq({integer(4), sealDer, timeElement, bits(digest), ia5(propertyInfo.toLatin1())});
    e = signSm2(signer.plainKey, work, toSign, &signature);
    if (!e.isEmpty())
        return e;
    *out = seq({toSign, octets(signer.certificate), oid(), bits(signature)});
    return QString();
}

} // namespace testseals
