#include "strings.h"

#include <cstring>

namespace kestrum {

std::u32string utf8ToUcs4(const std::string& utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80
                   && (s[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            len = 4;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string ucs4ToUtf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

nsKestrum::IPDFByteString* newByteString(const std::string& bytes)
{
    if (bytes.empty())
        return nullptr;
    return new ByteString(bytes);
}

nsKestrum::IPDFWideString* newWideString(const std::string& utf8)
{
    if (utf8.empty())
        return nullptr;
    return new WideString(utf8ToUcs4(utf8));
}

std::string readBytes(nsKestrum::IPDFByteString* text)
{
    if (!text)
        return std::string();
    const char* data = text->GetData();
    const int length = text->GetLength();
    if (!data || length == 0)
        return std::string();
    if (length < 0)
        return std::string(data, std::strlen(data));
    return std::string(data, static_cast<size_t>(length));
}

std::string readWide(nsKestrum::IPDFWideString* text)
{
    if (!text)
        return std::string();
    const uint32_t* data = text->GetData();
    int length = text->GetLength();
    if (!data || length == 0)
        return std::string();
    if (length < 0) {
        length = 0;
        while (data[length])
            ++length;
    }
    return ucs4ToUtf8(std::u32string(reinterpret_cast<const char32_t*>(data), static_cast<size_t>(length)));
}

} // namespace kestrum
