// Seals on a large OFD: a generated package of 1000 referenced files (about 100 MB), signed
// with a seal made at bench time. Reports the signing time with the save, the offline
// verification time (median of five) and, for comparison, `openssl dgst -sm3` hashing the same
// files (median of five); the target is verification within 1.5 times that.
#include "MemoryStream.h"

#include "../tests/common/TestSeals.h"
#include "../tests/common/ZipBytes.h"

#include <kestrum/kestrum.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

// Builds a package of pseudo-random files in memory, with the same bytes on disk, then signs,
// saves, reopens and checks it through the engine. The package bytes pass from package() to
// openDoc(), the signing lambda saves into signedBytes, and a second document opened from those
// bytes is the one verified. Timings go through timed(), where a negative value means failure, so
// results are tested before they are reported. The seal store and the files to hash live in one
// temporary folder that must outlast the runs.
constexpr int kFiles = 1000;
constexpr int kFileBytes = 100 * 1000;

// Keeps its own QByteArray, so the pointer from GetData() holds only as long as this object does.
class Bytes : public CPdfUnknown<IPDFByteString> {
public:
    explicit Bytes(QByteArray text) : m_text(std::move(text)) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    const char* GetData() override { return m_text.constData(); }
    int GetLength() override { return m_text.size(); }

private:
    QByteArray m_text;
};

class Wide : public CPdfUnknown<IPDFWideString> {
public:
    // The appended zero ends the text for readers that look for a terminator, and GetLength()
    // leaves it out: "Seals" is stored as 6 values and reports 5.
    explicit Wide(const QString& text) : m_text(text.toUcs4()) { m_text.append(0); }
    bool QueryInterface(const GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return reinterpret_cast<const uint32_t*>(m_text.constData()); }
    int GetLength() override { return m_text.size() - 1; }

private:
    QVector<uint> m_text;
};

// One page and kFiles resource files of noise, each written to folder as well.
QByteArray package(const QString& folder, QStringList* files)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> entries;
    entries["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns +
                         " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID>"
                         "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
    entries["Doc_0/Document.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
                                    "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                    "</ofd:PageArea><ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>"
                                    "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>";
    entries["Doc_0/Pages/Page_0/Content.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
                                                "><ofd:Content><ofd:Layer ID=\"2\"/></ofd:Content></ofd:Page>";
    // The fixed seed gives the same noise on every run, so timings of different runs concern the
    // same content.
    QRandomGenerator random(11);
    for (int i = 0; i < kFiles; ++i) {
        QByteArray data(kFileBytes, Qt::Uninitialized);
        // Overwrites the whole uninitialized buffer: 100000 / 4 = 25000 words. kFileBytes must
        // stay a multiple of 4, or the last bytes would be left unset.
        random.fillRange(reinterpret_cast<quint32*>(data.data()), kFileBytes / 4);
        const QString name = QStringLiteral("Doc_0/Res/file_%1.bin").arg(i);
        entries[name] = data;
        const QString path = folder + QStringLiteral("/file_%1.bin").arg(i);
        testseals::writeAll(path, data);
        files->append(path);
    }
    return enginetest::zipArchive(entries);
}

PdfAutoPtr<IPDFDocument> openDoc(IPDFFactory* factory, const std::vector<char>& bytes)
{
    PdfAutoPtr<MemoryStream> in(new MemoryStream(bytes));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    // A failed open gives a null pointer, which callers must test before use.
    return doc->Open(in.get(), nullptr, 0) == IPDFDocument::OpenSuccess ? doc : PdfAutoPtr<IPDFDocument>();
}

// Sorts its own copy, so the caller's order is kept. Five values give index 2, the true middle; an
// even count gives the upper of the two middle ones. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds taken by f, or -1 when f answers false; 2500000 ns gives 2.5.
double timed(const std::function<bool()>& f)
{
    QElapsedTimer t;
    t.start();
    if (!f())
        return -1;
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QGuiApplication, which picks its platform plugin while being
    // constructed; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString store = dir.filePath("Seals");
    const testseals::TestSeal seal = testseals::makeSeal(store, dir.filePath("work"), "bench", "bench-password");
    if (!seal.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(seal.error));
        return 1;
    }
    QDir().mkpath(dir.filePath("files"));
    QStringList files;
    const QByteArray source = package(dir.filePath("files"), &files);
    std::printf("package: %d referenced files, %.1f MB\n", kFiles, source.size() / 1e6);
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<Wide> storeText(new Wide(store));
    // The id and password repeat those given to makeSeal() above; change them together.
    PdfAutoPtr<Bytes> sealId(new Bytes("bench")), password(new Bytes("bench-password"));

    // Signing, the save included.
    auto doc = openDoc(factory.get(), std::vector<char>(source.begin(), source.end()));
    if (!doc)
        return 1;
    PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
    service->Initialize(storeText.get());
    std::vector<char> signedBytes;
    const double signing = timed([&] {
        service->SetSealPassword(sealId.get(), password.get());
        const float rect[4] = {100, 200, 300, 400};
        if (!service->Sign(0, rect, sealId.get()))
            return false;
        PdfAutoPtr<MemoryStream> out(new MemoryStream());
        if (!doc->Save(out.get(), nullptr))
            return false;
        // Copied out because the stream belongs to this lambda; the copy counts in the signing
        // time.
        signedBytes = out->data();
        return true;
    });
    if (signing < 0) {
        std::fprintf(stderr, "signing failed\n");
        return 1;
    }

    // Opened from the saved bytes, so the check covers what Save() wrote rather than the state of
    // the signing document.
    auto reopened = openDoc(factory.get(), signedBytes);
    // A failed reopen also leaves check null, so one test below covers both cases.
    PdfAutoPtr<IOFDSignatureService> check(reopened ? reopened->GetSignatureService() : nullptr);
    if (!check)
        return 1;
    std::vector<double> verifying, hashing;
    // The two measurements alternate, so a slow spell of the machine tends to touch both series.
    for (int i = 0; i < 5; ++i) {
        verifying.push_back(timed([&] { return check->Verify(false, -1); }));
        hashing.push_back(timed([&] {
            // All paths go to a single openssl process, so its start-up is counted once per round.
            QStringList arguments{"dgst", "-sm3"};
            arguments += files;
            QByteArray out;
            return testseals::openssl(arguments, QByteArray(), &out).isEmpty();
        }));
    }
    // One failed round is enough to stop: times of 80, -1 and 82 have the minimum -1, which a
    // median would hide.
    if (*std::min_element(verifying.begin(), verifying.end()) < 0) {
        std::fprintf(stderr, "verification failed\n");
        return 1;
    }
    const double verify = median(verifying), hash = median(hashing);
    std::printf("signing with the save: %.0f ms\n", signing);
    std::printf("offline verification, median of 5: %.0f ms\n", verify);
    std::printf("openssl dgst -sm3 of the same files, median of 5: %.0f ms\n", hash);
    // For example, 300 ms against 200 ms prints 1.50. The target is only printed; the exit status
    // does not depend on it.
    std::printf("verification / hashing: %.2f (target 1.5)\n", verify / hash);
    return 0;
}
