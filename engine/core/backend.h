// Format-specific document models behind the format-neutral core.
#pragma once

#include "doc-budget.h"

#include <mupdf/fitz.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrum {

class SignatureModel;

class ByteSource;
class SpoolFile;
namespace ofd {
class Crypt;
}

enum class DocFormat { Unknown, Pdf, Ofd };

class AnnotStore;
class AnnotHandle;

// Boxes in page space (points, y up, unrotated) and the page's own rotation in degrees.
struct PageGeometry {
    fz_rect mediaBox = fz_empty_rect;
    fz_rect cropBox = fz_empty_rect;
    int rotation = 0;
};

enum class InfoField {
    Title,
    Author,
    Subject,
    Keywords,
    Creator,
    CreatorVersion,
    Producer,
    CreationDate,
    ModDate,
    DocID,
    Abstract,
    DocUsage,
    Cover,
};

// Render and run flags: page content, form widgets, other annotations.
enum RunFlags { RunContent = 1, RunWidgets = 2, RunAnnots = 4 };

// An image placed on a page: m maps the unit square (the image's top row at y = 1) to page space.
struct PlacedImage {
    fz_image* image;
    fz_matrix m;
};

// One outline item, flattened in document order; depth 0 is the top level. The target point is
// in page space; without one the item opens its page.
struct OutlineEntry {
    std::string title;
    int depth = 0;
    int page = -1;
    bool hasPoint = false;
    fz_point point = {0, 0};
};

// Annotation kinds both formats have, and the rest.
enum class AnnotKind { Link, Highlight, Path, Stamp, Watermark, Widget, Other };

// Annotation flags as PDF numbers them.
enum AnnotFlags { AnnotPrint = 4, AnnotNoZoom = 8, AnnotNoRotate = 16 };

// One annotation of a page; its rectangle is in page space.
struct AnnotationEntry {
    AnnotKind kind = AnnotKind::Other;
    fz_rect rect = fz_empty_rect;
    std::string contents;
    int flags = AnnotPrint;
    // The model's own annotation with all its properties, where its store lists it (form
    // fields and popups have none).
    std::shared_ptr<AnnotHandle> handle;
};

// A file attached to the document, for conversion: its name, media type (may be empty) and the
// stored file holding its bytes. Entries naming one stored file have one key; size is that
// file's size as the document declares it (0: not declared).
struct AttachmentEntry {
    std::string name;
    std::string mimeType;
    uint64_t file = 0;
    uint64_t size = 0;
};

// One entry of a document's package as stored, the part name it has, and how it was used
// (bit 1 read, bit 2 verified); for tests of what a check covers.
struct PackageRowUse {
    std::string stored;
    std::string name; // empty for a folder or a name no part can have
    unsigned uses = 0;
    uint64_t reads = 0; // times its bytes were read
};

// What a model's parsed markup costs, in bytes of what parsing builds: held now, held at most at
// once, and parsed in all; for tests of its bounds.
struct ParsedMarkup {
    uint64_t held = 0;
    uint64_t peak = 0;
    uint64_t parsed = 0;
};

// One recorded version of an OFD document body; key names it among its body's versions.
struct VersionEntry {
    std::string key;
    std::string number;
    std::string name;
    std::string creationDate;
    bool current = false;
};

// One attachment as a model lists it. id names it for the model's life; dates are
// "D:yyyyMMddhhmmss+HH'mm'" or empty; size is what the document declares, in bytes.
struct AttachmentRecord {
    int64_t id = 0;
    std::string fileName;
    std::string name; // listed under; the file name when empty
    std::string description;
    std::string creationDate;
    std::string modDate;
    uint64_t size = 0;
    bool embedded = false; // holds a file
};

