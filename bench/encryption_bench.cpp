// OFD encryption: a generated package of 500 pages, each drawing its own picture (about 100 MB),
// saved and opened with and without an open password, best of three; the SM4 throughput of
// `openssl enc -sm4-cbc` over the package, and the key derivation cost of one password try.
#include "MemoryStream.h"

#include "../tests/common/ZipBytes.h"
#include "ofd/ofd-crypto.h"

#include <kestrum/kestrum.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace nsKestrum;
using bench::MemoryStream;
using enginetest::zipArchive;

namespace {

// Together these make 500 x 204800 = 102400000 bytes of pictures. openDoc compares the page count
// with kPages as well, so generator and check change together.
constexpr int kPages = 500;
constexpr int kPictureBytes = 200 * 1024;

// Holds its own copy of the text and gives it to the engine with the length, so an empty name is a
// valid string of length 0. The data pointer is good as long as the object lives.
class Bytes : public CPdfUnknown<IPDFByteString> {
public:
    explicit Bytes(QByteArray text) : m_text(std::move(text)) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    const char* GetData() override { return m_text.constData(); }
    int GetLength() override { return m_text.size(); }

private:
    QByteArray m_text;
};

// Pictures are stored, not drawn: their bytes are incompressible noise, so that every byte of
// the package goes through the cipher.
QByteArray package()
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns
        + " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID></ofd:DocInfo>"
          "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
    QByteArray pages;
    QByteArray media;
    // A fixed seed gives the same noise in each run, so results can be compared between runs.
    QRandomGenerator random(7);
    for (int i = 0; i < kPages; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Pages take IDs 1000 to 1499 and pictures 5000 to 5499. The ranges stay apart and below
        // the MaxUnitID of 9000 written further down.
        pages += "<ofd:Page ID=\"" + QByteArray::number(1000 + i) + "\" BaseLoc=\"Pages/Page_" + n + "/Content.xml\"/>";
        media += "<ofd:MultiMedia ID=\"" + QByteArray::number(5000 + i) + "\" Type=\"Image\" Format=\"JPG\">"
                 "<ofd:MediaFile>Image_" + n + ".jpg</ofd:MediaFile></ofd:MultiMedia>";
        files["Doc_0/Pages/Page_" + n + "/Content.xml"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns + "><ofd:Content><ofd:Layer ID=\"3\">"
            "<ofd:ImageObject ID=\"4\" Boundary=\"10 10 100 100\" CTM=\"100 0 0 100 0 0\" ResourceID=\""
            + QByteArray::number(5000 + i) + "\"/></ofd:Layer></ofd:Content></ofd:Page>";
        QByteArray picture(kPictureBytes, '\0');
        // The range is counted in 32-bit words, 51200 for a picture. kPictureBytes must be a
        // multiple of 4, or the last bytes would stay zero and compress.
        random.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
        // This path must agree with the resource file: its BaseLoc "Res" is put before the
        // MediaFile name, relative to Doc_0.
        files["Doc_0/Res/Image_" + n + ".jpg"] = picture;
    }
    files["Doc_0/Document.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns
        + "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
          "<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes><ofd:MaxUnitID>9000</ofd:MaxUnitID></ofd:CommonData>"
          "<ofd:Pages>" + pages + "</ofd:Pages></ofd:Document>";
    files["Doc_0/DocumentRes.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Res " + ns
        + " BaseLoc=\"Res\"><ofd:MultiMedias>" + media + "</ofd:MultiMedias></ofd:Res>";
    return zipArchive(files);
}

// The best time of three runs of step, each after an untimed setup.
double bestOf3(const std::function<bool()>& step, const std::function<bool()>& setup = [] { return true; })
{
    // Gives milliseconds, or -1 as soon as a setup or a step fails. The timer starts after the
    // setup, so whatever has to be renewed for a run does not count.
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        if (!setup())
            return -1;
        QElapsedTimer timer;
        timer.start();
        if (!step())
            return -1;
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// Succeeds only if the document also lists all kPages pages, so an open time stands for a package
// whose page list was read and not just for an accepted stream.
PdfAutoPtr<IPDFDocument> openDoc(IPDFFactory* factory, const std::vector<char>& bytes)
{
    PdfAutoPtr<MemoryStream> in(new MemoryStream(bytes));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return PdfAutoPtr<IPDFDocument>();
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return pages && pages->GetCount() == kPages ? doc : PdfAutoPtr<IPDFDocument>();
}

// The copy into out is made inside the timed step. The other measurements use that buffer after
// the stream is gone.
bool save(IPDFDocument* doc, std::vector<char>* out)
{
    PdfAutoPtr<MemoryStream> stream(new MemoryStream());
    if (!doc->Save(stream.get(), nullptr))
        return false;
    *out = stream->data();
    return true;
}

// Either adds a new encryption to the document or takes the first one it already has. The iterator
// starts before the first element, so MoveNext has to succeed before Current is read; with an
// empty list the result is an empty pointer.
PdfAutoPtr<IOFDEncryptionInfo> encryptionOf(IPDFDocument* doc, bool create)
{
    PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
    if (create)
        return PdfAutoPtr<IOFDEncryptionInfo>(security->CreateEncryption(0));
    PdfAutoPtr<IPDFReadOnlyCollection<IOFDEncryptionInfo*>> list(security->GetEncryptions());
    PdfAutoPtr<IPDFIterator<IOFDEncryptionInfo*>> it(list->Begin());
    return it->MoveNext() ? PdfAutoPtr<IOFDEncryptionInfo>(it->Current()) : PdfAutoPtr<IOFDEncryptionInfo>();
}

} // namespace

int main()
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const QByteArray source = package();
    const std::vector<char> plain(source.begin(), source.end());
    std::printf("package: %d pages, %.1f MB\n", kPages, plain.size() / 1e6);

    auto doc = openDoc(factory.get(), plain);
    if (!doc)
        return 1;
    // Filled by the save measurement and read by the open measurement after it, so these two must
    // stay in this order.
    std::vector<char> saved;
    const double plainSave = bestOf3([&] { return save(doc.get(), &saved); });
    const double plainOpen = bestOf3([&] { return bool(openDoc(factory.get(), saved)); });

    // The first save with a password enciphers every entry.
    std::vector<char> encrypted;
    PdfAutoPtr<IPDFDocument> fresh;
    // The setup opens the plain package again for each run. Saving one document three times would
    // make the second and third run saves of an already enciphered document, which is measured
    // separately below.
    const double encryptingSave = bestOf3([&] { return save(fresh.get(), &encrypted); },
                                          [&] {
                                              fresh = openDoc(factory.get(), plain);
                                              // A failed open gives a null info, and the false
                                              // returned for it makes bestOf3 answer -1 without
                                              // timing anything.
                                              auto info = fresh ? encryptionOf(fresh.get(), true) : nullptr;
                                              if (!info)
                                                  return false;
                                              // The user name is empty and goes with the password.
                                              // Adding the user belongs to the setup, so its cost
                                              // is not part of the save time.
                                              PdfAutoPtr<IPDFByteString> user(new Bytes("")), password(new Bytes("secret"));
                                              info->AddUser(user.get(), password.get(), 0);
                                              return true;
                                          });
    // Opens with the key the process learned, as the program's reopen after a save does.
    const double encryptedOpen = bestOf3([&] { return bool(openDoc(factory.get(), encrypted)); });
    auto reopened = openDoc(factory.get(), encrypted);
    std::vector<char> again;
    // No setup here: the document came from the enciphered bytes, and the three runs save that
    // same document again.
    const double encryptedSave = bestOf3([&] { return save(reopened.get(), &again); });

    // One password try: the derivation runs whether the password fits or not.
    auto info = encryptionOf(reopened.get(), false);
    PdfAutoPtr<IPDFByteString> user(new Bytes("")), wrong(new Bytes("wrong"));
    // A double so that the division below keeps fractions: 255 ms over 10 tries is 25.5 ms each.
    // The loop needs it as an int.
    const double tries = 10;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < int(tries); ++i)
        info->Decrypt(user.get(), wrong.get(), 0);
    const double perTry = timer.nsecsElapsed() / 1e6 / tries;

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("package.ofd"));
    QFile file(in);
    file.open(QIODevice::WriteOnly);
    file.write(plain.data(), qint64(plain.size()));
    // Closing flushes the buffered bytes; openssl opens the file by name and must find it
    // complete.
    file.close();
    // Key and IV are passed directly as hex, so openssl derives nothing from a password. The time
    // covers starting the process, reading the package, enciphering it and writing the output.
    // execute waits for the end, and an exit code other than 0 or a failed start counts as
    // failure.
    const double openssl = bestOf3([&] {
        return QProcess::execute(QStringLiteral("openssl"),
                                 {QStringLiteral("enc"), QStringLiteral("-sm4-cbc"), QStringLiteral("-K"),
                                  QStringLiteral("00112233445566778899aabbccddeeff"), QStringLiteral("-iv"),
                                  QStringLiteral("00112233445566778899aabbccddeeff"), QStringLiteral("-in"), in,
                                  QStringLiteral("-out"), dir.filePath(QStringLiteral("out.bin"))})
            == 0;
    });

