// libFuzzer target: a PDF or OFD file from the fuzzer's bytes, opened through the engine's public
// interfaces, every annotation of its first pages serialised. A record that is written must read
// back: its structure and its drawing program as the record reader takes them.
#include "fuzz_document.h"

#include "core/annot-record.h"
#include "core/appearance-program.h"
#include "core/context.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace nsKestrum;

namespace {

constexpr int kMaxPages = 2;
constexpr int kMaxAnnots = 8;

// Stops the run when the record does not read back.
void checkReadsBack(const std::shared_ptr<kestrum::FactoryCore>& core, const std::string& bytes)
{
    kestrum::AnnotRecord record;
    if (!kestrum::parseAnnotRecord(bytes, &record))
        std::abort();
    kestrum::AppearanceProgram program;
    if (!record.program.empty() && !kestrum::readProgram(core->context(), core, record.program, &program))
        std::abort();
}

void serialiseAll(const std::shared_ptr<kestrum::FactoryCore>& core, IPDFDocPage* page)
{
    PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
    PdfAutoPtr<IPDFPageAnnotIterator> it(annots ? annots->Begin() : nullptr);
    for (int n = 0; it && n < kMaxAnnots && it->MoveNext(); ++n) {
        PdfAutoPtr<IPDFPageAnnot> annot(it->Current());
        PdfAutoPtr<IPDFByteString> bytes(annot ? annot->Serialize() : nullptr);
        if (bytes && bytes->GetData())
            checkReadsBack(core, std::string(bytes->GetData(), size_t(bytes->GetLength())));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static IPDFFactory* factory = CreateFactory();
    static const std::shared_ptr<kestrum::FactoryCore> core = kestrum::FactoryCore::create();
    if (!factory || !core)
        return 0;
    PdfAutoPtr<IPDFDocument> doc = fuzz::openDocument(factory, data, size);
    if (!doc)
        return 0;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    const int count = pages ? pages->GetCount() : 0;
    for (int i = 0; i < count && i < kMaxPages; ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        if (page)
            serialiseAll(core, page.get());
    }
    doc->Close();
    return 0;
}
