#include "pdf/pdf-damage.h"

#include "core/fz-call.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kestrum::pdf {

namespace {

constexpr size_t kChunk = size_t(1) << 20;
// How far around a name the dictionary holding it is looked for.
constexpr size_t kReach = size_t(1) << 16;
// Names of /Encrypt looked at, at most: a file holds one in each trailer.
constexpr size_t kMaxNames = 256;

bool isDelimiter(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr("()<>[]{}/%", c);
}

std::string readAt(fz_context* ctx, fz_stream* file, int64_t at, size_t size)
{
    std::string bytes(size, '\0');
    unsigned char* data = reinterpret_cast<unsigned char*>(&bytes[0]);
    const size_t read = fzCall(ctx, [&] {
        fz_seek(ctx, file, at, SEEK_SET);
        return fz_read(ctx, file, data, size);
    });
    bytes.resize(read);
    return bytes;
}

// Where name stands as a whole name in bytes at or after from (before end); npos when nowhere.
// A name cut by the end of the bytes counts when atEnd.
size_t findName(const std::string& bytes, const char* name, size_t from, size_t end, bool atEnd)
{
    const size_t length = std::strlen(name);
    for (size_t at = bytes.find(name, from); at != std::string::npos && at < end; at = bytes.find(name, at + 1)) {
        const size_t after = at + length;
        if (after < bytes.size() ? isDelimiter(bytes[after]) : atEnd)
            return at;
    }
    return std::string::npos;
}

// The length of the file (a repair leaves the document's own figure unset).
int64_t fileLength(fz_context* ctx, fz_stream* file)
{
    return fzCall(ctx, [&] {
        fz_seek(ctx, file, 0, SEEK_END);
        return fz_tell(ctx, file);
    });
}

// Offsets of the file's /Encrypt names, read chunk by chunk.
std::vector<int64_t> encryptNames(fz_context* ctx, pdf_document* doc, int64_t length)
{
    std::vector<int64_t> found;
    for (int64_t at = 0; at < length && found.size() < kMaxNames; at += int64_t(kChunk)) {
        // A little more than a chunk, so that a name across its end is found whole.
        const std::string chunk = readAt(ctx, doc->file, at, kChunk + 16);
        const bool last = at + int64_t(chunk.size()) >= length;
        for (size_t i = findName(chunk, "/Encrypt", 0, kChunk, last); i != std::string::npos && found.size() < kMaxNames;
             i = findName(chunk, "/Encrypt", i + 1, kChunk, last))
            found.push_back(at + int64_t(i));
        if (chunk.empty())
            break;
    }
    return found;
}

size_t lastBefore(const std::string& bytes, const char* word, size_t before)
{
    const size_t at = bytes.rfind(word, before);
    return at == std::string::npos || at >= before ? std::string::npos : at;
}

// The start of "obj" opening an object before `before` (not the end of "endobj"); npos when none.
size_t objectStart(const std::string& bytes, size_t before)
{
    for (size_t at = lastBefore(bytes, "obj", before); at != std::string::npos; at = at ? lastBefore(bytes, "obj", at) : std::string::npos) {
        if (at == 0 || !std::isalpha(static_cast<unsigned char>(bytes[at - 1])))
            return at;
    }
    return std::string::npos;
}

size_t firstOf(const std::string& bytes, size_t from, std::initializer_list<const char*> words)
{
    size_t first = bytes.size();
    for (const char* word : words)
        first = std::min(first, bytes.find(word, from));
    return first;
}

// The /ID array at offset at of bytes, when it holds two strings; null otherwise.
pdf_obj* parseId(fz_context* ctx, pdf_document* doc, const std::string& bytes, size_t at)
{
    pdf_obj* id = nullptr;
    fz_stream* stream = nullptr;
    pdf_lexbuf lexbuf;
    pdf_lexbuf_init(ctx, &lexbuf, PDF_LEXBUF_SMALL);
    fz_var(id);
    fz_var(stream);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()) + at, bytes.size() - at);
        if (pdf_lex(ctx, stream, &lexbuf) == PDF_TOK_OPEN_ARRAY)
            id = pdf_parse_array(ctx, doc, stream, &lexbuf);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
        pdf_lexbuf_fin(ctx, &lexbuf);
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            throwCaught(ctx);
        id = nullptr;
    }
    if (id && !(pdf_array_len(ctx, id) == 2 && pdf_is_string(ctx, pdf_array_get(ctx, id, 0))
                && pdf_is_string(ctx, pdf_array_get(ctx, id, 1)))) {
        pdf_drop_obj(ctx, id);
        id = nullptr;
    }
    return id;
}

