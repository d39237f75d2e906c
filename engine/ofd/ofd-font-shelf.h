// The font resources of a package, found again by what they draw with: an embedded program by
// its bytes, a font named only by its name and style. Text written into the package takes the
// resource that is there instead of declaring the same font once more.
#pragma once

#include "ofd/ofd-resources.h"

#include <mupdf/fitz.h>

#include <array>
#include <utility>
#include <vector>

namespace kestrum::ofd {

class Package;

class FontShelf {
public:
    // A font the package declares; its file is read when a program is first looked for.
    void addDeclared(unsigned id, const FontDecl& decl);
    // A font resource just made, with the program its file holds (null: named only).
    void add(unsigned id, const FontDecl& decl, fz_buffer* program);
    // A resource drawing with program (null: one naming the font as decl does) whose style asks
    // for nothing decl's face lacks; 0 when there is none. Throws FzError on memory failure.
    unsigned find(fz_context* ctx, Package* package, const FontDecl& decl, fz_buffer* program);

private:
    using Digest = std::array<unsigned char, 16>;
    struct Entry {
        unsigned id = 0;
        FontDecl decl;
        bool embedded = false;
        Digest digest{};
    };
    static Digest digestOf(fz_buffer* data);

    std::vector<Entry> m_entries;
    std::vector<std::pair<unsigned, FontDecl>> m_unread; // declared with a file not read yet
};

} // namespace kestrum::ofd
