#include "core/fonts.h"
#include "messages.h"

#include <mupdf/ucdn.h>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kestrum::fonts {

namespace {

struct Entry {
    Face face;
    // The exact fontconfig weight, which the face's bold flag is too coarse to replace when pick()
    // measures distances.
    int weight = FC_WEIGHT_REGULAR;
};

// Not changed once published, which is what lets readers search it without a lock.
struct Registry {
    std::unordered_map<std::string, std::vector<Entry>> families; // folded family → faces
};

std::atomic<const Registry*> g_registry{nullptr};
// Guards g_allRegistries and the publishing of a registry, not the reading of one.
std::mutex g_scanMutex;
std::vector<std::unique_ptr<const Registry>> g_allRegistries; // kept: readers may still hold one

// Lower-case ASCII, without spaces, '-' and '_': "Times New Roman" and "TimesNewRoman" meet.
std::string fold(const std::string& s)
{
    std::string r;
    r.reserve(s.size());
    // Works on bytes: those of multi-byte UTF-8 characters match none of the tests and pass
    // unchanged, so Chinese names keep their spelling.
    for (char c : s) {
        if (c == ' ' || c == '-' || c == '_')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        r += c;
    }
    return r;
}

// Lists the scalable fonts that fontconfig knows. When fontconfig cannot be initialised the result
// is an empty registry, not null; once published it counts as a finished scan, and lookups then
// find nothing until loadSystemFonts() runs again.
std::unique_ptr<Registry> scan()
{
    auto reg = std::make_unique<Registry>();
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return reg;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FILE, FC_INDEX, FC_WEIGHT,
                                            FC_SLANT, FC_SCALABLE, nullptr);
    FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        FcBool scalable = FcFalse;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
            continue;
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable)
            continue;
        Entry e;
        // Copied, because fontconfig's strings belong to the pattern and go when the set is
        // destroyed below.
        e.face.path = reinterpret_cast<const char*>(file);
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        e.face.index = index & 0xffff; // the upper bits select variable instances
        e.weight = weight;
        // Demibold (180) and heavier count as bold, medium (100) does not.
        e.face.bold = weight >= FC_WEIGHT_DEMIBOLD;
        e.face.italic = slant != FC_SLANT_ROMAN;
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family)
            e.face.family = reinterpret_cast<const char*>(family);
        // A face is filed under each of its names, localised ones included, so a document may ask
        // by family, PostScript or full name. Names that fold alike file it twice under one key,
        // which does not change what pick() chooses.
        for (const char* object : {FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME}) {
            FcChar8* name = nullptr;
            for (int n = 0; FcPatternGetString(font, object, n, &name) == FcResultMatch; ++n) {
                if (name && *name)
                    reg->families[fold(reinterpret_cast<const char*>(name))].push_back(e);
            }
        }
    }
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return reg;
}

// Makes a registry the current one. Call with g_scanMutex held. Earlier registries stay in
// g_allRegistries, so a pointer that a reader took before the switch remains valid.
void publish(std::unique_ptr<Registry> reg)
{
    const Registry* p = reg.get();
    // Stored in the list first: if this throws, g_registry still points at the previous registry
    // and not at a freed one.
    g_allRegistries.push_back(std::move(reg));
    g_registry.store(p, std::memory_order_release);
}

// The current registry, scanned on first use; never null. After that it costs one atomic load and
// no lock.
const Registry* registry()
{
    const Registry* r = g_registry.load(std::memory_order_acquire);
    if (r)
        return r;
    std::lock_guard<std::mutex> lock(g_scanMutex);
    // Looked at again under the lock, since another thread may have finished the scan while this
    // one waited.
    r = g_registry.load(std::memory_order_acquire);
    if (!r) {
        publish(scan());
        r = g_registry.load(std::memory_order_acquire);
    }
    return r;
}

