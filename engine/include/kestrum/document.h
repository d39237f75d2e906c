// Factory, documents, pages and document information.
#pragma once

#include "annots.h"
#include "attachments.h"
#include "bookmarks.h"
#include "content.h"
#include "customtags.h"
#include "docbody.h"
#include "export.h"
#include "fdf.h"
#include "objects.h"
#include "render.h"
#include "security.h"
#include "stream.h"
#include "text.h"
#include "values.h"
#include "watermarks.h"

namespace nsKestrum {

class IPDFDocInfo;
class IPDFDocPage;
class IPDFDocPages;
class IPDFDocument;

class IPDFFactory : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x01)
    // A new, unopened document; its format is decided by Open.
    virtual IPDFDocument* CreateDocument() = 0;
    virtual IPDFRenderer* GetRenderer() = 0;
    // Scans the installed fonts; may run on any thread while pages render.
    virtual void LoadSystemFonts() = 0;
    // A new empty rich-text layout.
    virtual IPDFTextLayout* CreateTextLayout() = 0;
    // A new FDF document holding nothing, ready for Load.
    virtual IPDFFdfDocument* CreateFdfDocument() = 0;
    // A builder of watermark descriptions, usable with every document of the factory.
    virtual IPDFWatermarkFactory* CreateWatermarkFactory() = 0;
    // A converter of document files into other formats, for the calling thread.
    virtual IPDFConverter* CreateConverter() = 0;
};

