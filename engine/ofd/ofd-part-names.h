// Which parts name which files and folders: every attribute value and text of the package's XML
// parts (every part the XML parser takes), as saving would store them, resolved as drawing
// resolves references, once per state of the package's documents and within a bound. Removals
// ask it before they leave a file out.
#pragma once

#include "ofd/ofd-package.h"

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrum::ofd {

class Document;

// XML bytes the index reads, all parts together, and the distinct names it holds; past either it
// is incomplete and answers that everything is named.
constexpr uint64_t kMaxIndexedXml = uint64_t(64) << 20;
constexpr size_t kMaxIndexedNames = size_t(1) << 21;

class NameIndex {
public:
    // Whether a part other than those in except names the file: one of its values resolves to
    // it, from the part or, in a resource file, from its BaseLoc folder.
    bool names(const Part& file, const std::set<Part>& except) const;
    // Whether a part that skip passes by names the folder (a package path ending in '/') or a
    // file in it, read the same way.
    bool namesFolder(const std::string& folder, const std::function<bool(const Part&)>& skip) const;
    // Every XML part was read.
    bool complete() const { return m_complete; }
    // For a row whose stored name reads as several names (see Package::part): those the parts'
    // values name it by.
    std::set<std::string> readingsNamed(long row) const;
    // Whether a part's value names the name (normalised) though more than one entry gives it, each
    // in another reading of stored names; true when not every XML part was read.
    bool namesAmbiguous(const std::string& name) const;

    // Indexes the parts of the document's package that hold XML. The parts the package stores
    // are read once for each revision of it (taken from earlier, when it indexed the same one);
    // those the models changed, each time.
    static std::shared_ptr<const NameIndex> build(fz_context* ctx, Document& doc, const NameIndex* earlier = nullptr);

    // What names what among a set of parts.
    struct Names {
        std::vector<Part> parts;
        std::map<Part, std::vector<size_t>> named; // part a value resolves to → parts holding it
        std::vector<std::set<std::pair<long, std::string>>> readings; // by part: (row, reading) named
        size_t count = 0;
    };

private:
    // The package's stored XML parts, as one revision stores them.
    struct Stored {
        uint64_t revision = 0;
        Names names;
        std::set<Part> unread; // XML parts not read (damaged, or past the bound)
        uint64_t bytes = 0;
    };
    static std::shared_ptr<const Stored> readStored(fz_context* ctx, Document& doc);
    // Whether a part of names that pass allows names the file, or a file in folder.
    static bool anyNames(const Names& names, const Part& file, const std::function<bool(const Part&)>& pass);
    static bool anyNamesIn(const Names& names, const std::string& folder, const std::function<bool(const Part&)>& pass);

    std::shared_ptr<const Stored> m_stored;
    std::set<Part> m_notStored; // stored parts this state does not save as stored
    Names m_changed;            // parts the models changed, as saving writes them
    bool m_complete = true;
};

// Values a reading of names leaves out: the element holding one, and the attribute's name (null
// for the element's text).
using ValueFilter = std::function<bool(const pugi::xml_node& element, const char* attribute)>;
// What the values of the XML of the part at path name, read as the index reads them: each from
// the part and below the BaseLoc its root carries, as drawing reads a Res file.
std::set<Part> namedBy(Document& doc, const std::string& path, const pugi::xml_document& xml,
                       const ValueFilter& skip = nullptr);

// Whether a part other than doc's Document.xml names the file (another body's or version's root
// document, an attachment list, a tag file), or doc's Document.xml does as the model holds it now.
bool namedElsewhere(fz_context* ctx, Document& doc, const Part& file);

// The index for the current state of the document's package, made on first use after a change.
std::shared_ptr<const NameIndex> nameIndex(fz_context* ctx, Document& doc);

// The names a save that settles names writes in place of stored ones other readers read
// otherwise (not flagged UTF-8, or with a Unicode Path), by row, each to be flagged UTF-8: a
// name found in exactly one reading (its only one, or of several the one the package's parts
// name it by, as saving writes them) that reaches its row alone. Other rows keep their bytes.
std::map<long, std::string> namesInReadings(fz_context* ctx, Document& doc);

// The names a write stores in place of stored ones, by row, each flagged UTF-8: with all, those of
// namesInReadings; and whatever all says, those of the files the write would otherwise store
// under bytes that alone no longer bring every name the document reads them by to them (a name
// read through a Unicode Path field, which saving does not write, or one another entry would
// share), in their settled name. Throws PartNameLost when such a file has no settled name (the
// document names it in two readings, or its parts were not all read).
std::map<long, std::string> namesForWrite(fz_context* ctx, Document& doc, bool all);

} // namespace kestrum::ofd
