// Engine-made strings and UTF conversions.
#pragma once

#include <kestrum/values.h>

#include "object.h"

#include <cstdint>
#include <string>

namespace kestrum {

class ByteString final : public EngineObject<nsKestrum::IPDFByteString> {
public:
    explicit ByteString(std::string bytes) : m_bytes(std::move(bytes)) {}
    const char* GetData() override { return m_bytes.c_str(); }
    int GetLength() override { return static_cast<int>(m_bytes.size()); }

private:
    std::string m_bytes;
};

class WideString final : public EngineObject<nsKestrum::IPDFWideString> {
public:
    explicit WideString(std::u32string text) : m_text(std::move(text)) {}
    const uint32_t* GetData() override { return reinterpret_cast<const uint32_t*>(m_text.c_str()); }
    int GetLength() override { return static_cast<int>(m_text.size()); }

private:
    std::u32string m_text;
};

std::u32string utf8ToUcs4(const std::string& utf8);
// The well-formed UTF-8 character at `at` of text and its length in bytes; 0 when none starts
// there (overlong forms, surrogates and values past U+10FFFF are none).
size_t utf8CharAt(const std::string& text, size_t at, char32_t* c);
// Whether the text is well-formed UTF-8 throughout.
bool isUtf8(const std::string& text);
// Whether the character shows nothing of its own but changes how the text around it reads or
// where its lines break: controls, line and paragraph separators, direction controls and other
// format characters, and the letters and marks that draw nothing (fillers, joiners, selectors).
bool changesLayout(char32_t c);
// The text with each character `shown` refuses written as its code (backslash, u and four hex
// digits, or U and eight past U+FFFF), each byte that is no UTF-8 as backslash, x and two; cut
// after limit characters with "…". A letter shown as it is keeps the combining marks after it
// (up to four) that change no layout.
std::string withCodes(const std::string& text, bool (*shown)(char32_t), size_t limit = SIZE_MAX);
// The text with A-Z in lower case; other bytes as they are.
std::string lowerAscii(std::string text);
std::string ucs4ToUtf8(const std::u32string& text);

// New strings with one reference for the caller; null for an empty text.
nsKestrum::IPDFByteString* newByteString(const std::string& bytes);
nsKestrum::IPDFWideString* newWideString(const std::string& utf8);

// Reads a caller's string (null = empty; a byte length of -1 reads up to the terminator).
std::string readBytes(nsKestrum::IPDFByteString* text);
std::string readWide(nsKestrum::IPDFWideString* text);

} // namespace kestrum
