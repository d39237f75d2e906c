// Checks of what a save after signing wrote, for the protection tests: the verdicts of a body's
// signatures in the file opened anew, a package of two bodies, and staged outputs whose signed
// values are spoilt.
#pragma once

#include "../engine/ZipTestReader.h"
#include "ZipBytes.h"

#include "app/Application.h"
#include "document/DocumentNames.h"
#include "document/DocumentSession.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"

#include <kestrum/security.h>

#include <QByteArray>
#include <QMap>
#include <QString>

namespace sealtest {

// The package with a second body "Doc_1", a copy of its first body "Doc_0" (folder entries left
// out).
inline QByteArray twoBodyPackage(const QByteArray& package)
{
    QMap<QString, QByteArray> files;
    const QMap<QString, QByteArray> original = enginetest::zipEntries(package);
    for (auto it = original.begin(); it != original.end(); ++it) {
        if (it.key().endsWith(QLatin1Char('/')))
            continue;
        files[it.key()] = it.value();
        if (it.key().startsWith(QStringLiteral("Doc_0/")))
            files[QStringLiteral("Doc_1/") + it.key().mid(6)] = it.value();
    }
    files["OFD.xml"].replace("</ofd:OFD>", "<ofd:DocBody><ofd:DocInfo><ofd:DocID>b2</ofd:DocID></ofd:DocInfo>"
                                           "<ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>");
    return enginetest::zipArchive(files);
}

// The verdict of every signature of the package's body, from the file opened anew by the engine:
// empty when they all verify.
inline QString bodyVerdict(const QString& path, const QString& bodyName)
{
    using namespace nsKestrum;
    const PdfAutoPtr<IPDFFactory> factory = AppServices::current()->pdfFactory();
    const PdfAutoPtr<IPDFDocument> document(factory ? factory->CreateDocument() : nullptr);
    const PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    if (!document || !stream->open(QIODevice::ReadOnly) || document->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return QStringLiteral("does not open");
    const PdfAutoPtr<IOFDDocBody> body = DocumentNames::bodyNamed(document.get(), bodyName);
    const PdfAutoPtr<IPDFDocument> shown(body ? body->GetDocument() : nullptr);
    const PdfAutoPtr<IOFDSignatureService> service(shown ? shown->GetSignatureService() : nullptr);
    if (!service)
        return QStringLiteral("no such body");
    const bool ok = service->Verify(false, -1);
    const QString why = ok ? QString() : toQString(PdfAutoPtr<IPDFWideString>(service->GetVerifyError(-1)));
    document->Close();
    return ok ? QString() : why;
}

// While it lives, the staged output of every save gets the value of each signature spoilt (a
// byte near its end changed), the package written again readable.
class SpoiltSignedValues {
public:
    SpoiltSignedValues()
    {
        DocumentSession::setStagedOutputHook([](nsKestrum::IPDFStream* stream) {
            QByteArray bytes;
            char chunk[65536];
            stream->Seek(0, 0);
            for (uint64_t n = 0; (n = stream->Read(chunk, sizeof chunk)) > 0;)
                bytes.append(chunk, int(n));
            QMap<QString, QByteArray> files = enginetest::zipEntries(bytes);
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it.key().endsWith(QStringLiteral("SignedValue.dat")) && it.value().size() > 5)
                    it.value()[it.value().size() - 5] = char(it.value()[it.value().size() - 5] ^ 0x5A);
            const QByteArray spoilt = enginetest::zipArchive(files);
            stream->Seek(0, 0);
            stream->Write(spoilt.constData(), uint64_t(spoilt.size()));
            stream->SetSize(spoilt.size());
        });
    }
    ~SpoiltSignedValues() { DocumentSession::setStagedOutputHook({}); }
};

} // namespace sealtest