// Best face of a family for the style; weights nearest to regular (or bold) win.
bool pick(const Registry* reg, const std::string& folded, bool bold, bool italic, Face* out)
{
    auto it = reg->families.find(folded);
    if (it == reg->families.end() || it->second.empty())
        return false;
    const int wanted = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    const Entry* best = nullptr;
    int bestScore = 0;
    for (const Entry& e : it->second) {
        // A wrong slant costs more than any difference in weight. For bold italic (wanted 200), a
        // regular italic scores |80 - 200| = 120 and a bold upright 0 + 1000, so the italic wins.
        // On equal scores the face listed first stays.
        int score = std::abs(e.weight - wanted) + (e.face.italic != italic ? 1000 : 0);
        if (!best || score < bestScore) {
            best = &e;
            bestScore = score;
        }
    }
    *out = best->face;
    return true;
}

enum class Kind { SerifCjk, SansCjk, Serif, Sans, Mono };

// Families to try for a kind, in order of preference. Both CJK lists also hold families of the
// other style, so that a Chinese text gets some usable font before the search gives up.
const std::vector<std::string>& candidates(Kind kind)
{
    static const std::vector<std::string> serifCjk = {"Noto Serif CJK SC", "Source Han Serif SC", "Noto Sans CJK SC",
                                                      "Source Han Sans SC", "Droid Sans Fallback", "WenQuanYi Zen Hei",
                                                      "AR PL UMing CN"};
    static const std::vector<std::string> sansCjk = {"Noto Sans CJK SC", "Source Han Sans SC", "Noto Serif CJK SC",
                                                     "Droid Sans Fallback", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei"};
    static const std::vector<std::string> serif = {"Liberation Serif", "Times New Roman", "DejaVu Serif", "Nimbus Roman",
                                                   "Noto Serif", "FreeSerif"};
    static const std::vector<std::string> sans = {"Liberation Sans", "Arial", "DejaVu Sans", "Nimbus Sans", "Noto Sans",
                                                  "FreeSans"};
    static const std::vector<std::string> mono = {"Liberation Mono", "Courier New", "DejaVu Sans Mono", "Nimbus Mono PS",
                                                  "Noto Sans Mono", "Noto Mono", "FreeMono"};
    switch (kind) {
    case Kind::SerifCjk:
        return serifCjk;
    case Kind::SansCjk:
        return sansCjk;
    case Kind::Serif:
        return serif;
    case Kind::Sans:
        return sans;
    case Kind::Mono:
        break;
    }
    return mono;
}

// Family names that documents use for fonts that are rarely installed here.
const std::unordered_map<std::string, Kind>& aliases()
{
    // Keys are stored folded, so look up only folded names: "KaiTi_GB2312" is found as
    // "kaitigb2312".
    static const std::unordered_map<std::string, Kind> table = [] {
        std::unordered_map<std::string, Kind> t;
        for (const char* n : {"宋体", "SimSun", "Song", "新宋体", "NSimSun", "仿宋", "FangSong", "仿宋_GB2312",
                              "FangSong_GB2312", "楷体", "KaiTi", "楷体_GB2312", "KaiTi_GB2312", "STSong", "STKaiti",
                              "STFangsong", "华文宋体", "华文楷体", "华文仿宋", "方正小标宋简体", "方正书宋简体",
                              "方正仿宋简体", "方正楷体简体", "宋体-简", "Songti SC", "SimSun-ExtB", "MingLiU",
                              "PMingLiU", "新細明體", "細明體", "标楷体", "DFKai-SB"})
            t.emplace(fold(n), Kind::SerifCjk);
        for (const char* n : {"黑体", "SimHei", "微软雅黑", "Microsoft YaHei", "等线", "DengXian", "STHeiti",
                              "华文黑体", "方正黑体简体", "黑体-简", "Heiti SC", "PingFang SC", "Microsoft JhengHei",
                              "微軟正黑體", "思源黑体"})
            t.emplace(fold(n), Kind::SansCjk);
        for (const char* n : {"Times New Roman", "Times", "TimesNewRomanPSMT", "Times-Roman", "Georgia", "Cambria",
                              "serif"})
            t.emplace(fold(n), Kind::Serif);
        for (const char* n : {"Arial", "Helvetica", "ArialMT", "Calibri", "Verdana", "Tahoma", "Segoe UI",
                              "Microsoft Sans Serif", "sans",
                              "sans-serif"})
            t.emplace(fold(n), Kind::Sans);
        for (const char* n : {"Courier New", "Courier", "CourierNewPSMT", "Consolas", "monospace"})
            t.emplace(fold(n), Kind::Mono);
        return t;
    }();
    return table;
}

// The first installed family wins, even when it lacks the style asked for: bold and italic choose
// only among that family's faces, not between families.
bool pickKind(const Registry* reg, Kind kind, bool bold, bool italic, Face* out)
{
    for (const std::string& family : candidates(kind)) {
        if (pick(reg, fold(family), bold, italic, out))
            return true;
    }
    return false;
}

// "ABCDEF+Name,Bold" → "Name"; style words after ',' or '-' dropped.
std::string baseName(const std::string& name)
{
    std::string n = name;
    // Any six bytes before a '+' are taken as a subset prefix. The size test leaves a bare
    // "ABCDEF+" whole instead of making it empty.
    if (n.size() > 7 && n[6] == '+')
        n = n.substr(7);
    // Only a comma cuts the name. A '-' stays and is dropped by fold(), so "Arial-Bold" is looked
    // up as "arialbold".
    const size_t comma = n.find(',');
    if (comma != std::string::npos)
        n = n.substr(0, comma);
    return n;
}

struct Mapping {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

std::mutex g_mapMutex;
std::map<std::string, Mapping> g_mappings; // never unmapped: fonts made over them may live on

// Maps a font file read-only, once per path; the lock is held throughout so that two threads
// cannot map the same file twice. On failure data is null, and as failures are not remembered, the
// next call tries again.
Mapping mapFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mapMutex);
    auto it = g_mappings.find(path);
    if (it != g_mappings.end())
        return it->second;
    Mapping m;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        // mmap refuses a length of zero, so empty files are left out along with anything that is
        // not a regular file.
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && S_ISREG(st.st_mode)) {
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                m.data = static_cast<const unsigned char*>(p);
                m.size = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    if (m.data)
        g_mappings.emplace(path, m);
    return m;
}

