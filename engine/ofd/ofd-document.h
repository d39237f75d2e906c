// The package model of one OFD document body: OFD.xml, Document.xml, pages, templates,
// document resources and the page annotation index.
#pragma once

#include "core/backend.h"
#include "core/geometry.h"
#include "ofd/ofd-font-shelf.h"
#include "ofd/ofd-package.h"
#include "ofd/ofd-page-turn.h"
#include "ofd/ofd-resources.h"
#include "ofd/ofd-seals.h"
#include "ofd/ofd-sign-ids.h"

#include <pugixml.hpp>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace kestrum {
class SpoolFile;
}

namespace kestrum::ofd {


// The longest side of a page, in millimetres (kMaxPageSide): the writer writes no larger page,
// the reader takes a larger box at that size and says the page is drawn in part.
constexpr float kMaxPageMm = kMaxPageSide * 25.4f / 72.0f;

// Page boxes in millimetres, in the page's own coordinates (y down).
struct PageBoxes {
    fz_rect physical = fz_empty_rect;
    fz_rect crop = fz_empty_rect;
    bool cut = false; // a box was larger than kMaxPageMm: taken at that size
};

struct PageEntry {
    uint64_t serial = 0;  // identity in the model, never reused
    pugi::xml_node node;  // its Page element in Document.xml
    unsigned ofdId = 0;   // ID attribute (may be 0 or repeated in broken files)
    int rotation = 0;     // own rotation (0, 90, 180, 270); saving turns the page itself
    std::string path;     // Content.xml
    bool boxesKnown = false;
    // The Res files its PageRes elements name and the templates its Template elements use, as
    // read at package revision resRevision.
    bool resKnown = false;
    uint64_t resRevision = 0;
    std::vector<std::string> resFiles;
    std::vector<unsigned> templateIds;
    PageBoxes boxes;
    std::set<std::string> hiddenLayers; // layer names (see layerNames) left out when drawing
    std::set<unsigned> hiddenLayerIds;  // the page's own layers left out, by ID
};

struct TemplateEntry {
    std::string path;
};

// DocumentRes and PublicRes files a document body reads at open, and templates one page draws.
constexpr size_t kMaxDocumentResources = 64;
constexpr size_t kMaxPageTemplates = 64;

class Document;
class NameIndex;

// What the document bodies of one package share: the archive, OFD.xml and the bodies open on
// them. Used under the one lock of the package's documents.
struct PackageShare {
    std::unique_ptr<Package> package;
    pugi::xml_document ofdXml;
    XmlCharge ofdXmlCharge; // what OFD.xml's tree holds
    std::vector<Document*> bodies;
    // OFD.xml changed for the whole package (bodies imported or removed, current versions).
    bool ofdXmlChanged = false;
    // DocBody elements taken out of the package: they stay in ofdXml for the documents still
    // open on them, are listed by no one and are left out of OFD.xml when it is written.
    std::set<const void*> removedBodies;
    // Folders of removed bodies, left out of the next save unless a listed body still uses them.
    std::vector<std::string> droppedFolders;
    // New entries whose bytes wait in spool files; saving copies them.
    std::map<Part, std::shared_ptr<SpoolFile>> spooled;
    // Signatures made here whose references name entries as namesInReadings settles them:
    // every save writes those names so while one is there, and once a save wrote them so.
    std::set<Part> settledBySignatures;
    bool writingSettled = false; // the write under way settles names
    bool namesSettled = false;   // a save wrote them settled
    // Counts the changes of the bodies' models, for what is read once per state (NameIndex).
    uint64_t edits = 0;
    std::shared_ptr<const NameIndex> names;
    uint64_t namesEdits = 0;
    uint64_t namesRevision = 0;
};

class Document {
public:
    // Parses the package and its first document body; *code gets an OpenCode. Throws FzError
    // on memory failure only.
    static std::unique_ptr<Document> open(fz_context* ctx, const std::shared_ptr<ByteSource>& archive, int* code);
    // Another document body of an open package, by its position in bodyNodes(); null when it
    // cannot be read, *code then an OpenCode saying why.
    static std::unique_ptr<Document> openBody(fz_context* ctx, const std::shared_ptr<PackageShare>& share, int body,
                                              int* code);
    // A body's document drawn from another root document of the package (one of its
    // versions); null when it cannot be read, *code then an OpenCode saying why.
    static std::unique_ptr<Document> openRoot(fz_context* ctx, const std::shared_ptr<PackageShare>& share, int body,
                                              const std::string& root, int* code);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Releases the body's MuPDF objects (and the package's with the last body); nothing may be
    // drawn afterwards.
    void close(fz_context* ctx);

