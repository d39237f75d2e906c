// Signing at test time for the OFD signature tests: a seal store made with the openssl command,
// a two-page package signed once, and the verdicts of the engine's signature service.
#pragma once

#include "OfdTestSupport.h"
#include "TestSeals.h"
#include "ZipBytes.h"
#include "ZipTestReader.h"

#include <QTemporaryDir>
#include <QtTest>

namespace enginetest {

const QByteArray kPassword = "seal-password";

inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString> bytes(const QByteArray& b)
{
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>(new ByteText(b));
}

inline QByteArray twoPagePackage()
{
    QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
    files["Doc_0/Document.xml"].replace(
        "</ofd:Pages>", "<ofd:Page ID=\"2\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>");
    files["Doc_0/Pages/Page_1/Content.xml"] = files["Doc_0/Pages/Page_0/Content.xml"];
    return zipArchive(files);
}

// The stamps with a "SignId" on the page: their ids, in list order.
inline QList<int> sealIdsOn(nsKestrum::IPDFDocument* doc, int index)
{
    using namespace nsKestrum;
    QList<int> ids;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(index));
    PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
    if (!annots)
        return ids;
    PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots->Begin());
    while (it && it->MoveNext()) {
        PdfAutoPtr<IPDFPageAnnot> a(it->Current());
        PdfAutoPtr<IPDFAnnot> annot(a->GetAnnot());
        const QString id = toQString(annot->GetCustomValue(bytes("SignId").get()));
        if (a->GetSubtype() == 17 && !id.isEmpty())
            ids << id.toInt();
    }
    return ids;
}

inline QByteArray saved(nsKestrum::IPDFDocument* doc)
{
    auto* out = new MemoryStream(QByteArray());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFStream> stream(out);
    return doc->Save(stream.get(), nullptr) ? out->data() : QByteArray();
}

// A seal store with one seal and a package signed with it, made once.
class OfdSigningTest : public FactoryTest {
protected:
    QTemporaryDir m_dir;
    QString m_store;
    testseals::TestSeal m_seal;
    QByteArray m_signed; // twoPagePackage signed once on page 0 and saved

    nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService> serviceOf(nsKestrum::IPDFDocument* doc)
    {
        using namespace nsKestrum;
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        if (service) {
            PdfAutoPtr<IPDFWideString> store(new WideText(m_store));
            service->Initialize(store.get());
        }
        return service;
    }

    bool sign(nsKestrum::IOFDSignatureService* service, const QByteArray& password, int page = 0)
    {
        service->SetSealPassword(bytes(m_seal.id.toUtf8()).get(), bytes(password).get());
        const float rect[4] = {100, 200, 300, 400};
        return service->Sign(page, rect, bytes(m_seal.id.toUtf8()).get());
    }

    QString signError(nsKestrum::IOFDSignatureService* service)
    {
        return toQString(service->GetSignError(bytes(m_seal.id.toUtf8()).get()));
    }

    // Verification of the bytes (all signatures, or signId): "" when it succeeds, else the
    // engine's text. The progress sink, when given, follows it.
    QString verdict(const QByteArray& package, int signId = -1, nsKestrum::IPDFProgress* progress = nullptr)
    {
        auto doc = open(package);
        if (!doc)
            return QStringLiteral("does not open");
        auto service = serviceOf(doc.get());
        if (progress)
            service->SetVerifyProgress(progress);
        if (service->Verify(false, signId))
            return QString();
        const QString why = toQString(service->GetVerifyError(signId));
        return why.isEmpty() ? QStringLiteral("failed without a text") : why;
    }

    // The seal store and the signed package, made once.
    bool ready()
    {
        if (!m_signed.isEmpty())
            return true;
        if (!m_dir.isValid())
            return false;
        m_store = m_dir.filePath("Seals");
        m_seal = testseals::makeSeal(m_store, m_dir.filePath("work"), "seal1", kPassword);
        if (!m_seal.ok()) {
            qWarning("%s", qPrintable(m_seal.error));
            return false;
        }
        auto doc = open(twoPagePackage());
        auto service = doc ? serviceOf(doc.get()) : nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>();
        if (!service || !sign(service.get(), kPassword)) {
            qWarning("signing failed: %s", service ? qPrintable(signError(service.get())) : "no service");
            return false;
        }
        m_signed = saved(doc.get());
        return !m_signed.isEmpty();
    }
};

} // namespace enginetest