// Opens face number index of a mapped file. Throws MuPDF errors, so call it inside fz_try.
fz_font* fontFromMapping(fz_context* ctx, const unsigned char* data, size_t size, int index)
{
    // The buffer only points at the bytes and neither copies nor frees them; the mapping must
    // therefore outlive the font. The font holds its own reference to the buffer, which is why
    // ours is dropped on success as well.
    fz_buffer* buf = fz_new_buffer_from_shared_data(ctx, data, size);
    fz_font* font = nullptr;
    fz_try(ctx) font = fz_new_font_from_buffer(ctx, nullptr, buf, index, 0);
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx) fz_rethrow(ctx);
    return font;
}

// Font for a face, or null on any failure; never throws.
fz_font* tryFont(fz_context* ctx, const Face& face)
{
    // The file is mapped before fz_try begins: MuPDF's errors jump with longjmp, which would skip
    // C++ destructors, and C++ exceptions must not leave an fz_try block.
    Mapping m;
    try {
        m = mapFile(face.path);
    } catch (...) {
        reportCaught("tryFont");
        return nullptr;
    }
    if (!m.data)
        return nullptr;
    fz_font* font = nullptr;
    fz_try(ctx) font = fontFromMapping(ctx, m.data, m.size, face.index);
    fz_catch(ctx) font = nullptr;
    return font;
}

// Catches everything because its caller is run by MuPDF, and a C++ exception must not unwind
// through C frames. The other lookup functions below do the same.
bool lookupSystem(const char* name, int bold, int italic, int exact, Face* face) noexcept
{
    try {
        if (!name)
            return false;
        const Registry* reg = registry();
        const std::string n = baseName(name);
        // The bare name goes first, then the name as given. "ABCDEF+SimSun,Bold" is tried as
        // "simsun", then as "abcdef+simsun,bold"; if neither is installed, the alias table leads
        // to the serif CJK families.
        if (pick(reg, fold(n), bold, italic, face) || pick(reg, fold(name), bold, italic, face))
            return true;
        // An alias yields a different family with other glyph widths, so it is no answer when
        // exact metrics are needed.
        if (exact)
            return false;
        auto it = aliases().find(fold(n));
        return it != aliases().end() && pickKind(reg, it->second, bold, italic, face);
    } catch (...) {
        reportCaught("lookupSystem");
        return false;
    }
}