// The bytes of one attachment, read in order. read answers 0 at the end and when the bytes turn
// out damaged, longer than declared or inflating far past what is stored (failed() tells).
// Called under the document lock with a context of its factory; close drops what it holds.
class ContentReader {
public:
    virtual ~ContentReader() = default;
    virtual uint64_t size() const = 0;
    virtual size_t read(fz_context* ctx, unsigned char* out, size_t n) = 0;
    virtual bool failed() const = 0;
    virtual void close(fz_context*) {}
};

// A destination in page space; page is a page number counted from 1 (0: none, -1: the page is
// gone). Fit types: 1 position and zoom, 2 fit page, 3 fit width, 4 fit height.
struct DestinationEntry {
    int fit = 1;
    int64_t page = 0;
    float left = 0, top = 0, right = 0, bottom = 0, zoom = 0;
    std::string name;
};

// One item of a path in page space; types as IPDFPathItems numbers them (6 move-to, 2 line-to,
// 4 curve point, three to a cubic curve, 1 close).
struct PathItemEntry {
    float x = 0;
    float y = 0;
    int type = 1;
};

// One action. Types: 0 go-to, 1 launch or open a file, 2 web address, 12 and 13 media, 3 other.
// native is the model's own definition of an action it read (empty for a new one); writing the
// action back into the same model uses it as it is.
struct ActionEntry {
    int type = 3;
    bool hasDestination = false;
    DestinationEntry destination;
    std::string uri;  // UTF-8 web address or media file
    std::string file; // UTF-8 launched file
    std::string native;
    // Page-space area where a click runs the action (actions of page objects); empty for none.
    std::vector<PathItemEntry> region;
};

// One object of a page's content as a model lists it: its type in the engine's page-object
// numbering, its page-space bounds, its own identifier (-1: none) and its click actions.
struct ContentObjectEntry {
    int type = 0;
    fz_rect bounds = fz_empty_rect;
    int64_t id = -1;
    std::vector<ActionEntry> actions;
    std::string text; // UTF-8, a text object's
};

// One editable outline item: its title (UTF-8), its own destination and its actions.
struct OutlineItemEntry {
    std::string title;
    bool hasDestination = false;
    DestinationEntry destination;
    std::vector<ActionEntry> actions;
};

// One OFD bookmark: its name (UTF-8) and target; without a destination it has none.
struct BookmarkEntry {
    std::string name;
    bool hasDestination = false;
    DestinationEntry destination;
};

// One node of an OFD custom-tag tree: a leaf names page objects, a branch holds nodes.
struct CustomTagEntry {
    std::string name; // UTF-8, namespace prefix kept
    bool leaf = false;
    std::vector<std::pair<std::string, std::string>> attributes;
    // (page index, object ID): a leaf's tagged objects, or references standing directly under a
    // branch beside its children
    std::vector<std::pair<int64_t, int64_t>> objects;
    std::vector<CustomTagEntry> children; // a branch's
};

// A watermark ready to be put on pages: paint(dev, ctm) draws it in its form space, the box
// (0, 0, width, height) with y down, through ctm.
struct WatermarkForm {
    std::string key;         // identity within the document
    std::string description; // stored with it, read back by watermarks()
    std::string image;       // encoded picture stored with it (may be empty)
    bool behind = true;
    float width = 0;
    float height = 0;
    std::function<void(fz_device*, fz_matrix)> paint;
};

// One watermark as a model stores it: what was stored with its form (the description may be
// missing or damaged in a file the engine did not write) and the pages it is on, in page order.
struct StoredWatermark {
    std::string key;
    std::string description;
    std::string image;
    std::vector<uint64_t> pages;
};

// What a model keeps of a watermark taken off one page, to put it back as it was.
struct WatermarkTrace {
    virtual ~WatermarkTrace() = default;
};
using WatermarkTraces = std::vector<std::shared_ptr<WatermarkTrace>>;

// Result of opening a buffer, in the engine's open-result numbering.
enum OpenCode {
    OpenCodeFailed = 0,
    OpenCodeOk = 1,
    OpenCodeFormat = 2,
    OpenCodeSecurity = 3,
    OpenCodePassword = 4,
    OpenCodeTooLarge = 5,
};

