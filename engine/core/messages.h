// Engine messages: MuPDF's errors and warnings and failures the engine caught, sent to the
// program's callback with the document and page the calling thread works on.
#pragma once

#include <kestrum/document.h>

#include <mupdf/fitz.h>

#include <atomic>
#include <string>

namespace kestrum {

// Identity of a document in messages; owner is set while an engine document owns the core.
struct MessageSource {
    std::atomic<const nsKestrum::IPDFDocument*> owner{nullptr};
};

// Marks the work of the calling thread, until it ends, as done for a document and page.
class MessageScope {
public:
    MessageScope(const MessageSource* source, int page) noexcept;
    ~MessageScope();
    MessageScope(const MessageScope&) = delete;
    MessageScope& operator=(const MessageScope&) = delete;
    // Changes the page of the current scope (found once the document lock is held).
    void setPage(int page);

private:
    const MessageSource* m_previousSource;
    int m_previousPage;
};

// Routes MuPDF's warnings and errors of a context to the program's callback.
void routeMuPdfMessages(fz_context* ctx);

void reportWarning(const char* text) noexcept;
void reportError(const char* text) noexcept;
// The engine's own reason for an operating-system or MuPDF failure text ("cannot fwrite: No
// space left on device" → "the disk is full"); any other text is answered as given.
std::string plainReason(const std::string& text);

// Reports the exception being handled (call inside a catch block) as the failure of `what`.
void reportCaught(const char* what) noexcept;

} // namespace kestrum
