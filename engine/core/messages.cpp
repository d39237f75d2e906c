/*
 * Carries engine and MuPDF messages to the one callback the program has set. MuPDF's hooks and the
 * report functions all end in send, which adds the document and page from the calling thread's
 * scope. MessageScope objects set and restore that scope around a piece of work, so nested work is
 * labelled with the innermost one. The callback is shared by all threads under one mutex, while
 * the scope is per thread and needs no lock.
 */
#include "messages.h"

#include "fz-call.h"

#include <exception>
#include <mutex>
#include <new>
#include <string>

namespace kestrum {

namespace {

struct Sink {
    std::mutex mutex;
    nsKestrum::PDFMessageCallback callback = nullptr;
    void* user = nullptr;
};

Sink& sink()
{
    static Sink s;
    return s;
}

struct Scope {
    const MessageSource* source = nullptr;
    int page = -1;
};
thread_local Scope t_scope;

// The mutex is not recursive, so the callback must not set a new callback or cause another message
// on its own thread.
void send(int level, const char* text) noexcept
{
    try {
        // Held during the call: once the callback is replaced, the old one is no longer running.
        std::lock_guard<std::mutex> lock(sink().mutex);
        if (!sink().callback)
            return;
        const nsKestrum::IPDFDocument* document = t_scope.source ? t_scope.source->owner.load() : nullptr;
        // The page goes out only with a source: without one it is -1 whatever the scope holds.
        sink().callback(sink().user, level, document, t_scope.source ? t_scope.page : -1, text ? text : "");
    } catch (...) {
        // the program's logging never breaks the engine's work
    }
}

void muPdfWarning(void*, const char* message)
{
    send(nsKestrum::PDFMessageWarning, message);
}

void muPdfError(void*, const char* message)
{
    send(nsKestrum::PDFMessageError, message);
}

} // namespace

// The outer scope is saved here and put back by the destructor, so scopes must end on the thread
// that made them, in reverse order.
MessageScope::MessageScope(const MessageSource* source, int page) noexcept
    : m_previousSource(t_scope.source), m_previousPage(t_scope.page)
{
    t_scope.source = source;
    t_scope.page = page;
}

MessageScope::~MessageScope()
{
    t_scope.source = m_previousSource;
    t_scope.page = m_previousPage;
}

void MessageScope::setPage(int page)
{
    t_scope.page = page;
}

void routeMuPdfMessages(fz_context* ctx)
{
    fz_set_warning_callback(ctx, muPdfWarning, nullptr);
    fz_set_error_callback(ctx, muPdfError, nullptr);
}

void reportWarning(const char* text) noexcept
{
    send(nsKestrum::PDFMessageWarning, text);
}

void reportError(const char* text) noexcept
{
    send(nsKestrum::PDFMessageError, text);
}

std::string plainReason(const std::string& text)
{
    struct Known {
        const char* part; // as the system or MuPDF words it
        const char* reason;
    };
    // What went wrong first, then what was being done.
    static const Known kCauses[] = {
        {"No space left on device", "the disk is full"},
        {"Disk quota exceeded", "the disk is full"},
        {"File too large", "the disk is full"},
        {"Read-only file system", "the file system is read-only"},
        {"Permission denied", "permission was denied"},
        {"Operation not permitted", "permission was denied"},
        {"No such file or directory", "the file was not found"},
        {"Input/output error", "an input/output error occurred"},
    };
    static const Known kActions[] = {
        {"cannot open", "a file cannot be opened"},   {"cannot fopen", "a file cannot be opened"},
        {"cannot read", "a file cannot be read"},     {"cannot fread", "a file cannot be read"},
        {"cannot write", "a file cannot be written"}, {"cannot fwrite", "a file cannot be written"},
        {"cannot flush", "a file cannot be written"}, {"cannot fflush", "a file cannot be written"},
        {"cannot seek", "a file cannot be sought"},   {"cannot fseek", "a file cannot be sought"},
        {"cannot tell", "a file cannot be sought"},   {"cannot ftell", "a file cannot be sought"},
    };
    // A cause may stand anywhere and wins over an action, which must begin the text: "cannot
    // fwrite: Disk quota exceeded" gives "the disk is full", while "cannot fwrite: x" gives "a
    // file cannot be written".
    for (const Known& known : kCauses)
        if (text.find(known.part) != std::string::npos)
            return known.reason;
    for (const Known& known : kActions)
        if (text.compare(0, std::char_traits<char>::length(known.part), known.part) == 0)
            return known.reason;
    return text;
}

void reportCaught(const char* what) noexcept
{
    try {
        std::string text = what ? what : "engine call";
        try {
            // Rethrows the exception in progress to learn its type; with none in progress this
            // ends the program. bad_alloc is tested before its base, std::exception.
            throw;
        } catch (const std::bad_alloc&) {
            text += " failed: out of memory";
        } catch (const std::exception& e) {
            text += " failed: ";
            text += e.what();
        } catch (...) {
            text += " failed";
        }
        send(nsKestrum::PDFMessageError, text.c_str());
    } catch (...) {
    }
}

} // namespace kestrum

extern "C" KESTRUM_EXPORT void SetMessageCallback(nsKestrum::PDFMessageCallback callback, void* user)
{
    // Waits for a running callback to finish, and changes both fields under one lock so that no
    // message pairs one callback with another's user pointer.
    std::lock_guard<std::mutex> lock(kestrum::sink().mutex);
    kestrum::sink().callback = callback;
    kestrum::sink().user = user;
}