// One document's format model. The core calls every method under the document lock, with a
// context of the document's factory cloned for the calling thread. Methods report failures by
// throwing C++ exceptions; MuPDF calls go through fzCall (fz-call.h), which turns fz errors
// into kestrum::FzError. release() drops every MuPDF object before the model is deleted.
class DocumentBackend {
public:
    virtual ~DocumentBackend() = default;
    virtual DocFormat format() const = 0;
    virtual void release(fz_context* ctx) = 0;
    // Lets go of the pictures the model keeps for page id once drawn (they are made again when
    // drawn again): a conversion of every page holds one page's at a time.
    virtual void releasePictures(fz_context*, uint64_t) {}

    virtual int pageCount(fz_context* ctx) = 0;
    // Identity of the page now at index, never reused within the document; 0 when out of range.
    virtual uint64_t pageId(fz_context* ctx, int index) = 0;
    // Identities of all pages in page order.
    virtual std::vector<uint64_t> pageIds(fz_context* ctx)
    {
        std::vector<uint64_t> ids;
        const int count = pageCount(ctx);
        for (int i = 0; i < count; ++i)
            ids.push_back(pageId(ctx, i));
        return ids;
    }
    // Current index of the page; -1 when it is gone.
    virtual int pageIndex(fz_context* ctx, uint64_t id) = 0;
    virtual bool pageGeometry(fz_context* ctx, uint64_t id, PageGeometry* out) = 0;
    // Page space to fitz space (points, y down, origin at the top-left of the rotated crop box).
    virtual fz_matrix pageCtm(fz_context* ctx, uint64_t id) = 0;
    // Draws the page in fitz space transformed by ctm, as fz_run_page does; flags are RunFlags.
    virtual void runPage(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm, int flags, fz_cookie* cookie) = 0;
    // The stored bytes of what drawing the page reads (its content, what the content draws, its
    // annotations' appearances), which its work limit grows with; counted without parsing it.
    virtual uint64_t pageBytes(fz_context*, uint64_t) { return 0; }

    virtual int fileVersion(fz_context* ctx) = 0;
    // UTF-8 texts; dates as "D:yyyyMMddhhmmss+HH'mm'" where the stored text is a date.
    virtual std::string info(fz_context* ctx, InfoField field) = 0;
    virtual void setInfo(fz_context* ctx, InfoField field, const std::string& value) = 0;
    virtual int customDataCount(fz_context* ctx) = 0;
    virtual std::string customDataName(fz_context* ctx, int index) = 0;
    virtual std::string customDataValue(fz_context* ctx, int index) = 0;
    virtual void setCustomData(fz_context* ctx, int index, const std::string& value, const std::string& name) = 0;
    virtual void removeCustomData(fz_context* ctx, int index) = 0;

    // Viewer preferences in the engine's numbering: page mode 1-4, page layout 1-7.
    virtual int pageMode(fz_context*) { return 1; }
    virtual void setPageMode(fz_context*, int) {}
    virtual int pageLayout(fz_context*) { return 1; }
    virtual void setPageLayout(fz_context*, int) {}

    // PDF rights: the P word, -1 unrestricted; whether a permission password is set.
    virtual int32_t permissions(fz_context*) { return -1; }
    virtual bool hasPermissionPassword(fz_context*) { return false; }
    // PDF encryption: the stream method and key bits; "" and 0 when not encrypted.
    virtual std::string encryptionMethod(fz_context*) { return std::string(); }
    virtual int encryptionKeyLength(fz_context*) { return 0; }
    // The OFD encryption entry, made when create is set and there is none; null otherwise.
    virtual std::shared_ptr<ofd::Crypt> encryption(fz_context*, bool /*create*/) { return nullptr; }
    // Whether the password unlocks the document as its owner.
    virtual bool checkOwnerPassword(fz_context*, const std::string&) { return false; }