fz_font* hookSystemFont(fz_context* ctx, const char* name, int bold, int italic, int needsExactMetrics)
{
    Face face;
    if (!lookupSystem(name, bold, italic, needsExactMetrics, &face))
        return nullptr;
    return tryFont(ctx, face);
}

bool lookupCjk(int ordering, int serif, Face* face) noexcept
{
    try {
        return findCjk(ordering, serif != 0, face);
    } catch (...) {
        reportCaught("lookupCjk");
        return false;
    }
}

// Chooses by character collection and serif alone; the requested name plays no part.
fz_font* hookCjkFont(fz_context* ctx, const char* /*name*/, int ordering, int serif)
{
    Face face;
    if (!lookupCjk(ordering, serif, &face))
        return nullptr;
    return tryFont(ctx, face);
}

// Picks a face for a script that the current font cannot show. Bold and italic count only for
// scripts outside the CJK group.
bool lookupFallback(int script, int language, int serif, int bold, int italic, Face* face) noexcept
{
    try {
        switch (script) {
        case UCDN_SCRIPT_HAN:
        case UCDN_SCRIPT_BOPOMOFO:
        case UCDN_SCRIPT_HIRAGANA:
        case UCDN_SCRIPT_KATAKANA:
        case UCDN_SCRIPT_HANGUL: {
            int ordering = FZ_ADOBE_GB;
            // Language is tested before script within each step, and the first match decides: Han
            // text without a language stays with GB, Han marked Japanese takes the Japanese face,
            // and Hangul without a language the Korean one.
            if (language == FZ_LANG_zh_Hant)
                ordering = FZ_ADOBE_CNS;
            else if (language == FZ_LANG_ja || script == UCDN_SCRIPT_HIRAGANA || script == UCDN_SCRIPT_KATAKANA)
                ordering = FZ_ADOBE_JAPAN;
            else if (language == FZ_LANG_ko || script == UCDN_SCRIPT_HANGUL)
                ordering = FZ_ADOBE_KOREA;
            return findCjk(ordering, serif != 0, face);
        }
        default:
            return findGeneric(serif != 0, false, bold != 0, italic != 0, face);
        }
    } catch (...) {
        reportCaught("lookupFallback");
        return false;
    }
}

fz_font* hookFallbackFont(fz_context* ctx, int script, int language, int serif, int bold, int italic)
{
    Face face;
    if (!lookupFallback(script, language, serif, bold, italic, &face))
        return nullptr;
    return tryFont(ctx, face);
}

} // namespace

// Scans anew even when a registry exists, so fonts installed since are found. The slow scan runs
// outside the lock, and other threads go on using the old registry until the new one is published.
void loadSystemFonts()
{
    std::unique_ptr<Registry> reg = scan();
    std::lock_guard<std::mutex> lock(g_scanMutex);
    publish(std::move(reg));
}

// Guesses from the name alone: a family counts as serif unless its folded name contains one of the
// words below. "Microsoft YaHei" folds to "microsoftyahei", contains "hei" and gives false; an
// unknown or empty name gives true.
bool serifFamily(const std::string& family)
{
    const std::string folded = fold(family);
    for (const char* sans : {"sans", "gothic", "hei", "黑", "grotesk", "arial", "helvetica", "verdana", "mono"})
        if (folded.find(sans) != std::string::npos)
            return false;
    return true;
}

// Looks for the family itself, then its alias, then the same two for its bare name. Out is written
// only when the result is true.
bool findFamily(const std::string& family, bool bold, bool italic, Face* out)
{
    const Registry* reg = registry();
    const std::string folded = fold(family);
    if (folded.empty())
        return false;
    if (pick(reg, folded, bold, italic, out))
        return true;
    auto it = aliases().find(folded);
    // A known alias settles the matter: if none of its families is installed, the bare name is not
    // tried.
    if (it != aliases().end())
        return pickKind(reg, it->second, bold, italic, out);
    // Recurses only when stripping changed the folded name, and stripping only shortens it, so
    // this ends. "ABCDEF+Arial,Bold" comes back as "Arial"; its "Bold" is not read, the style is
    // the caller's.
    const std::string base = fold(baseName(family));
    if (base != folded)
        return findFamily(baseName(family), bold, italic, out);
    return false;
}