    Package* package() { return m_share ? m_share->package.get() : nullptr; }
    const std::shared_ptr<PackageShare>& share() const { return m_share; }
    // Position of this body in bodyNodes(); -1 once the body was taken out of the package.
    int bodyIndex() const;
    // DocBody elements of OFD.xml whose root document is in the package, in order.
    std::vector<pugi::xml_node> bodyNodes() const;
    // Package path of a body's root document.
    static std::string bodyRoot(const pugi::xml_node& body);
    ResourceSet& resources() { return m_resources; }
    const std::string& documentPath() const { return m_documentPath; }
    // The document's fonts for new pages to share, starting from those its resources declare.
    // forgetFontShelf() drops it when fonts put on it were not declared after all.
    FontShelf& fontShelf();
    void forgetFontShelf() { m_fontShelf.reset(); }

    int pageCount() const { return int(m_pages.size()); }
    PageEntry& page(int index) { return m_pages[size_t(index)]; }
    // Position of the page with this serial; -1 when it is not in the document.
    int indexOfSerial(uint64_t serial) const;

    // Page order edits; Document.xml's Pages follow and the next save writes them. Each throws
    // when the model cannot be changed.
    // A package folder for a new page's files (beside the other pages, taken by none).
    std::string newPageFolder() const;
    // The largest unit ID in use as far as Document.xml, MaxUnitID and the IDs held in memory
    // tell; new IDs go above it and commitUnitIds(last) then raises MaxUnitID to the last one
    // taken.
    unsigned unitIdBase() const;
    void commitUnitIds(unsigned last);
    // Keeps new IDs above id, which this session uses though no part holds it yet.
    void holdUnitId(unsigned id) { m_heldUnitId = std::max(m_heldUnitId, id); }
    // A new page before index (clamped to 0 .. pageCount) with unit ID ofdId, its Content.xml
    // content stored at folder + "Content.xml" (files it names go below folder first). Answers
    // the new page's serial.
    uint64_t insertPage(fz_context* ctx, int index, const std::string& folder, pugi::xml_document& content, unsigned ofdId);
    // Removes the page; its content part is left out of the next save unless another page, body
    // or version lists it. False when not found.
    bool removePage(fz_context* ctx, uint64_t serial);
    // Puts the page at index (clamped), the others keeping their order. False when not found.
    bool movePage(uint64_t serial, int index);
    // Replaces the page's physical box (crop false) or crop box, in millimetres of its frame.
    void setPageBox(fz_context* ctx, int index, bool crop, const fz_rect& box);
    // The page's own rotation, shown by the model; writing turns the page itself (page-turn).
    void setPageRotation(fz_context* ctx, int index, int degrees);
    // Boxes of a page: its own Area, else the document's PageArea, else A4.
    const PageBoxes& pageBoxes(fz_context* ctx, int index);
    // A page's media and crop boxes in page space, with its own rotation.
    PageGeometry geometry(fz_context* ctx, int index);
    // The page's Content.xml parsed within budget (null: one of the call's own), which holds its
    // charge; null when it cannot be read. The parse pageBoxes made last is handed over once, so a
    // page drawn right after its boxes were read is parsed once. inPart, for drawing: a page that
    // does not fit the budget is parsed as far as it fits (Package::readXmlInPart).
    std::unique_ptr<pugi::xml_document> pageXml(fz_context* ctx, int index, XmlBudget* budget = nullptr,
                                                bool inPart = false);
    // The Res files the page's PageRes elements name (the first kMaxPageResources), the page
    // parsed within budget when they are not known since it last changed.
    const std::vector<std::string>& pageResFiles(fz_context* ctx, int index, XmlBudget* budget = nullptr);
    // Notes the Res files of a page parsed by the caller (page: its document element).
    void notePageRes(int index, const pugi::xml_node& page);
    // What the operations on the document's pages parse, page by page (see kMinPagesXml).
    XmlLedger* pageLedger() { return m_pageLedger.get(); }