    // OFD rights (kinds 0 edit … 5 watermark) and validity ("yyyy/MM/dd hh:mm:ss" local time,
    // empty for no bound).
    virtual bool isPermitted(fz_context*, int) { return true; }
    virtual void setPermitted(fz_context*, int, bool) {}
    virtual std::string validFrom(fz_context*) { return std::string(); }
    virtual std::string validTo(fz_context*) { return std::string(); }
    virtual void setValidFrom(fz_context*, const std::string&) {}
    virtual void setValidTo(fz_context*, const std::string&) {}

    // Adds the images on top of the page's content, in order, so that they render and are saved.
    virtual void addImages(fz_context*, uint64_t, const std::vector<PlacedImage>&)
    {
        throw std::runtime_error("page content cannot be changed");
    }

    // Appends an empty page at the end; false when the model cannot add pages.
    virtual bool appendPage(fz_context*) { return false; }

    // Page order edits. Identities of the other pages stay; a removed page's identity is never
    // reused, and pageIndex answers -1 for it. Cached page lookups are dropped by each edit.
    // A new empty A4 page before index (index == pageCount appends); its identity, 0 when the
    // model cannot add pages.
    virtual uint64_t insertPage(fz_context*, int) { return 0; }
    // A copy of page sourceId of another model (either format), drawn or copied with what it
    // shows, before index; its identity. Both models are used under their documents' locks with
    // one context. Throws when the copy cannot be made.
    virtual uint64_t importPage(fz_context*, int, DocumentBackend&, uint64_t)
    {
        throw std::runtime_error("pages cannot be imported");
    }
    // Takes the page out of the page order; false when it is not in it.
    virtual bool removePage(fz_context*, uint64_t) { return false; }
    // Puts the page at position index of the order (0 .. pageCount - 1), the others keeping
    // their order; false when it is not in the order.
    virtual bool movePage(fz_context*, uint64_t, int) { return false; }
    // Sets the page's own rotation (a quarter turn, 0 .. 270).
    virtual void setPageRotation(fz_context*, uint64_t, int)
    {
        throw std::runtime_error("page rotation cannot be changed");
    }
    // Forgets what the model keeps of a loaded page, so that its next use reads it again.
    virtual void unloadPage(fz_context*, uint64_t) {}
    // Replaces the media box (crop false) or the crop box of a page, in page space.
    virtual void setPageBox(fz_context*, uint64_t, bool, const fz_rect&)
    {
        throw std::runtime_error("page boxes cannot be changed");
    }
    // The document outline; empty when there is none or the model does not read it.
    virtual std::vector<OutlineEntry> outline(fz_context*) { return {}; }
    // The page's annotations in drawing order, when the model lists them one by one (else
    // empty: RunAnnots and RunWidgets draw them all at once).
    virtual std::vector<AnnotationEntry> annotations(fz_context*, uint64_t) { return {}; }
    // Draws one entry of annotations() as runPage draws the page.
    virtual void runAnnotation(fz_context*, uint64_t, int, fz_device*, fz_matrix) {}
    // The page's layers by name in drawing order (see IPDFDocPage::GetLayers); false when the
    // model has no layers.
    virtual bool layerNames(fz_context*, uint64_t, std::vector<std::string>*) { return false; }
    // Hides or shows a layer in later drawings of the page; true when its state changed.
    virtual bool setLayerVisible(fz_context*, uint64_t, const std::string&, bool) { return false; }
    virtual bool isLayerVisible(fz_context*, uint64_t, const std::string&) { return true; }

