// The attachment list of an OFD document body: its Attachments part and the files it names.
#pragma once

#include "core/backend.h"

#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrum::ofd {

class Document;

class AttachmentList {
public:
    explicit AttachmentList(Document& doc) : m_doc(doc) {}

    // Attachment elements whose file lies in the package and is none of its structural parts,
    // in document order. A damaged part lists what could be read before the damage.
    std::vector<AttachmentRecord> records(fz_context* ctx);
    int64_t add(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content);
    bool remove(fz_context* ctx, int64_t id);
    void update(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content);
    std::unique_ptr<ContentReader> content(fz_context* ctx, int64_t id);
    // The listed attachments that hold a file, for conversion: named as the list names them,
    // keyed by the part (or spooled file) they name, never reading it.
    std::vector<AttachmentEntry> entries(fz_context* ctx);
    // The bytes of the file an entry's key names, when they read whole within limit.
    fz_buffer* bytes(fz_context* ctx, uint64_t key, size_t limit);

private:
    struct Item {
        int64_t id = 0;
        pugi::xml_node node;
        std::string file;   // package path of its bytes; empty: not an attachment
        int64_t size = -1;  // bytes set by the caller; -1: as the file declares
    };

    void load(fz_context* ctx);
    // Makes the part (and its reference in Document.xml) when the body has none.
    void create(fz_context* ctx);
    Item* find(int64_t id);
    AttachmentRecord record(fz_context* ctx, const Item& item) const;
    // Whether the package path names the package's own structure rather than a file.
    bool structural(const std::string& path) const;
    // Writes the record's fields into the element.
    void write(const Item& item, const AttachmentRecord& record);
    // Stores content under a new path beside the part and points the element at it.
    void store(fz_context* ctx, Item& item, const std::shared_ptr<SpoolFile>& content);
    // Leaves a file no other attachment names out of the next save: one stored here, or one
    // beside the part that no other part of the package names.
    void release(fz_context* ctx, const std::string& file, const Item* except);
    // Whether a part of the package other than this list and the file itself may name the file
    // (NameIndex).
    bool namedElsewhere(fz_context* ctx, const std::string& file);
    void modified();

    Document& m_doc;
    bool m_loaded = false;
    std::string m_path; // of the Attachments part; empty: none
    pugi::xml_document* m_xml = nullptr;
    std::vector<Item> m_items;
    int64_t m_lastId = 0;
};

} // namespace kestrum::ofd
