/*
 * Finds an already declared font resource to reuse, matching embedded programs by digest and other
 * fonts by names and style flags. Declarations with a file wait in m_unread until find() is first
 * given a program, which reads and digests them into m_entries. Lookups without a program
 * therefore read no files.
 */
#include "ofd/ofd-font-shelf.h"

#include "core/fz-holders.h"
#include "ofd/ofd-package.h"

namespace kestrum::ofd {

FontShelf::Digest FontShelf::digestOf(fz_buffer* data)
{
    Digest digest;
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, data->data, data->len);
    fz_md5_final(&md5, digest.data());
    return digest;
}

void FontShelf::addDeclared(unsigned id, const FontDecl& decl)
{
    if (decl.file.empty()) {
        Entry entry;
        entry.id = id;
        entry.decl = decl;
        m_entries.push_back(std::move(entry));
    } else {
        m_unread.emplace_back(id, decl);
    }
}

void FontShelf::add(unsigned id, const FontDecl& decl, fz_buffer* program)
{
    Entry entry;
    entry.id = id;
    entry.decl = decl;
    entry.embedded = program != nullptr;
    if (program)
        entry.digest = digestOf(program);
    m_entries.push_back(std::move(entry));
}

unsigned FontShelf::find(fz_context* ctx, Package* package, const FontDecl& decl, fz_buffer* program)
{
    Digest digest{};
    if (program) {
        digest = digestOf(program);
        // Files of declared fonts are read once, for the first program looked for.
        for (const auto& unread : m_unread) {
            // Without a package or data the declaration is skipped, and the clear below means it
            // is not tried again.
            LocalBuffer data(ctx, package ? package->read(ctx, unread.second.file, kMaxBinaryEntry) : nullptr);
            if (data)
                add(unread.first, unread.second, data.get());
        }
        m_unread.clear();
    }
    // The first match in insertion order wins, and embedded fonts never match named ones. With
    // equal programs, a bold request may take a regular entry, but a regular request cannot take a
    // bold one. Named fonts need every compared field equal.
    for (const Entry& e : m_entries) {
        if (e.embedded != (program != nullptr))
            continue;
        if (program) {
            // A style the face lacks would be made up for it.
            if (e.digest == digest && (!e.decl.bold || decl.bold) && (!e.decl.italic || decl.italic))
                return e.id;
        } else if (e.decl.fontName == decl.fontName && e.decl.familyName == decl.familyName && e.decl.bold == decl.bold &&
                   e.decl.italic == decl.italic && e.decl.serif == decl.serif && e.decl.fixedWidth == decl.fixedWidth) {
            return e.id;
        }
    }
    return 0;
}

} // namespace kestrum::ofd