    // Calls each(i, draw) for the entries of annotations() in order, where draw(dev, ctm) draws
    // entry i as runAnnotation does; models override it to walk their list once.
    using AnnotationDraw = std::function<void(fz_device*, fz_matrix)>;
    virtual void eachAnnotation(fz_context* ctx, uint64_t id, const std::function<void(int, const AnnotationDraw&)>& each)
    {
        const int count = int(annotations(ctx, id).size());
        for (int i = 0; i < count; ++i)
            each(i, [&](fz_device* dev, fz_matrix ctm) { runAnnotation(ctx, id, i, dev, ctm); });
    }
    // The document's attached files that can be read, listed without reading them.
    virtual std::vector<AttachmentEntry> attachments(fz_context*) { return {}; }
    // The bytes of a file attachments() keyed, when they read whole within limit; null otherwise.
    virtual fz_buffer* attachmentBytes(fz_context*, uint64_t, size_t) { return nullptr; }

    // The attachment list, edited in place and saved with the document; models without one
    // answer false and list nothing.
    virtual bool hasAttachmentList() const { return false; }
    virtual std::vector<AttachmentRecord> attachmentRecords(fz_context*) { return {}; }
    // Adds an attachment at the end with content (null: no bytes); its id.
    virtual int64_t addAttachment(fz_context*, const AttachmentRecord&, const std::shared_ptr<SpoolFile>&)
    {
        throw std::runtime_error("attachments cannot be added");
    }
    virtual bool removeAttachment(fz_context*, int64_t) { return false; }
    // Writes the record's fields into the attachment it names and, when not null, its content.
    virtual void updateAttachment(fz_context*, const AttachmentRecord&, const std::shared_ptr<SpoolFile>&)
    {
        throw std::runtime_error("attachments cannot be changed");
    }
    // A reader over the attachment's bytes; null when it holds none.
    virtual std::unique_ptr<ContentReader> attachmentContent(fz_context*, int64_t) { return nullptr; }

    // The outline as editable items. Items are named by identities the model hands out, never
    // taken again, and stay readable after their removal; 0 names the top level (as a parent)
    // or no item (as an answer). Throws when the item is unknown or cannot be changed.
    virtual bool hasEditableOutline() const { return false; }
    virtual uint64_t outlineFirstChild(fz_context*, uint64_t) { return 0; }
    virtual uint64_t outlineNextSibling(fz_context*, uint64_t) { return 0; }
    // A new empty item after previous (first when 0) under parent; its identity.
    virtual uint64_t insertOutlineItem(fz_context*, uint64_t, uint64_t)
    {
        throw std::runtime_error("the outline cannot be changed");
    }
    // Takes the item with everything below it out of the outline.
    virtual void removeOutlineItem(fz_context*, uint64_t) {}
    virtual OutlineItemEntry outlineItem(fz_context*, uint64_t) { return OutlineItemEntry(); }
    virtual void setOutlineTitle(fz_context*, uint64_t, const std::string&) {}
    // Null removes the item's own destination and its go-to actions.
    virtual void setOutlineDestination(fz_context*, uint64_t, const DestinationEntry*) {}

    // OFD bookmarks in document order, replaced as a whole; models without them answer false.
    virtual bool hasBookmarks() const { return false; }
    virtual std::vector<BookmarkEntry> bookmarks(fz_context*) { return {}; }
    virtual void setBookmarks(fz_context*, const std::vector<BookmarkEntry>&) {}

    // The custom-tag tree; false when the document has none or it cannot be read.
    virtual bool customTags(fz_context*, CustomTagEntry*) { return false; }
    // 0 no custom tags, 1 a readable tree, 2 custom tags that cannot be read (left as they are).
    virtual int customTagsState(fz_context*) { return 0; }
    // Replaces the tree (made when the document has none), written at the next save; null
    // removes it. False when the model keeps no custom tags or the tags' files are misplaced.
    virtual bool setCustomTags(fz_context*, const CustomTagEntry*) { return false; }