class IPDFDocument : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x02)
    enum OpenResultEnum {
        OpenFailed = 0,
        OpenSuccess = 1,
        OpenFormatError = 2,
        OpenUnsupportedSecurity = 3,
        OpenPasswordRequired = 4,
        // What the document's root parts parse to passes what opening may parse: too large to
        // open, rather than damaged.
        OpenTooLarge = 5,
    };
    // Reads the whole stream during the call; the stream is not touched afterwards.
    virtual OpenResultEnum Open(IPDFStream* stream, const char* password, int passwordLength) = 0;
    // An empty document with no format yet: pages are appended through GetPages; the first
    // SaveAsOfd or SaveAsPdf decides its format.
    virtual bool InitNew() = 0;
    virtual bool Close() = 0;
    // Writes the whole document in its own format into the stream (from its start, cutting it to
    // the written length); true only when every byte was written and flushed.
    virtual bool Save(IPDFStream* stream, IPDFProgress* progress) = 0;
    // The same, as OFD or as PDF whatever the document's own format.
    // SaveAsOfd flags: the document is saved under a new name (another file than the one it is
    // saved in place to); names another tool stored in an OFD package without the UTF-8 flag are
    // then written in the one reading they are found in, flagged, where a save in place keeps
    // them as they were stored.
    enum SaveFlags { SaveUnderNewName = 1 };
    virtual bool SaveAsOfd(IPDFStream* stream, int flags = 0, IPDFProgress* progress = nullptr) = 0;
    virtual bool SaveAsPdf(IPDFStream* stream, int flags = 0, IPDFProgress* progress = nullptr) = 0;
    virtual IPDFDocPages* GetPages() = 0;
    virtual IPDFDocInfo* GetDocInfo() = 0;
    // 1 none, 2 outlines, 3 thumbnails, 4 full screen.
    virtual int GetPageMode() = 0;
    virtual void SetPageMode(int mode) = 0;
    // 1 default, 2 single, 3 single continuous, 4 two-up, 5 two-up continuous, 6 two-up cover,
    // 7 two-up continuous cover.
    virtual int GetPageLayout() = 0;
    virtual void SetPageLayout(int layout) = 0;
    // The actions run when the document opens, in document order; null when there are none.
    virtual IPDFActionList* GetOpenAction() = 0;
    // Replaces the open actions by the list's actions, in its order; null or empty removes them.
    // Actions made by this engine keep their whole definition; destinations are copied.
    virtual void SetOpenAction(IPDFActionList* actions) = 0;
    // The actions run when the 0-based page opens; null when the page has none.
    virtual IPDFActionList* GetPageAction(int64_t pageIndex) = 0;
    // The FDF exchange of the document's annotations; null for OFD documents.
    virtual IPDFFormData* GetFormData() = 0;
    // Every opened document answers one.
    virtual IOFDSignatureService* GetSignatureService() = 0;
    // OFD documents (also while still encrypted); null for PDF.
    virtual IOFDSecurity* GetOfdSecurity() = 0;
    // PDF documents; null for OFD.
    virtual IPDFSecurity* GetPdfSecurity() = 0;
    // OFD documents; null for PDF.
    virtual IOFDDocBodyManager* GetDocBodyManager() = 0;
    // Maker of images and other objects of this document.
    virtual IPDFObjectFactory* GetObjectFactory() = 0;
    // The document's outline, edited in place; null only when the document is not open.
    virtual IPDFBookmarkTree* GetBookmarkTree() = 0;
    // The OFD bookmarks as copies; null for PDF documents.
    virtual IOFDBookmarkList* GetOFDBookmarks() = 0;
    // Replaces the OFD bookmarks by copies of the list's (null: none); PDF documents ignore it.
    virtual void SetOFDBookmarks(IOFDBookmarkList* bookmarks) = 0;
    // The root of the OFD custom-tag tree, made of the nsPdfProtocol node classes and edited in
    // place; the same objects on every call until SetCustomTags. Null when the document has no
    // custom tags and for PDF documents.
    virtual IOFDCustomTagNode* GetCustomTags() = 0;
    // Takes the tree (a reference is kept; GetCustomTags answers it from now on) and writes it
    // into the document, saved with it; an OFD document without custom tags gets them (index,
    // tag file and Document.xml reference). Null removes the first tree and its file (the index
    // and the reference with the last one). 1 when done; 0 for PDF documents, for a tree too
    // deep or too large, and when the tags' files lie outside the body or over its structure.
    // Later trees of the document stay as they are and are not handed out.
    virtual int SetCustomTags(IOFDCustomTagNode* root) = 0;
    // Whether Save now keeps the bytes the document was opened from as they are and writes only
    // what changed after them (a PDF opened undamaged, with changes, its encryption kept).
    virtual bool SavesUpdate() = 0;
    // The document's program-made watermarks, read on first use; the same object on every call.
    // Null when the document is not open.
    virtual IPDFWatermarks* GetWatermarks() = 0;
    // 0 the document has no custom tags, 1 GetCustomTags answers them, 2 they are named but
    // cannot be read (left as they are by saving).
    virtual int GetCustomTagsState() = 0;
    // The document's attachments (PDF embedded files, OFD attachments), edited in place and
    // saved with the document; null when the document is not open.
    virtual IPDFAttachments* GetAttachments() = 0;
    // Whether the file was damaged beyond what opening could mend, so that writing the document
    // over it would lose what it still holds: a PDF whose repair lost the encryption its file
    // names (its page contents stay enciphered), or whose page contents do not decode. Such a
    // document is written to another file only; the /ID array its file names is kept.
    virtual bool IsDamaged() = 0;
    // Whether the last SaveAsOfd or SaveAsPdf failed because a bound of what the document may
    // parse would have left part of a page out: the document is too large to be converted wholly.
    virtual bool IsTooLargeToConvert() = 0;
    // Whether the last Save or SaveAsOfd failed because it would have written a part of the OFD
    // package under a name by which the document no longer finds it (a name read through a field
    // another tool recorded beside the stored one, which the document uses in more than one
    // reading): the file was left as it was.
    virtual bool IsNameLostOnSave() = 0;
    // The name of a part the document's pages name that more than one entry of the OFD package
    // gives, each in another reading of stored names: which one is meant is not known, and pages
    // that use it were drawn without it (IPDFDocPage::IsIncomplete). Null when drawing met none.
    virtual IPDFWideString* GetAmbiguousPart() = 0;
};