    // Template page content, its bytes taken from budget (parses are shared through the
    // package's bounded cache), with its package path; null when missing, malformed or past the
    // budget. Its own PageRes are the caller's to load.
    std::shared_ptr<const pugi::xml_document> templateXml(fz_context* ctx, unsigned id, XmlBudget* budget,
                                                          std::string* path = nullptr);
    // Annotation files (package paths) of a page, by its ID attribute.
    std::vector<std::string> annotationFiles(unsigned ofdId) const;
    // The bytes of the parts drawing page index reads (Package::partBytes), without parsing any:
    // its content, its Res files and the templates it uses once it was read (before, the
    // document's templates), and the page's annotation files.
    uint64_t pageBytes(int index);
    // Stamps of the body's signatures, read on first use.
    const std::vector<SealStamp>& sealStamps(fz_context* ctx);
    // For a package drawn as a seal picture: its own signatures are not drawn.
    void leaveSealStampsOut();
    // The signatures changed: their stamps are read again on next use.
    void forgetSealStamps();
    // The numbers the signature service gives the body's signatures.
    SignatureNumbers& signatureNumbers() { return m_signatureNumbers; }
    // Lists a new annotation file of a page in the document's annotation index (made when the
    // document has none).
    void addAnnotationFile(fz_context* ctx, unsigned ofdId, const std::string& path);

    // A part the model edits in place, parsed on first use within budget (null: one of the call's
    // own) and kept within kMaxKeptXml; null when it cannot be read, or is missing and not create
    // (a part the package holds is never replaced by an empty one). Saving writes it from the
    // model once markModified names it.
    pugi::xml_document* editablePart(fz_context* ctx, const std::string& path, bool create,
                                     XmlBudget* budget = nullptr);
    // The parsed part: the edited one, else a parse of the stored one into scratch (its bytes
    // taken from budget, when given); null when it cannot be read.
    const pugi::xml_document* readPart(fz_context* ctx, const std::string& path, pugi::xml_document* scratch,
                                       XmlBudget* budget = nullptr);

    // DocInfo element of the document body (created on demand when writable).
    pugi::xml_node docInfo(bool create);

    pugi::xml_document& ofdXml() { return m_share->ofdXml; }
    pugi::xml_document& documentXml() { return m_documentXml; }
    pugi::xml_node docBody() const { return m_docBody; }
    // Marks a part whose parsed XML was changed; saving writes it from the model.
    void markModified(const std::string& path)
    {
        m_modified.insert(partKey(path));
        ++m_share->edits;
    }
    // The part a path names in the package: the model keys its parts by it.
    Part partKey(const std::string& path) const;
    void markOfdXmlModified() { markModified("OFD.xml"); }
    void markDocumentXmlModified() { markModified(m_documentPath); }
    // Leaves a part out of the next save, with any edit of it; a part made again at that path
    // later is written.
    void dropPart(const std::string& path);
    // A new entry of the package whose bytes are in the spool file, or none (null); the spool
    // is copied into the package when saved.
    void putSpooled(const std::string& path, const std::shared_ptr<SpoolFile>& file);
    std::shared_ptr<SpoolFile> spooled(const std::string& path) const;
    // Writes the package as a ZIP into out, entry by entry: parts changed in any open body of the
    // package from their models, every other entry as stored, new parts at the end. Names other readers read
    // otherwise are written as namesInReadings settles them under a new name, while a signature
    // made here names them so, and once a save wrote them so; else as stored, but for a part
    // whose stored bytes alone would not give it its name (see namesForWrite). Throws when an
    // entry cannot be read, and PartNameLost when a part would be written where its name no
    // longer finds it.
    void write(fz_context* ctx, fz_output* out, bool underNewName);
    // Parts that saving writes from the models (turned pages kept in turned, a rewritten OFD.xml
    // in listed).
    std::map<Part, const pugi::xml_document*> changedParts(fz_context* ctx, WrittenParts* turned,
                                                                  std::unique_ptr<pugi::xml_document>* listed);
    // Whether saving leaves the stored part out.
    bool leftOut(const Part& part) const;
    bool leftOut(const std::string& path) const { return leftOut(partKey(path)); }
    // After a write: the parts changed in the package's open bodies are stored as written, so
    // that they stay when the body that changed them is closed.
    void keepWritten(fz_context* ctx);