    std::printf("save: plain %.0f ms, first with a password %.0f ms, again enciphered %.0f ms\n", plainSave,
                encryptingSave, encryptedSave);
    std::printf("open: plain %.0f ms, enciphered %.0f ms\n", plainOpen, encryptedOpen);
    // Bytes divided by 1000 and then by milliseconds is MB/s: 102.4 million bytes in 500 ms give
    // about 205. The guard keeps the -1 of a failed run, or a zero, out of the division.
    std::printf("openssl enc -sm4-cbc over the package: %.0f ms (%.0f MB/s)\n", openssl,
                openssl > 0 ? plain.size() / 1e3 / openssl : 0.0);
    std::printf("key derivation: %.1f ms per password try, %d iterations of HMAC-SM3\n", perTry,
                kestrum::ofd::kKeyIterations);
    // With a plain save of 300 ms and 500 ms for openssl the limit is 960 ms. The printed figure
    // is the limit for saving; opening is judged against the same formula with plainOpen in place
    // of plainSave.
    const double limit = 1.2 * (plainSave + openssl);
    std::printf("target 1.2 x (plain + openssl) = %.0f ms: save %s, open %s\n", limit,
                encryptingSave <= limit ? "met" : "missed", encryptedOpen <= 1.2 * (plainOpen + openssl) ? "met" : "missed");
    return 0;
}