class IPDFDocPages : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x03)
    virtual int GetCount() = 0;
    // 0-based; the same object for the same page for the document's life; null out of range.
    virtual IPDFDocPage* GetPage(int index) = 0;
    // A new empty page at the end (A4 until its boxes are set); null when pages cannot be added.
    virtual IPDFDocPage* AppendPage() = 0;

    // Page order edits. Page objects stay the same objects through every edit (GetIndex follows),
    // and a removed page object stays safe to hold: its getters answer its last values, it draws
    // nothing new and GetIndex answers -1.
    //
    // A new empty page (A4 until its boxes are set) before the page now at index; index is
    // clamped to 0 .. count, so count appends. Null when pages cannot be added.
    virtual IPDFDocPage* InsertPage(int index) = 0;
    // Copies page src of another open document made by the same factory, of either format, before
    // the page now at index (clamped to 0 .. count). The copy shows what src shows (its rotation
    // applied when the formats differ). Into PDF from PDF the content, boxes and annotations
    // that stand alone are copied (links and form fields are not); otherwise the page is drawn,
    // its annotations as content. The source is unchanged. The collection remembers the copy,
    // so that RemovePage(src) and MovePage(i, src) act on it. False when nothing was copied.
    virtual bool ImportPage(int index, IPDFDocPage* src) = 0;
    // Removes page (a page of this document, or a page copied in by ImportPage: its copy)
    // wherever it stands now; the pages after it move up. False when it is not in the document.
    virtual bool RemovePage(IPDFDocPage* page) = 0;
    // Moves page (as RemovePage names it) so that it ends at 0-based position index (clamped to
    // 0 .. count - 1); the other pages keep their order. False when it is not in the document.
    //
    // The page list's drop in these terms: dropping the pages D (in their list order) at row r
    // of the list as it is without them gives the order N[0, r) + D + N[r, end), N being the
    // other pages in order. It is reached by MovePage(count - 1, d) for each d of D, then
    // MovePage(r + k, D[k]) for k = 0, 1, ... in that order. Undone the same way: each d to the
    // end, then each back to its former position, in ascending order of those positions.
    virtual bool MovePage(int index, IPDFDocPage* page) = 0;
};

// Page space: points, y up, unrotated.
class IPDFDocPage : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x04)
    // Displayed size in points: the crop box with the page's own rotation applied.
    virtual PdfSizeF GetSize() = 0;
    // Page space onto the display rectangle (y down); the page's rotation, then rotation, applied last.
    virtual PdfMatrix GetDisplayMatrix(int left, int top, int width, int height, int rotation) = 0;
    // Page space onto a raster of fullWidth x fullHeight, rotation applied first, then shifted by (x, y).
    virtual PdfMatrix GetRenderMatrix(int rotation, float x, float y, float fullWidth, float fullHeight) = 0;
    virtual PdfRectF GetMediaBox() = 0;
    virtual PdfRectF GetCropBox() = 0;
    // Page space; a rectangle without area is ignored.
    virtual void SetMediaBox(PdfRectF box) = 0;
    virtual void SetCropBox(PdfRectF box) = 0;
    virtual int GetRotation() = 0;
    // Current 0-based index; -1 once removed.
    virtual int GetIndex() = 0;
    // Null when the page has no text.
    virtual IPDFTextSelector* GetTextSelector() = 0;
    virtual IPDFTextSearch* GetTextSearch() = 0;
    // Never null.
    virtual IPDFRenderCache* GetRenderCache() = 0;
    // A new collection of the page's content objects; null when the page is gone.
    virtual IPDFPageObjects* GetPageObjects() = 0;
    // OFD layers of the page and its templates in drawing order, named by type ("Background",
    // "Body", "Foreground"; repeats get " 2", " 3", ...); null when the page offers none (PDF).
    virtual IPDFReadOnlyCollection<IPDFByteString*>* GetLayers() = 0;
    // Hides or shows a named layer in the page's next renders; unknown names change nothing.
    virtual void SetLayerVisible(IPDFByteString* name, bool visible) = 0;
    virtual bool IsLayerVisible(IPDFByteString* name) = 0;
    // The page's live annotation list; null when the document has none to offer.
    virtual IPDFPageAnnots* GetAnnots() = 0;

    // Sets the page's own rotation in degrees (a multiple of 90, negative values allowed).
    // GetRotation then answers the value as set (-90 stays -90); the page is drawn and saved at
    // the equal quarter turn (-90 as 270). Caller unloads the content afterwards.
    virtual void SetRotation(int degrees) = 0;
    // Whether LoadContent ran since the last UnloadContent.
    virtual bool IsContentLoaded() = 0;
    // Marks the content loaded; drawing and text read it when first needed.
    virtual void LoadContent() = 0;
    // Drops what is cached of the page (drawings, text): the next use reads the page again and
    // text objects asked for afterwards are new ones.
    virtual void UnloadContent() = 0;
    // UnloadContent then LoadContent.
    virtual void RefreshContent() = 0;
    // Readies a page for ImportPage into another document; nothing is needed here.
    virtual void PrepareForImport() = 0;
    // Whether a bound of what the document may parse left part of the page out of its last
    // drawing or of the text it hands out: the document is too large to be shown wholly.
    virtual bool IsIncomplete() = 0;
    // Whether what left part of the page out (IsIncomplete answers true too: a bound, the
    // document's memory, a part the package holds more than one entry of) left all of its content
    // out of its last drawing: nothing of the page could be shown.
    virtual bool IsUnshown() = 0;
};

