// Runs MuPDF calls and turns their errors into C++ exceptions.
#pragma once

#include <mupdf/fitz.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace kestrum {

class FzError : public std::runtime_error {
public:
    FzError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

[[noreturn]] void throwCaught(fz_context* ctx);

// f must hold only C calls (nothing with a destructor): an fz error jumps out of it.
template <class F>
auto fzCall(fz_context* ctx, F&& f) -> decltype(f())
{
    using R = decltype(f());
    if constexpr (std::is_void<R>::value) {
        fz_try(ctx) { f(); }
        fz_catch(ctx) { throwCaught(ctx); }
    } else {
        R result{};
        fz_try(ctx) { result = f(); }
        fz_catch(ctx) { throwCaught(ctx); }
        return result;
    }
}

} // namespace kestrum
