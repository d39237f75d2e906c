#include "pdf/pdf-damage.h"

#include "core/fz-call.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <limits>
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

// Up to size bytes of file at offset at, of length; fewer at its end.
std::string readAt(fz_context* ctx, fz_stream* file, int64_t length, int64_t at, size_t size)
{
    size = size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(size), length - at)));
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
        const std::string chunk = readAt(ctx, doc->file, length, at, kChunk + 16);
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
    const std::string window = readAt(ctx, doc->file, length, start, size_t(at - start) + kReach);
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

// Whether the trailer names an /Encrypt that did not become the document's encryption: its
// object is missing, damaged or not a dictionary. A direct null names none.
bool encryptionUnread(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    return encrypt && (pdf_is_indirect(ctx, encrypt) || !pdf_is_null(ctx, encrypt));
}

// Whether the trailer, naming no /Encrypt that reads, has a null /Encrypt (a reference that does
// not parse reads as null) or a key no trailer or cross-reference stream has a use for: either
// may be what is left of a damaged /Encrypt.
bool trailerMayHaveLostEncrypt(fz_context* ctx, pdf_document* doc)
{
    static const char* const keys[] = {"Size", "Prev", "Root", "Info", "ID", "XRefStm", "Type", "Index", "W", "Length",
                                       "Filter", "DecodeParms", "F", "FFilter", "FDecodeParms", "DL", "DocChecksum"};
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    for (int i = 0, n = pdf_dict_len(ctx, trailer); i < n; ++i) {
        const char* key = pdf_to_name(ctx, pdf_dict_get_key(ctx, trailer, i));
        if (std::none_of(std::begin(keys), std::end(keys), [&](const char* known) { return std::strcmp(key, known) == 0; }))
            return true;
    }
    return false;
}

// Names a stream's /Filter holds; a dictionary whose /Filter names another may be a security
// handler's.
bool decodeFilter(const std::string& name)
{
    static const char* const names[] = {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCIIHexDecode", "AHx",
                                        "ASCII85Decode", "A85", "RunLengthDecode", "RL", "CCITTFaxDecode", "CCF",
                                        "JBIG2Decode", "DCTDecode", "DCT", "JPXDecode", "Crypt"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* known) { return name == known; });
}

// The objects of doc's cross-reference table, by the offset of their header.
std::vector<std::pair<int64_t, int>> objectStarts(fz_context* ctx, pdf_document* doc)
{
    std::vector<std::pair<int64_t, int>> starts;
    const int count = fzCall(ctx, [&] { return pdf_xref_len(ctx, doc); });
    for (int num = 1; num < count; ++num) {
        const pdf_xref_entry* entry = nullptr;
        try {
            entry = fzCall(ctx, [&] { return pdf_get_xref_entry(ctx, doc, num); });
        } catch (const FzError& error) {
            if (error.code() == FZ_ERROR_MEMORY)
                throw;
            continue; // a section that does not read holds no header
        }
        if (entry && entry->type == 'n' && entry->ofs > 0)
            starts.emplace_back(entry->ofs, num);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// The numbers of the objects holding a /Filter name whose value is not that of a stream (a
// decode filter's name or an array of them), each once: for a name, the object whose header is
// the nearest before it. The file is read chunk by chunk.
std::vector<int> objectsWithOtherFilters(fz_context* ctx, pdf_document* doc, int64_t length)
{
    constexpr size_t kLookahead = 256; // for the value after a name near a chunk's end
    const std::vector<std::pair<int64_t, int>> starts = objectStarts(ctx, doc);
    std::vector<int> found;
    for (int64_t at = 0; at < length; at += int64_t(kChunk)) {
        const std::string chunk = readAt(ctx, doc->file, length, at, kChunk + kLookahead);
        const bool last = at + int64_t(chunk.size()) >= length;
        for (size_t i = findName(chunk, "/Filter", 0, kChunk, last); i != std::string::npos;
             i = findName(chunk, "/Filter", i + 1, kChunk, last)) {
            size_t value = i + 7;
            while (value < chunk.size() && std::isspace(static_cast<unsigned char>(chunk[value])))
                ++value;
            if (value < chunk.size() && chunk[value] == '[')
                continue;
            if (value < chunk.size() && chunk[value] == '/') {
                size_t end = value + 1;
                while (end < chunk.size() && !isDelimiter(chunk[end]))
                    ++end;
                if ((end < chunk.size() || last) && decodeFilter(chunk.substr(value + 1, end - value - 1)))
                    continue;
            }
            // Names come in the file's order, so an object's come together.
            const auto after = std::upper_bound(starts.begin(), starts.end(),
                                                std::make_pair(at + int64_t(i), std::numeric_limits<int>::max()));
            if (after != starts.begin() && (found.empty() || found.back() != std::prev(after)->second))
                found.push_back(std::prev(after)->second);
        }
        if (chunk.empty())
            break;
    }
    return found;
}

// Whether dict is the dictionary of a security handler: a password handler's, holding the
// owner's and the user's keys, or a public-key handler's, holding its recipients (at the top or
// in a crypt filter).
bool securityHandler(fz_context* ctx, pdf_obj* dict)
{
    if (!pdf_is_dict(ctx, dict) || !pdf_is_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Filter))))
        return false;
    if (pdf_is_string(ctx, pdf_dict_get(ctx, dict, PDF_NAME(O))) && pdf_is_string(ctx, pdf_dict_get(ctx, dict, PDF_NAME(U))))
        return true;
    if (pdf_dict_gets(ctx, dict, "Recipients"))
        return true;
    pdf_obj* filters = pdf_dict_get(ctx, dict, PDF_NAME(CF));
    for (int i = 0, n = pdf_dict_len(ctx, filters); i < n; ++i)
        if (pdf_dict_gets(ctx, pdf_dict_get_val(ctx, filters, i), "Recipients"))
            return true;
    return false;
}

