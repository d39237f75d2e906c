// Tables between stored names and the engine's numeric codes.
#pragma once

#include <cstddef>
#include <cstring>

namespace kestrum {

struct NameCode {
    const char* name;
    int code;
};

// The first matching row wins, and a null name gives the fallback.
template <size_t N>
int codeOf(const NameCode (&table)[N], const char* name, int fallback)
{
    for (const NameCode& entry : table)
        if (name && std::strcmp(entry.name, name) == 0)
            return entry.code;
    return fallback;
}

// When several names share a code, the row listed first is answered, so table order matters; an
// unlisted code gives null.
template <size_t N>
const char* nameOf(const NameCode (&table)[N], int code)
{
    for (const NameCode& entry : table)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

} // namespace kestrum
