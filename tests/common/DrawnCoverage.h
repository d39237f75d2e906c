// What a signature check covers, against what drawing showed: an OFD document is drawn page by
// page, then verified; every package entry drawing read must have been verified by a signature or
// be named among the parts the signatures leave out, and, given the archive's bytes, every entry
// read or verified must read as the same bytes in other ZIP readers (ZipOracles.h) as in the
// engine (also under the names each reader gives entries). A verification that refuses the
// document holds trivially. Only the engine's public
// interfaces: for tests and fuzz targets alike.
#pragma once

#include "ZipOracles.h"

#include <kestrum/diagnostics.h>
#include <kestrum/kestrum.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace coverage {

struct Entry {
    std::string stored;
    std::string name;
    unsigned uses = 0;
    uint64_t reads = 0;
};

inline std::vector<Entry> entriesOf(nsKestrum::IPDFDocument* doc)
{
    std::vector<Entry> out;
    ListPackageParts(
        doc,
        [](void* arg, const char* stored, const char* name, unsigned uses, uint64_t reads) {
            static_cast<std::vector<Entry>*>(arg)->push_back(Entry{stored, name, uses, reads});
        },
        &out);
    return out;
}

// Draws every page (content and annotations, seal stamps among them) into a small bitmap.
inline void drawEveryPage(nsKestrum::IPDFFactory* factory, nsKestrum::IPDFDocument* doc, int maxPages = 64)
{
    using namespace nsKestrum;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    const int count = pages ? pages->GetCount() : 0;
    for (int i = 0; i < count && i < maxPages && renderer; ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        if (!page)
            continue;
        const PdfSizeF size = page->GetSize();
        if (!(size.width > 0) || !(size.height > 0))
            continue;
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, 48, 48, 0));
        PdfAutoPtr<IPDFDevice> device(bitmap ? renderer->CreateDevice(bitmap.get()) : nullptr);
        if (!device)
            continue;
        bitmap->Fill(0xFFFFFFFF);
        renderer->RenderPage(page.get(), 7, 0, device.get(), page->GetRenderMatrix(0, 0, 0, 48.f, 48.f), nullptr);
    }
}

inline std::string utf8(nsKestrum::IPDFWideString* text)
{
    std::string out;
    if (!text)
        return out;
    const uint32_t* c = text->GetData();
    for (int i = 0; c && i < text->GetLength(); ++i) {
        const uint32_t u = c[i];
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xF0 | (u >> 18));
            out += char(0x80 | ((u >> 12) & 0x3F));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    text->Release();
    return out;
}

// The entries the engine read or verified (with everyRow, every entry that names a part) that
// the other readers read otherwise: each reader must read the entry of that stored name to the
// bytes the engine reads for its row (or both read nothing). Empty when they agree; else each
// entry, with the reader that disagrees.
inline std::string readOtherwise(nsKestrum::IPDFDocument* doc, const std::string& archive, bool everyRow = false)
{
    const std::vector<Entry> rows = entriesOf(doc);
    std::vector<uint64_t> used;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].uses || (everyRow && !rows[i].name.empty()))
            used.push_back(i);
    std::map<uint64_t, std::pair<bool, std::string>> engine;
    ReadPackageRows(
        doc, used.data(), used.size(),
        [](void* arg, uint64_t row, const unsigned char* data, size_t size) {
            (*static_cast<std::map<uint64_t, std::pair<bool, std::string>>*>(arg))[row] =
                std::make_pair(data != nullptr, data ? std::string(reinterpret_cast<const char*>(data), size) : "");
        },
        &engine);
    struct Reader {
        const char* label;
        ziporacle::Reading reading;
        bool strict; // as a streaming reader checks sizes
    };
    using ziporacle::Match;
    const Reader readers[] = {
        {"last end record", ziporacle::lastEndReading(archive), false},
        {"last end record, GBK names", ziporacle::lastEndReading(archive, ziporacle::Names::Gbk), false},
        {"last end record, GB18030 names", ziporacle::lastEndReading(archive, ziporacle::Names::Gb18030), false},
        {"streamed", ziporacle::streamingReading(archive), true},
        {"streamed, first of a name", ziporacle::streamingReading(archive, Match::First), true},
        {"streamed, names in NFC", ziporacle::streamingReading(archive, Match::Last, true), true},
    };
    std::string out;
    for (const uint64_t at : used) {
        const auto mine = engine.find(at);
        if (mine == engine.end()) {
            out += (out.empty() ? "" : ", ") + rows[at].stored + " (unread)";
            continue;
        }
        for (const Reader& reader : readers) {
            const std::string& stored = rows[at].stored;
            // A reader that cannot decode the name serves the entry under none.
            if (reader.reading.nameless.count(stored) && !reader.reading.shown.count(stored))
                continue;
            const ziporacle::Member* theirs = reader.reading.forStored(stored);
            std::string bytes;
            const bool read = theirs && ziporacle::contentOf(archive, *theirs, reader.strict, &bytes);
            if (read != mine->second.first || bytes != mine->second.second)
                out += (out.empty() ? "" : ", ") + stored + " (" + reader.label + ")";
        }
    }
    return out;
}

// Draws the document, then verifies every signature. Empty when what was drawn was verified or
// named as left out, and, given the archive, what was read or verified reads alike in other
// readers (or the verification refused); else the entries that were not. *verified tells the
// verdict.
inline std::string drawnButNotCovered(nsKestrum::IPDFFactory* factory, nsKestrum::IPDFDocument* doc,
                                      bool* verified = nullptr, const std::string* archive = nullptr)
{
    using namespace nsKestrum;
    drawEveryPage(factory, doc);
    const std::vector<Entry> drawn = entriesOf(doc);
    PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
    const bool ok = service && service->Verify(false, -1);
    if (verified)
        *verified = ok;
    if (!ok)
        return std::string();
    std::set<std::string> uncovered;
    const std::string list = utf8(service->GetUncoveredParts(-1));
    for (size_t at = 0; at <= list.size();) {
        const size_t end = list.find('\n', at);
        const std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty())
            uncovered.insert(line);
        at = end == std::string::npos ? list.size() + 1 : end + 1;
    }
    const std::vector<Entry> checked = entriesOf(doc);
    std::string out;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (!(drawn[i].uses & 1))
            continue;
        const bool covered = i < checked.size() && (checked[i].uses & 2);
        if (!covered && !uncovered.count(drawn[i].name) && !uncovered.count(ziporacle::names::shown(drawn[i].name)))
            out += (out.empty() ? "" : ", ") + drawn[i].stored;
    }
    if (archive) {
        const std::string otherwise = readOtherwise(doc, *archive);
        if (!otherwise.empty())
            out += (out.empty() ? "read otherwise: " : "; read otherwise: ") + otherwise;
    }
    return out;
}

} // namespace coverage