// Wide texts are UCS-4, byte texts UTF-8; dates are "D:yyyyMMddhhmmss+HH'mm'".
class IPDFDocInfo : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x05)
    virtual int GetFileVersion() = 0;
    virtual IPDFWideString* GetTitle() = 0;
    virtual void SetTitle(IPDFWideString* value) = 0;
    virtual IPDFWideString* GetAuthor() = 0;
    virtual void SetAuthor(IPDFWideString* value) = 0;
    virtual IPDFWideString* GetSubject() = 0;
    virtual void SetSubject(IPDFWideString* value) = 0;
    virtual IPDFWideString* GetKeywords() = 0;
    virtual void SetKeywords(IPDFWideString* value) = 0;
    virtual IPDFWideString* GetCreator() = 0;
    virtual void SetCreator(IPDFWideString* value) = 0;
    virtual IPDFWideString* GetCreatorVersion() = 0;
    virtual void SetCreatorVersion(IPDFWideString* value) = 0;
    virtual IPDFWideString* GetProducer() = 0;
    virtual void SetProducer(IPDFWideString* value) = 0;
    virtual IPDFByteString* GetCreationDate() = 0;
    virtual void SetCreationDate(IPDFByteString* value) = 0;
    virtual IPDFByteString* GetModDate() = 0;
    virtual void SetModDate(IPDFByteString* value) = 0;
    virtual IPDFByteString* GetDocID() = 0;
    virtual IPDFWideString* GetAbstract() = 0;
    virtual void SetAbstract(IPDFWideString* value) = 0;
    virtual IPDFByteString* GetDocUsage() = 0;
    virtual void SetDocUsage(IPDFByteString* value) = 0;
    virtual IPDFWideString* GetCover() = 0;
    virtual void SetCover(IPDFWideString* value) = 0;
    virtual int GetCustomDataCount() = 0;
    virtual IPDFWideString* GetCustomDataName(int index) = 0;
    virtual IPDFWideString* GetCustomDataValue(int index) = 0;
    // Value before name; index == count appends.
    virtual void SetCustomData(int index, IPDFWideString* value, IPDFWideString* name) = 0;
    virtual void RemoveCustomData(int index) = 0;
};

// Messages of the engine: MuPDF's errors and warnings, and failures the engine caught and
// answered with null, false or a page left blank. document identifies the engine document the
// work was for (null when none; only for telling documents apart, never to be called: it may be
// gone), page is its 0-based page index (-1 when none). Called on the thread that did the work.
enum PDFMessageLevel { PDFMessageWarning = 1, PDFMessageError = 2 };
using PDFMessageCallback = void (*)(void* user, int level, const IPDFDocument* document, int page, const char* text);

} // namespace nsKestrum

extern "C" KESTRUM_EXPORT nsKestrum::IPDFFactory* CreateFactory();
// Sends the engine's messages of every factory to callback from now on (null: dropped).
extern "C" KESTRUM_EXPORT void SetMessageCallback(nsKestrum::PDFMessageCallback callback, void* user);