    // Properties of the engine's own entry of the body's Extensions part whose names start with
    // prefix; set (an empty value removes it, the part is made when needed).
    std::vector<std::pair<std::string, std::string>> extensionProperties(fz_context* ctx, const std::string& prefix);
    void setExtensionProperty(fz_context* ctx, const std::string& name, const std::string& value);
    // The producer, kept in the engine's own entry of the body's Extensions part.
    std::string producer(fz_context* ctx);
    void setProducer(fz_context* ctx, const std::string& value);

private:
    Document() = default;
    bool parse(fz_context* ctx, int* code);
    // root: the root document shown; empty for the body's own choice (shownRoot). Its parts are
    // parsed within budget, the opening's.
    bool parseBody(fz_context* ctx, const pugi::xml_node& body, const std::string& root, int* code,
                   XmlBudget* budget);
    void readAnnotationIndex(fz_context* ctx, const std::string& path, XmlBudget* budget);
    // The model's XML of a changed part, or null.
    const pugi::xml_document* changedPart(const Part& part) const;
    // Loads the Extensions part once; with create, makes it when the body has none.
    pugi::xml_document* extensions(fz_context* ctx, bool create);

    std::shared_ptr<PackageShare> m_share;
    pugi::xml_node m_docBody;
    pugi::xml_document m_documentXml;
    XmlCharge m_documentXmlCharge;
    std::string m_documentPath;
    std::unique_ptr<XmlLedger> m_pageLedger;
    PageBoxes m_commonBoxes;
    // Takes the page rotations an earlier version kept in the engine's extension, and drops
    // that list from the part (saving turns the pages themselves).
    void readRotations(fz_context* ctx);

    std::vector<PageEntry> m_pages;
    uint64_t m_lastSerial = 0;
    // Boxes read from a content part (by row), with the package revision they were read at.
    std::map<long, std::pair<uint64_t, PageBoxes>> m_partBoxes;
    // Content parts of removed pages, left out of the next save unless a page still uses them.
    std::set<Part> m_dropped;
    std::map<unsigned, TemplateEntry> m_templates;
    std::multimap<unsigned, std::string> m_annotationFiles; // page ID → file
    std::vector<SealStamp> m_sealStamps;
    bool m_sealStampsRead = false;
    SignatureNumbers m_signatureNumbers;
    ResourceSet m_resources;
    std::unique_ptr<FontShelf> m_fontShelf;
    std::set<Part> m_modified;
    unsigned m_heldUnitId = 0; // the largest unit ID used in memory only
    std::map<Part, std::unique_ptr<pugi::xml_document>> m_editable;
    std::map<Part, XmlCharge> m_editableCharges; // of the parts read from the package
    std::unique_ptr<pugi::xml_document> m_extensions;
    XmlCharge m_extensionsCharge;
    std::string m_extensionsPath;
    bool m_extensionsRead = false;
    // The page pageBoxes parsed last, until pageXml takes it or the package changes.
    std::unique_ptr<pugi::xml_document> m_parsedPage;
    XmlCharge m_parsedPageCharge;
    std::string m_parsedPath;
    uint64_t m_parsedRevision = 0;
};

// A new page before index drawn from page sourceId of any model (its annotations drawn as
// content), with its fonts and images as the page's own resources; answers its serial. Throws.
uint64_t importPage(fz_context* ctx, Document& doc, int index, DocumentBackend& source, uint64_t sourceId);
// A new empty A4 page before index; answers its serial. Throws.
uint64_t insertBlankPage(fz_context* ctx, Document& doc, int index);

// Page-space conversions: millimetres (y down, origin at the top-left of the physical box) to
// points (y up, origin at its lower-left).
fz_matrix ofdToPageSpace(const fz_rect& physical);
fz_rect boxToPageSpace(const fz_rect& box, const fz_rect& physical);

} // namespace kestrum::ofd