    // Appends the whole document in its own format to out; throws when it cannot.
    virtual void writeDocument(fz_context*, fz_buffer*) { throw std::runtime_error("saving is not supported"); }
    // The same for a save under a new name, which may settle what a save in place keeps as it is.
    virtual void writeDocumentAs(fz_context* ctx, fz_buffer* out) { writeDocument(ctx, out); }
    // Whether the model saves its whole document through writeDocumentTo, part by part into the
    // file as it goes (a package of parts of any size), rather than into one buffer.
    virtual bool streamsDocument() const { return false; }
    // Writes the whole document in its own format into out as it goes (for a save under a new
    // name, underNewName); throws when it cannot. Out is left open.
    virtual void writeDocumentTo(fz_context*, fz_output*, bool /*underNewName*/)
    {
        throw std::runtime_error("saving is not supported");
    }
    // Whether writeUpdate can save the document: the bytes it was opened from stay as they are
    // and only what changed follows them.
    virtual bool canWriteUpdate(fz_context*) { return false; }
    // Writes into the empty out the opened bytes followed by an update holding what changed
    // since the open.
    virtual void writeUpdate(fz_context*, fz_buffer*) { throw std::runtime_error("updates are not supported"); }
    // The whole document was written in its own format: what changed becomes its stored
    // content, so that a part written once stays written when the model that changed it goes.
    virtual void keepWritten(fz_context*) {}
    // Whether the file was damaged in a way its repair could not mend and a save would make
    // lasting (an encryption lost, page contents that do not decode).
    virtual bool damaged(fz_context*) { return false; }
    // The name of a part drawing found more than one entry of the package for (see
    // IPDFDocument::GetAmbiguousPart); empty when it found none.
    virtual std::string ambiguousPart(fz_context*) { return std::string(); }

    // Actions run when the document opens, in order; replaced as a whole.
    virtual std::vector<ActionEntry> openActions(fz_context*) { return {}; }
    virtual void setOpenActions(fz_context*, const std::vector<ActionEntry>&)
    {
        throw std::runtime_error("open actions cannot be changed");
    }
    // Actions run when the page opens, in order.
    virtual std::vector<ActionEntry> pageActions(fz_context*, uint64_t) { return {}; }
    // The page's content objects in content order, for models that list them one by one with
    // identifiers and actions; false when the model does not (they are then gathered from
    // its drawing).
    virtual bool contentObjects(fz_context*, uint64_t, std::vector<ContentObjectEntry>*) { return false; }

    // OFD document bodies, by name in package order.
    virtual std::vector<std::string> docBodyNames(fz_context*) { return {}; }
    // A model of another body of the same package, sharing it (the package is used under the
    // lock of this model's document); null when the body cannot be read, *code then an OpenCode
    // saying why.
    virtual std::unique_ptr<DocumentBackend> openDocBody(fz_context*, int, int*) { return nullptr; }
    // Position of this model's own body among docBodyNames; -1 once it left the package.
    virtual int docBodyIndex(fz_context*) { return 0; }
    // The row of a body's root document in the package's table, by position; -1 when none.
    virtual int64_t docBodyRoot(fz_context*, int) { return -1; }
    // The versions of a body, by position, in package order.
    virtual std::vector<VersionEntry> docBodyVersions(fz_context*, int) { return {}; }
    // Marks the version of that key current (empty key: none); false when there is none such.
    virtual bool setCurrentVersion(fz_context*, int, const std::string&) { return false; }
    // A model of a body's version sharing the package; null when it cannot be read, *code then
    // an OpenCode saying why.
    virtual std::unique_ptr<DocumentBackend> openVersion(fz_context*, int, const std::string&, int*) { return nullptr; }
    // Appends the bodies of another OFD file; answers their positions. *why tells why a body or
    // the file was left out.
    virtual std::vector<int> importDocBodies(fz_context*, const std::shared_ptr<ByteSource>&, std::string*) { return {}; }
    // Takes the body at that position out of the package.
    virtual bool removeDocBody(fz_context*, int) { return false; }
    virtual bool hasSignatures(fz_context*) { return false; }
    // The entries of the document's package and their uses; false without a package.
    virtual bool packageRows(fz_context*, std::vector<PackageRowUse>*) { return false; }
    // What its parsed markup costs; false when the model counts none.
    virtual bool parsedMarkup(fz_context*, ParsedMarkup*) { return false; }
    // Signing and checking signatures (core/signing.h); null when the model has none.
    virtual SignatureModel* signatureModel(fz_context*) { return nullptr; }
    // The model's page annotations, kept by the model; null when it has none to offer.
    virtual AnnotStore* annotStore(fz_context*) { return nullptr; }