// Finds a CJK face for an Adobe character collection; one not listed here, GB included, gets the
// SC region. The style is always regular upright.
bool findCjk(int ordering, bool serif, Face* out)
{
    const Registry* reg = registry();
    const char* region = "SC";
    switch (ordering) {
    case FZ_ADOBE_CNS:
        region = "TC";
        break;
    case FZ_ADOBE_JAPAN:
        region = "JP";
        break;
    case FZ_ADOBE_KOREA:
        region = "KR";
        break;
    default:
        break;
    }
    const std::string serifName = std::string("Noto Serif CJK ") + region;
    const std::string sansName = std::string("Noto Sans CJK ") + region;
    if (pick(reg, fold(serif ? serifName : sansName), false, false, out))
        return true;
    // The right region matters more than the style, as regions draw the same characters
    // differently: a Japanese serif request takes "Noto Sans CJK JP" before any SC family.
    if (pick(reg, fold(serif ? sansName : serifName), false, false, out))
        return true;
    return pickKind(reg, serif ? Kind::SerifCjk : Kind::SansCjk, false, false, out);
}

// Mono takes precedence over serif. If no family of the kind is installed, sans and then serif
// families stand in.
bool findGeneric(bool serif, bool mono, bool bold, bool italic, Face* out)
{
    const Registry* reg = registry();
    const Kind kind = mono ? Kind::Mono : serif ? Kind::Serif : Kind::Sans;
    if (pickKind(reg, kind, bold, italic, out))
        return true;
    return pickKind(reg, Kind::Sans, bold, italic, out) || pickKind(reg, Kind::Serif, bold, italic, out);
}

// Unlike tryFont(), reports failure by throwing a MuPDF error, so the caller needs an fz_try
// around it.
fz_font* newFont(fz_context* ctx, const Face& face)
{
    Mapping m;
    try {
        m = mapFile(face.path);
    } catch (...) {
        reportCaught("newFont");
        // Only marks the failure; the throw waits until the handler has ended, since a longjmp out
        // of it would skip the exception's cleanup.
        m = Mapping();
    }
    if (!m.data)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read font file");
    return fontFromMapping(ctx, m.data, m.size, face.index);
}

// Tells by address: a font made here points straight into a mapping, so its data lies in one of
// the ranges. A font over a copy of the same file gives false.
bool isInstalledFile(fz_font* font)
{
    if (!font || !font->buffer || !font->buffer->data)
        return false;
    const unsigned char* data = font->buffer->data;
    std::lock_guard<std::mutex> lock(g_mapMutex);
    for (const auto& m : g_mappings)
        if (data >= m.second.data && data < m.second.data + m.second.size)
            return true;
    return false;
}

// True when the glyphs do not come from a font program in the document: a MuPDF substitute, an
// installed file or a built-in face. A null font or one without a buffer counts as a substitute
// too.
bool isSubstitute(fz_font* font)
{
    if (!font || font->flags.ft_substitute || !font->buffer || !font->buffer->data)
        return true;
    if (isInstalledFile(font))
        return true;
    const unsigned char* data = font->buffer->data;
    // MuPDF's own faces are compiled into a loaded binary; a document's programs are not.
    Dl_info info;
    // dladdr() returns nonzero only for addresses inside a loaded binary; a program read from a
    // document lies in allocated memory and gives 0.
    return dladdr(data, &info) != 0;
}

// Makes MuPDF ask the hooks above for fonts by name, by CJK collection and by script. A null from
// a hook means that no system font was found.
void installHooks(fz_context* ctx)
{
    fz_install_load_system_font_funcs(ctx, hookSystemFont, hookCjkFont, hookFallbackFont);
}

} // namespace kestrum::fonts
