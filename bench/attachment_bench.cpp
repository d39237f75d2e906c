// Attachments through the engine: a 20 MB and a 200 MB file added to a generated PDF and OFD,
// saved, opened again and extracted; the time and the peak memory of each step.
#include "../tests/common/PdfBytes.h"
#include "../tests/common/ZipBytes.h"

#include "FileStream.h"

#include <kestrum/kestrum.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace nsKestrum;
using bench::FileStream;

namespace {

// Hands the engine a zero-terminated string of 32-bit units. A char is widened to one unit, which
// is right for ASCII alone. The terminator is stored but not counted: "data.bin" holds 9 units and
// reports a length of 8.
class Wide : public CPdfUnknown<IPDFWideString> {
public:
    explicit Wide(const std::string& ascii) : m_text(ascii.begin(), ascii.end()) { m_text.push_back(0); }
    bool QueryInterface(const GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return m_text.data(); }
    int GetLength() override { return int(m_text.size()) - 1; }

private:
    std::vector<uint32_t> m_text;
};

// Resident and peak resident memory in MiB; the peak is set back to now by resetPeak.
double status(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // A matching line has the form of key, tab, number and "kB". Skipping one character past the
    // key leaves text that stod reads up to the unit, and dividing by 1024 turns 20480 kB into
    // 20.0 MiB.
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(key), key) == 0)
            return std::stod(line.substr(std::strlen(key) + 1)) / 1024.0;
    // Reached when the key is absent or the file could not be opened.
    return 0;
}

