// A new PDF written into an output while it is made: once a page is complete, the objects it
// reaches are written and dropped from the document, so that memory holds one page at a time.
// Fonts stay, as later pages share them and they are completed at the end (their subsets and
// character maps); they are written last with the catalogue, the page tree, the outline and the
// cross-reference table.
#pragma once

#include <mupdf/pdf.h>

#include <cstdint>
#include <vector>

namespace kestrum::pdf {

class StreamedPdf {
public:
    // doc is a document made with pdf_create_document; out (borrowed) gets the file from its
    // header on. Throws as MuPDF does.
    StreamedPdf(fz_context* ctx, pdf_document* doc, fz_output* out);
    StreamedPdf(const StreamedPdf&) = delete;
    StreamedPdf& operator=(const StreamedPdf&) = delete;

    // Appends page (a page object of doc outside its page tree) to the page tree, then writes
    // and drops what it reaches. Throws.
    void addPage(pdf_obj* page);
    // The object number of the page at index.
    int pageNumber(int index) const { return m_pages[size_t(index)]; }
    // Writes and drops the object ref names and what it reaches, but for fonts. Throws.
    void flush(pdf_obj* ref);
    // Writes what the trailer reaches that is not written yet, then the cross-reference table
    // and the trailer. Throws.
    void finish();

private:
    enum State : unsigned char { Unseen, Written, Kept, Resident };

    State& state(int num);
    // Objects obj reaches through references that are neither written nor kept, in the order
    // met; fonts met are kept with what they reach.
    std::vector<int> reach(pdf_obj* obj, bool keepFonts);
    // Marks the font (object num, font its dictionary) and what it reaches as kept.
    void keep(int num, pdf_obj* font);
    void write(int num);

    fz_context* m_ctx;
    pdf_document* m_doc;
    fz_output* m_out;
    int64_t m_start;
    int m_tree = 0; // the page tree's root
    std::vector<State> m_states;
    std::vector<int64_t> m_offsets; // by object number; -1 where nothing is written
    std::vector<int> m_pages;
    std::vector<int> m_fonts; // fonts the pages use
};

} // namespace kestrum::pdf