// Whether the /Encrypt name at offset at of the file stands in a trailer dictionary or in the
// dictionary of a cross-reference stream; *id gets that dictionary's /ID array when it has one
// that reads (a new reference; left as it is otherwise).
bool namedByTrailer(fz_context* ctx, pdf_document* doc, int64_t length, int64_t at, pdf_obj** id)
{
    const int64_t start = std::max<int64_t>(0, at - int64_t(kReach));
    const std::string window = readAt(ctx, doc->file, start, size_t(at - start) + kReach);
    const size_t name = size_t(at - start);
    if (name >= window.size())
        return false;
    // The nearest of the keywords before the name tells what holds it.
    const size_t trailer = lastBefore(window, "trailer", name);
    const size_t object = objectStart(window, name);
    size_t outside = std::string::npos; // a keyword that ends a dictionary: stream data, an object's end
    for (const char* word : {"stream", "endobj", "startxref"}) {
        const size_t found = lastBefore(window, word, name);
        if (found != std::string::npos && (outside == std::string::npos || found > outside))
            outside = found;
    }
    auto after = [](size_t a, size_t b) { return a != std::string::npos && (b == std::string::npos || a > b); };
    size_t opened = std::string::npos;
    if (after(trailer, object) && after(trailer, outside))
        opened = trailer;
    else if (after(object, trailer) && after(object, outside))
        opened = object;
    if (opened == std::string::npos)
        return false;
    const bool atEnd = start + int64_t(window.size()) >= length;
    const size_t end = firstOf(window, name, {"stream", "endobj", "startxref", "trailer"});
    if (opened == object && findName(window, "/XRef", opened, end, atEnd) == std::string::npos)
        return false;
    const size_t idName = findName(window, "/ID", opened, end, atEnd);
    if (idName != std::string::npos) {
        if (pdf_obj* read = parseId(ctx, doc, window.substr(0, end), idName + 3)) {
            pdf_drop_obj(ctx, *id);
            *id = read;
        }
    }
    return true;
}

// MuPDF's reading takes a decoding error for the end of the data, marking the stream.
bool streamDecodes(fz_context* ctx, pdf_obj* stream)
{
    if (!pdf_is_stream(ctx, stream))
        return true;
    bool decodes = true;
    fz_stream* decoded = nullptr;
    fz_var(decoded);
    fz_try(ctx)
    {
        decoded = pdf_open_stream(ctx, stream);
        unsigned char chunk[16384];
        while (fz_read(ctx, decoded, chunk, sizeof chunk) > 0) {
        }
        decodes = !decoded->error;
    }
    fz_always(ctx) fz_drop_stream(ctx, decoded);
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            throwCaught(ctx);
        decodes = false;
    }
    return decodes;
}

// Whether the content streams of every page decode.
bool contentsDecode(fz_context* ctx, pdf_document* doc)
{
    const int count = fzCall(ctx, [&] { return pdf_count_pages(ctx, doc); });
    for (int i = 0; i < count; ++i) {
        pdf_obj* contents = nullptr;
        fz_try(ctx) contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Contents));
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_MEMORY)
                throwCaught(ctx);
            continue; // the page tree's own damage is judged where it is read
        }
        if (!pdf_is_array(ctx, contents)) {
            if (!streamDecodes(ctx, contents))
                return false;
            continue;
        }
        for (int k = 0, n = pdf_array_len(ctx, contents); k < n; ++k)
            if (!streamDecodes(ctx, pdf_array_get(ctx, contents, k)))
                return false;
    }
    return true;
}

} // namespace

bool lostInRepair(fz_context* ctx, pdf_document* doc)
{
    if (!doc || !doc->file || !pdf_was_repaired(ctx, doc))
        return false;
    bool lost = false;
    if (!doc->crypt) {
        pdf_obj* id = nullptr;
        try {
            const int64_t length = fileLength(ctx, doc->file);
            for (int64_t at : encryptNames(ctx, doc, length))
                lost = namedByTrailer(ctx, doc, length, at, &id) || lost;
            pdf_obj* trailer = pdf_trailer(ctx, doc);
            if (lost && id && trailer && !pdf_is_array(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(ID))))
                fzCall(ctx, [&] { pdf_dict_put(ctx, trailer, PDF_NAME(ID), id); });
        } catch (...) {
            pdf_drop_obj(ctx, id);
            throw;
        }
        pdf_drop_obj(ctx, id);
    }
    return lost || !contentsDecode(ctx, doc);
}

} // namespace kestrum::pdf