    // Program-made watermarks (core/watermarks.cpp), for models that keep them.
    virtual bool hasWatermarks() const { return false; }
    virtual std::vector<StoredWatermark> watermarks(fz_context*) { return {}; }
    // Puts the form on the pages, behind or in front of their content; place[i] maps form space
    // onto the space of pages[i] (points, y up). step(i) is called after each page. Throws.
    virtual void putWatermark(fz_context*, const WatermarkForm&, const std::vector<uint64_t>&,
                              const std::vector<fz_matrix>&, const std::function<void(size_t)>&)
    {
        throw std::runtime_error("no watermarks");
    }
    // Takes the watermark off the pages (pages without it give an empty trace). Throws.
    virtual WatermarkTraces takeWatermark(fz_context*, const std::string&, const std::vector<uint64_t>&,
                                          const std::function<void(size_t)>&)
    {
        throw std::runtime_error("no watermarks");
    }
    // Puts back what takeWatermark took from the same pages. Throws.
    virtual void restoreWatermark(fz_context*, const std::vector<uint64_t>&, const WatermarkTraces&,
                                  const std::function<void(size_t)>&)
    {
        throw std::runtime_error("no watermarks");
    }
    // Draws the page's content as runPage does, the watermarks with these keys left out.
    virtual void runContentWithout(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm,
                                   const std::set<std::string>&, fz_cookie* cookie)
    {
        runPage(ctx, id, dev, ctm, RunContent, cookie);
    }
    // FDF exchange of the page annotations, for models that have it (hasFdf). exportFdf gives
    // the bytes of an FDF file holding them, fileName (UTF-8) as its /F; importFdf adds the
    // annotations of an FDF file to their pages and answers the identities of the pages changed.
    virtual bool hasFdf() const { return false; }
    virtual std::string exportFdf(fz_context*, const std::string&, bool)
    {
        throw std::runtime_error("no FDF exchange");
    }
    virtual std::vector<uint64_t> importFdf(fz_context*, const std::string&)
    {
        throw std::runtime_error("no FDF exchange");
    }
};

// A conversion that a bound of what its source may parse would leave part of a page out of: the
// source is too large to be converted wholly.
class SourceTooLarge : public std::runtime_error {
public:
    static constexpr const char* kReason = "the source file is too large";
    SourceTooLarge() : std::runtime_error(kReason) {}
};

// A save that would write a part under a name by which the document no longer finds it: refused,
// so that nothing is lost; what() says which part.
class PartNameLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Watches work on pages on the calling thread for a conversion: whether a bound of what the
// source may parse, the work limit or the document's memory left part of a page out since the
// watch began.
class LeftOutWatch : public CutWatch {
public:
    // Throws SourceTooLarge when it did.
    void check() const
    {
        if (seen())
            throw SourceTooLarge();
    }
};

// Openers: read the file through source as they need it (the model keeps it), answer an
// OpenCode and, on OpenCodeOk, the model.
std::unique_ptr<DocumentBackend> openPdfBackend(fz_context* ctx, const std::shared_ptr<ByteSource>& source,
                                                const char* password, int passwordLength, int* code);
std::unique_ptr<DocumentBackend> openOfdBackend(fz_context* ctx, const std::shared_ptr<ByteSource>& source,
                                                const char* password, int passwordLength, int* code);

} // namespace kestrum
