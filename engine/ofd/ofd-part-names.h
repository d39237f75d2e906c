// Which parts name which files and folders: every attribute value and text of the package's XML
// parts, as saving would store them, read once per state of the package's documents and within
// a bound. Removals ask it before they leave a file out.
#pragma once

#include "ofd/ofd-package.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrum::ofd {

class Document;

// XML bytes the index reads, all parts together, and the distinct names it holds; past either it
// is incomplete and answers that everything is named.
constexpr uint64_t kMaxIndexedXml = uint64_t(64) << 20;
constexpr size_t kMaxIndexedNames = size_t(1) << 21;

class NameIndex {
public:
    // Whether a part other than those in except names the file: one of its values, read as a
    // path, ends with the file's name or with the file's name below some of its folders.
    bool names(const Part& file, const std::set<Part>& except) const;
    // Whether a part that skip passes by names the folder (a package path ending in '/'): one of
    // its values holds the folder's own name as a segment.
    bool namesFolder(const std::string& folder, const std::function<bool(const Part&)>& skip) const;
    // Every XML part was read.
    bool complete() const { return m_complete; }

    // Indexes the parts of the document's package that hold XML.
    static std::shared_ptr<const NameIndex> build(fz_context* ctx, Document& doc);

private:
    std::vector<Part> m_parts;
    std::unordered_map<std::string, std::vector<size_t>> m_tails;    // value as a path → parts
    std::unordered_map<std::string, std::vector<size_t>> m_segments; // segment of a value → parts
    size_t m_names = 0;
    bool m_complete = true;
};

// The index for the current state of the document's package, made on first use after a change.
std::shared_ptr<const NameIndex> nameIndex(fz_context* ctx, Document& doc);

} // namespace kestrum::ofd