// Whether the file holds the dictionary of a security handler outside a stream.
bool holdsSecurityHandler(fz_context* ctx, pdf_document* doc, int64_t length)
{
    for (int num : objectsWithOtherFilters(ctx, doc, length)) {
        bool found = false;
        pdf_obj* object = nullptr;
        fz_var(object);
        fz_try(ctx)
        {
            if (!pdf_obj_num_is_stream(ctx, doc, num)) {
                object = pdf_load_object(ctx, doc, num);
                found = securityHandler(ctx, object);
            }
        }
        fz_always(ctx) pdf_drop_obj(ctx, object);
        fz_catch(ctx)
        {
            if (fz_caught(ctx) == FZ_ERROR_MEMORY)
                throwCaught(ctx);
            found = false; // an object that does not read is no dictionary
        }
        if (found)
            return true;
    }
    return false;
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

bool damagedBeyondRepair(fz_context* ctx, pdf_document* doc)
{
    if (!doc || !doc->file)
        return false;
    const bool repaired = pdf_was_repaired(ctx, doc);
    bool lost = false;
    if (!doc->crypt) {
        lost = encryptionUnread(ctx, doc);
        pdf_obj* id = nullptr;
        try {
            const bool search = repaired || (!lost && trailerMayHaveLostEncrypt(ctx, doc));
            const int64_t length = search ? fileLength(ctx, doc->file) : 0;
            for (int64_t at : repaired ? encryptNames(ctx, doc, length) : std::vector<int64_t>())
                lost = namedByTrailer(ctx, doc, length, at, &id) || lost;
            pdf_obj* trailer = pdf_trailer(ctx, doc);
            if (lost && id && trailer && !pdf_is_array(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(ID))))
                fzCall(ctx, [&] { pdf_dict_put(ctx, trailer, PDF_NAME(ID), id); });
            // The trailer that named it may be lost whole, or its /Encrypt damaged, the
            // dictionary itself left. A file another program decrypted may keep it unnamed, so
            // it is looked for only where the trailer shows damage.
            if (search && !lost)
                lost = holdsSecurityHandler(ctx, doc, length);
        } catch (...) {
            pdf_drop_obj(ctx, id);
            throw;
        }
        pdf_drop_obj(ctx, id);
    }
    return lost || (repaired && !contentsDecode(ctx, doc));
}

} // namespace kestrum::pdf