void resetPeak()
{
    // Writing 5 makes Linux set the peak resident size back to the current one. The temporary
    // stream is flushed and closed at the end of this statement, so the reset is done before
    // measure reads its base.
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Step {
    double seconds = 0;
    double peakAbove = 0; // MiB above the resident size at its start
};

template <class F>
Step measure(F&& f)
{
    // The reset has to come before the step, or the peak of an earlier step would be reported
    // again. The clock is read before the peak, so parsing /proc does not count as time. A base of
    // 50 MiB and a peak of 90 give 40.
    resetPeak();
    const double before = status("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    f();
    Step s;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.peakAbove = status("VmHWM:") - before;
    return s;
}

// Gives an empty pointer when the engine refuses the file; the extraction in run tests for that
// before using the reopened document.
PdfAutoPtr<IPDFDocument> openFile(IPDFFactory* factory, const std::string& path)
{
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<FileStream> stream(new FileStream(path, "rb"));
    if (doc->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return PdfAutoPtr<IPDFDocument>();
    return doc;
}

// Builds the inputs, then measures four steps that depend on one another: add, save, reopen,
// extract. Both formats and sizes use the same data.bin and extracted.bin, so runs in one
// directory must follow one another.
void run(IPDFFactory* factory, bool ofd, size_t megabytes, const std::string& dir)
{
    const std::string base = dir + (ofd ? "/base.ofd" : "/base.pdf");
    const std::string saved = dir + (ofd ? "/saved.ofd" : "/saved.pdf");
    const std::string data = dir + "/data.bin";
    const std::string out = dir + "/extracted.bin";
    {
        // The enclosing block ends before the first step: that closes data.bin, so its last bytes
        // are on disk when the engine reads it, and frees the generated bytes and the chunk ahead
        // of the memory measurements.
        QByteArray bytes;
        if (ofd) {
            QMap<QString, QByteArray> files;
            const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
            files["OFD.xml"] = "<?xml version=\"1.0\"?><ofd:OFD " + ns + " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody>"
                               "<ofd:DocInfo><ofd:DocID>01</ofd:DocID></ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                               "</ofd:DocBody></ofd:OFD>";
            files["Doc_0/Document.xml"] = "<?xml version=\"1.0\"?><ofd:Document " + ns + "><ofd:CommonData><ofd:PageArea>"
                                          "<ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea><ofd:MaxUnitID>10"
                                          "</ofd:MaxUnitID></ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/P.xml\"/>"
                                          "</ofd:Pages></ofd:Document>";
            files["Doc_0/Pages/P.xml"] = "<?xml version=\"1.0\"?><ofd:Page " + ns + "><ofd:Content/></ofd:Page>";
            bytes = enginetest::zipArchive(files);
        } else {
            bytes = pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
        }
        std::ofstream(base, std::ios::binary).write(bytes.constData(), bytes.size());
        // Bytes that do not compress, as most attachments.
        std::ofstream file(data, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        // The fixed seed makes the file the same in each run. The product wraps modulo 2^32 and
        // the top byte is taken, as the low bits of such a generator repeat quickly. The first x
        // is 87628868, which gives the byte 5. x carries on across chunks, so they differ from one
        // another.
        uint32_t x = 12345;
        for (size_t m = 0; m < megabytes; ++m) {
            for (char& c : chunk) {
                x = x * 1664525u + 1013904223u;
                c = char(x >> 24);
            }
            file.write(chunk.data(), long(chunk.size()));
        }
    }
    // 200 becomes 209715200 bytes. SetSize below takes 32 bits, so megabytes must stay under 4096.
    const size_t size = megabytes << 20;
    PdfAutoPtr<IPDFDocument> doc = openFile(factory, base);
    const Step add = measure([&] {
        PdfAutoPtr<IPDFObjectFactory> objects(doc->GetObjectFactory());
        PdfAutoPtr<IPDFAttachedFile> attachment(objects->CreateAttachedFile());
        PdfAutoPtr<Wide> name(new Wide("data.bin"));
        attachment->SetFileName(name.get());
        PdfAutoPtr<IPDFEmbeddedFile> file(attachment->CreateEmbeddedFile());
        PdfAutoPtr<FileStream> in(new FileStream(data, "rb"));
        file->SetContent(in.get());
        file->SetSize(uint32_t(size));
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        list->Add(name.get(), attachment.get());
    });
    bool savedOk = false;
    const Step save = measure([&] {
        // The mode truncates the file and allows reading as well as writing.
        PdfAutoPtr<FileStream> target(new FileStream(saved, "w+b"));
        savedOk = (ofd ? doc->Save(target.get(), nullptr) : doc->SaveAsPdf(target.get(), 0, nullptr));
    });
    // Lets go of the first document so that it is not held here while the saved file is opened and
    // extracted.
    doc.reset();
    PdfAutoPtr<IPDFDocument> reopened;
    const Step reopen = measure([&] { reopened = openFile(factory, saved); });
    uint64_t extracted = 0;
    const Step extract = measure([&] {
        // Each pointer in this chain becomes null if the one before it is, so a failed reopen or a
        // missing attachment skips the loop. extracted then stays 0 and the row ends in "(short)".
        PdfAutoPtr<IPDFAttachments> list(reopened ? reopened->GetAttachments() : nullptr);
        PdfAutoPtr<IPDFAttachedFile> attachment(list && list->GetCount() > 0 ? list->GetAt(0) : nullptr);
        PdfAutoPtr<IPDFEmbeddedFile> file(attachment ? attachment->GetEmbeddedFile() : nullptr);
        PdfAutoPtr<IPDFStream> content(file ? file->GetContent() : nullptr);
        PdfAutoPtr<FileStream> target(new FileStream(out, "wb"));
        // Four MiB at a time, so the copy does not add the attachment's full size to the peak; 20
        // MB takes at least five reads.
        std::vector<char> chunk(4 << 20);
        // Ends at the first read of 0 bytes. The sum counts what was written rather than what was
        // read, so a write that falls short also shows in the row.
        for (uint64_t got; content && (got = content->Read(chunk.data(), chunk.size())) > 0;)
            extracted += target->Write(chunk.data(), got);
    });
    std::printf("%-3s %4zu MB  add %6.2fs %7.1f MiB | save %6.2fs %7.1f MiB%s | reopen %6.2fs %7.1f MiB | "
                "extract %6.2fs %7.1f MiB%s\n",
                ofd ? "OFD" : "PDF", megabytes, add.seconds, add.peakAbove, save.seconds, save.peakAbove,
                savedOk ? "" : " (failed)", reopen.seconds, reopen.peakAbove, extract.seconds, extract.peakAbove,
                extracted == size ? "" : " (short)");
    // Shows a finished row at once, as the 200 MB runs can take long.
    std::fflush(stdout);
    for (const std::string& f : {base, saved, data, out})
        std::remove(f.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    std::printf("Peak memory of each step above the resident size at its start.\n");
    // The order is PDF at 20 and 200 MB, then OFD. The factory is shared, and memory still
    // resident from an earlier run goes into the base that measure subtracts, not into the result.
    for (bool ofd : {false, true})
        for (size_t mb : {size_t(20), size_t(200)})
            run(factory.get(), ofd, mb, dir);
    return 0;
}
