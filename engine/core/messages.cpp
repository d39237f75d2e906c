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

void send(int level, const char* text) noexcept
{
    try {
        // Held during the call: once the callback is replaced, the old one is no longer running.
        std::lock_guard<std::mutex> lock(sink().mutex);
        if (!sink().callback)
            return;
        const nsKestrum::IPDFDocument* document = t_scope.source ? t_scope.source->owner.load() : nullptr;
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

void reportCaught(const char* what) noexcept
{
    try {
        std::string text = what ? what : "engine call";
        try {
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
    std::lock_guard<std::mutex> lock(kestrum::sink().mutex);
    kestrum::sink().callback = callback;
    kestrum::sink().user = user;
}
