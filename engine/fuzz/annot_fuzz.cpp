// libFuzzer target: serialised annotation records from the fuzzer's bytes, taken into a page of a
// PDF and of an OFD document (both formats read their own native part), then serialised again
// and drawn.
#include "MemoryStream.h"

#include <kestrum/kestrum.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

// A view of the fuzzer's bytes that neither copies nor owns them, so they must outlive it. The
// cast is there because the interface hands out a mutable pointer; libFuzzer does not allow its
// input to be changed, so nothing may write through it.
class Buffer : public CPdfUnknown<IPDFBuffer> {
public:
    Buffer(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    uint8_t* GetData() override { return const_cast<uint8_t*>(m_data); }
    uint64_t GetSize() override { return m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// There is no cross-reference table, so the reader has to find the objects by scanning; the text
// can be edited without recomputing offsets.
const char kPdf[] = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
                    "/Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

// A one-page OFD package, stored without compression.
std::string ofdPackage()
{
    const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    const std::pair<std::string, std::string> files[] = {
        {"OFD.xml", "<ofd:OFD " + ns + " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID>"
                    "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml", "<ofd:Document " + ns + "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297"
                               "</ofd:PhysicalBox></ofd:PageArea><ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData>"
                               "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>"},
        {"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page " + ns + "><ofd:Content/></ofd:Page>"},
    };
    // Appends the low bytes of v, least significant first, as ZIP stores its numbers: 0x04034b50
    // in 4 bytes comes out as 50 4b 03 04.
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((v >> (8 * i)) & 0xff);
    };
    std::string zip, central;
    for (const auto& f : files) {
        // Taken before the local header is appended, since the central directory must point at
        // that header's first byte.
        const uint32_t offset = uint32_t(zip.size());
        // The CRC-32 that ZIP requires, worked out bit by bit: it starts with all bits set and is
        // inverted at the end.
        uint32_t crc = 0xffffffffu;
        for (unsigned char c : f.second) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
        }
        crc ^= 0xffffffffu;
        // These 26 bytes are the same in the local header and the central record, so they are
        // built once: version, flags, method 0 for stored, time and date, checksum, both sizes,
        // name length and extra length. Both sizes are equal because nothing is compressed.
        std::string header;
        le(header, 20, 2);
        le(header, 0, 2);
        le(header, 0, 2);
        le(header, 0, 4);
        le(header, crc, 4);
        le(header, uint32_t(f.second.size()), 4);
        le(header, uint32_t(f.second.size()), 4);
        le(header, uint32_t(f.first.size()), 2);
        le(header, 0, 2);
        le(zip, 0x04034b50, 4);
        zip += header + f.first + f.second;
        le(central, 0x02014b50, 4);
        le(central, 20, 2);
        central += header;
        le(central, 0, 2);
        le(central, 0, 2);
        le(central, 0, 2);
        le(central, 0, 4);
        le(central, offset, 4);
        central += f.first;
    }
    // The end record gives the start and length of the central directory, so the position is noted
    // before the directory is appended. Both entry counts of 3 must change with the number of
    // files above.
    const uint32_t at = uint32_t(zip.size());
    zip += central;
    le(zip, 0x06054b50, 4);
    le(zip, 0, 4);
    le(zip, 3, 2);
    le(zip, 3, 2);
    le(zip, uint32_t(central.size()), 4);
    le(zip, at, 4);
    le(zip, 0, 2);
    return zip;
}

// Works on a document of its own, so nothing taken in by one call reaches the next. A file that
// does not open, a page without an annotation list or a refused record ends the call quietly.
void importInto(IPDFFactory* factory, const std::string& file, const uint8_t* data, size_t size)
{
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<IPDFStream> stream(new MemoryStream(std::vector<char>(file.begin(), file.end())));
    if (!doc || doc->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
    PdfAutoPtr<IPDFPageAnnots> list(page ? page->GetAnnots() : nullptr);
    if (!list)
        return;
    // The end iterator is handed to the import as the position for the new annotation.
    PdfAutoPtr<IPDFPageAnnotIterator> end(list->End());
    PdfAutoPtr<IPDFBuffer> buffer(new Buffer(data, size));
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->ImportAnnot(end.get(), buffer.get()));
    if (!it)
        return;
    // What was taken in is serialised again and drawn.
    PdfAutoPtr<IPDFPageAnnot> annot(it->Current());
    PdfAutoPtr<IPDFByteString> again(annot ? annot->Serialize() : nullptr);
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, 60, 80, 0));
    PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
    // The matrix maps the page onto the same 60 by 80 area as the bitmap, so the whole page is
    // drawn, if out of proportion.
    renderer->RenderPage(page.get(), 7, 0, device.get(), page->GetRenderMatrix(0, 0, 0, 60, 80), nullptr);
    doc->Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The factory and the OFD package are made on the first call and kept for later inputs; only
    // the documents are new each time.
    static IPDFFactory* factory = CreateFactory();
    static const std::string ofd = ofdPackage();
    if (!factory)
        return 0;
    // The length leaves out the literal's closing zero byte, which is not part of the file.
    importInto(factory, std::string(kPdf, sizeof kPdf - 1), data, size);
    importInto(factory, ofd, data, size);
    return 0;
}
