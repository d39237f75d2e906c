// Page annotations of OFD documents: Annot elements of the pages' annotation files, edited in
// the package model. The OFD vocabulary holds what it can (Type, Subtype, Creator,
// LastModDate, Visible and the other flags, Remark, Appearance@Boundary and the drawn objects);
// every other value is a Parameter named after the engine's property (geometry in the page's
// millimetres, colours as 0-255 values), and link actions an extension element.
#pragma once

#include "core/annot-store.h"

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrum::ofd {

class Document;
class OfdAnnotStore;

// Namespace of the engine's extension elements in annotation files.
extern const char* const kExtensionNamespace;

// OFD Type of an engine subtype, as the store writes it.
const char* ofdTypeOf(int subtype);

// Engine subtype of an Annot element: its Subtype when that is the engine's name for one of
// its Type, else by Type (Path: other).
int subtypeOfElement(const pugi::xml_node& annot);

// The text of the Annot element's parameter of that name; false without one.
bool readAnnotParam(const pugi::xml_node& annot, const char* name, std::string* out);

// Writes a property into an Annot element as the store keeps it (Rect as its Appearance's
// Boundary; Actions and Destination are not written here); toMm gives the map of page space
// onto the page's millimetres and is asked for geometry only.
void writeAnnotField(pugi::xml_node annot, AnnotField field, const AnnotValue& value,
                     const std::function<fz_matrix()>& toMm);

// Carries the point parameters of an Annot element (line, vertices, quads and ink, in the page's
// millimetres) by m.
void mapPointParameters(pugi::xml_node annot, const fz_matrix& m);

// One Annot element: in a page file while listed, else in a document of its own.
class OfdAnnot final : public AnnotHandle {
public:
    OfdAnnot(OfdAnnotStore* store, unsigned id, uint64_t pageId) : m_store(store), m_id(id), m_pageId(pageId) {}

    int id() const override { return int(m_id); }
    int subtype(fz_context*) override;
    uint64_t pageId() const override { return m_pageId; }
    bool listed() const override { return !m_file.empty(); }

    AnnotValue get(fz_context* ctx, AnnotField field) override;
    void set(fz_context* ctx, AnnotField field, const AnnotValue& value) override;
    std::string custom(fz_context* ctx, const std::string& key) override;
    std::vector<std::pair<std::string, std::string>> customValues(fz_context* ctx) override;
    void setCustom(fz_context* ctx, const std::string& key, const std::string& value) override;
    std::vector<ActionEntry> actions(fz_context* ctx) override;
    void setActions(fz_context* ctx, const std::vector<ActionEntry>& entries) override;
    bool destination(fz_context* ctx, DestinationEntry* out) override;
    bool setDestination(fz_context* ctx, const DestinationEntry& d) override;
    bool hasAppearance(fz_context* ctx) override;
    bool hasRect() const;
    fz_rect appearanceBox(fz_context* ctx) override;
    void runAppearance(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) override;
    void setAppearance(fz_context* ctx, const AppearanceProgram& program) override;
    void fitAppearance(fz_context* ctx, const fz_rect& rect, float opacity) override;

    const pugi::xml_node& node() const { return m_node; }
    const std::string& file() const { return m_file; }
    // In a page file, or kept apart in a document of its own.
    void attach(pugi::xml_node node, const std::string& file)
    {
        m_node = node;
        m_file = file;
        m_detached.reset();
    }
    void detach(std::unique_ptr<pugi::xml_document> doc)
    {
        m_detached = std::move(doc);
        m_node = m_detached->document_element();
        m_file.clear();
    }
    void drop()
    {
        m_node = pugi::xml_node();
        m_detached.reset();
    }

private:
    bool param(const char* name, std::string* out) const;
    void setParam(const char* name, const std::string* value);
    void changed();
    // Page space to the page's millimetres and back.
    fz_matrix toMm(fz_context* ctx);
    AnnotValue points(fz_context* ctx, const char* name);
    // The engine's extension element of that name in the Annot.
    pugi::xml_node extension(const char* name, bool create);
    pugi::xml_node actionsElement(bool create);

    OfdAnnotStore* m_store;
    unsigned m_id;
    uint64_t m_pageId;
    pugi::xml_node m_node;
    std::string m_file;
    std::unique_ptr<pugi::xml_document> m_detached;
};


class OfdAnnotStore final : public AnnotStore {
public:
    explicit OfdAnnotStore(Document& doc);
    ~OfdAnnotStore() override;

    DocFormat format() const override { return DocFormat::Ofd; }
    const std::vector<AnnotHandlePtr>& list(fz_context* ctx, uint64_t pageId) override;
    AnnotHandlePtr make(fz_context* ctx, uint64_t pageId, int subtype) override;
    bool insert(fz_context* ctx, const AnnotHandlePtr& annot, const AnnotHandle* before) override;
    bool remove(fz_context* ctx, const AnnotHandlePtr& annot) override;
    std::string exportNative(fz_context* ctx, AnnotHandle& annot) override;
    AnnotHandlePtr importNative(fz_context* ctx, uint64_t pageId, const std::string& bytes, int subtype) override;
    void release(fz_context* ctx) override;

    Document& document() { return m_doc; }
    // A new unit ID above MaxUnitID and the IDs seen in the files listed; MaxUnitID follows.
    unsigned newId(fz_context* ctx);
    // Writes the ID an annotation is told apart by in memory (its element's ID is missing or
    // another's) into its element, MaxUnitID following: done with the first edit of it.
    void writeId(OfdAnnot& annot);
    // Marks an annotation file changed, so that saving writes it.
    void touched(const std::string& file);
    // Page index of a page identity; -1 when it is not in the document.
    int pageIndexOf(uint64_t pageId) const;
    // The ID of a font resource for a face of the registry, declared once per document.
    unsigned fontResource(fz_context* ctx, const std::string& name, bool bold, bool italic, bool serif);
    // The signatures changed: the seal annotations of the listed pages follow.
    void sealsChanged(fz_context* ctx);

private:
    struct PageList {
        std::vector<AnnotHandlePtr> list;
        std::string file; // where new annotations go
    };
    // The next unit ID above MaxUnitID and the IDs seen or given so far, taken; nothing written.
    unsigned freeId();
    // The annotation file that new annotations of the page are added to (made when missing).
    std::string fileFor(fz_context* ctx, uint64_t pageId);

    Document& m_doc;
    std::map<uint64_t, PageList> m_pages;
    std::unordered_map<unsigned, AnnotHandlePtr> m_handles; // by ID
    std::set<unsigned> m_usedIds;
    std::set<unsigned> m_unwritten; // IDs that listing gave and no element holds yet
    unsigned m_maxId = 0; // the largest ID of the files listed
    std::map<std::string, unsigned> m_fonts;
};

} // namespace kestrum::ofd
