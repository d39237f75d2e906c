// The document an export reads: a PDF or OFD file opened with a model of its own, its pages
// recorded as display lists one at a time.
#pragma once

#include "core/backend.h"
#include "core/doc-budget.h"

#include <mupdf/fitz.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kestrum::exporting {

// A failure with the text told to the caller.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExportSource {
public:
    // Opens the file (format told by its bytes); throws ExportError when it cannot be read, is
    // damaged or needs a password.
    ExportSource(fz_context* ctx, const std::string& path);
    ~ExportSource();
    ExportSource(const ExportSource&) = delete;
    ExportSource& operator=(const ExportSource&) = delete;

    // What the documents of exports begun afterwards may hold; 0: DocumentBudget's default.
    static void setMemoryLimit(size_t bytes);
    // The most the last source that closed held at once, and its limit; false before one closed.
    static bool lastFigures(size_t* peak, size_t* limit);

    fz_context* context() const { return m_ctx; }
    DocFormat format() const { return m_model->format(); }
    DocumentBackend& model() { return *m_model; }
    const std::string& path() const { return m_path; }
    int pageCount();
    // The page's area in fitz space (points, y down, origin top-left).
    fz_rect bounds(int index);
    // The page's content, annotations and widgets with a reference for the caller.
    fz_display_list* list(int index);
    // Lets go of the pictures the source keeps for the page once drawn.
    void releasePictures(int index);
    // The page's structured text (images kept as blocks when withImages) for the caller.
    fz_stext_page* text(fz_display_list* list, bool withImages);

private:
    fz_context* m_ctx;
    std::string m_path;
    DocumentBudget* m_budget;
    std::unique_ptr<BudgetScope> m_scope;
    std::unique_ptr<DocumentBackend> m_model;
};

} // namespace kestrum::exporting
