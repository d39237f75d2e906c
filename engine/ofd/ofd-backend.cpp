// DocumentBackend over the OFD package model.
#include "core/backend.h"
#include "core/geometry.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ofd/ofd-actions.h"
#include "ofd/ofd-attachments.h"
#include "ofd/ofd-annot-store.h"
#include "ofd/ofd-annotations.h"
#include "ofd/ofd-bodies.h"
#include "ofd/ofd-customtags.h"
#include "ofd/ofd-document-parts.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-images.h"
#include "ofd/ofd-outline.h"
#include "ofd/ofd-info.h"
#include "ofd/ofd-page.h"
#include "ofd/ofd-page-objects.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-signing.h"
#include "ofd/ofd-watermarks.h"
#include "ofd/ofd-xml.h"


namespace kestrum {

namespace {

// Serves one document body. Callers name a page by its id, the document's serial number for it,
// which stays with the page when others are inserted or moved; methods turn it into an index on
// each call, and a negative index means the page is gone. Annotations, signatures, outline and
// attachments each have a helper object, made on first use and kept, since it holds state between
// calls. Methods that edit the XML trees directly mark the part they changed themselves; the
// others leave that to the function they call.
class OfdBackend final : public DocumentBackend {
public:
    explicit OfdBackend(std::unique_ptr<ofd::Document> doc) : m_doc(std::move(doc)) {}

    // The annotation store goes first because it works on the document that is closed next. This
    // is a call of its own, since a destructor has no context to pass on.
    void release(fz_context* ctx) override
    {
        if (m_annots)
            m_annots->release(ctx);
        m_doc->close(ctx);
    }

    // The document's own resources keep their pictures for every page.
    void releasePictures(fz_context* ctx, uint64_t) override { m_doc->resources().dropImages(ctx); }

    SignatureModel* signatureModel(fz_context*) override
    {
        // The callback runs when the signatures change: stamps kept by the document are forgotten,
        // and the annotation store is told only if one has been made. It captures this, which is
        // sound because the model is owned here and does not outlive the backend.
        if (!m_signatures)
            m_signatures = std::make_unique<ofd::OfdSignatures>(*m_doc, [this](fz_context* ctx) {
                m_doc->forgetSealStamps();
                if (m_annots)
                    m_annots->sealsChanged(ctx);
            });
        return m_signatures.get();
    }

    AnnotStore* annotStore(fz_context*) override
    {
        if (!m_annots)
            m_annots = std::make_unique<ofd::OfdAnnotStore>(*m_doc);
        return m_annots.get();
    }

    DocFormat format() const override { return DocFormat::Ofd; }

    int pageCount(fz_context*) override { return m_doc->pageCount(); }

    uint64_t pageId(fz_context*, int index) override
    {
        // 0 stands for no page, so an index out of range is answered and not treated as an error.
        return index >= 0 && index < m_doc->pageCount() ? m_doc->page(index).serial : 0;
    }

    int pageIndex(fz_context*, uint64_t id) override { return m_doc->indexOfSerial(id); }

    uint64_t insertPage(fz_context* ctx, int index) override { return ofd::insertBlankPage(ctx, *m_doc, index); }

    uint64_t importPage(fz_context* ctx, int index, DocumentBackend& source, uint64_t sourceId) override
    {
        // A page of this same document is refused as well as an unknown id, and both before
        // anything is inserted.
        if (&source == this || source.pageIndex(ctx, sourceId) < 0)
            throw std::invalid_argument("no page of another document");
        return ofd::importPage(ctx, *m_doc, index, source, sourceId);
    }

    bool removePage(fz_context* ctx, uint64_t id) override { return m_doc->removePage(ctx, id); }

    bool movePage(fz_context*, uint64_t id, int index) override { return m_doc->movePage(id, index); }

    void setPageRotation(fz_context* ctx, uint64_t id, int degrees) override
    {
        const int index = pageIndex(ctx, id);
        // An id that no longer names a page is ignored without an error.
        if (index >= 0)
            m_doc->setPageRotation(ctx, index, degrees);
    }

    void setPageBox(fz_context* ctx, uint64_t id, bool crop, const fz_rect& box) override
    {
        const int index = pageIndex(ctx, id);
        if (index < 0)
            return;
        // Taken by value, so the corner used below stays the old one whatever setPageBox does to
        // the stored boxes.
        const fz_rect physical = m_doc->pageBoxes(ctx, index).physical;
        if (crop) {
            // The crop box arrives in page space, while the document keeps millimetres with y
            // down, so it goes through the inverse of the page's own mapping.
            m_doc->setPageBox(ctx, index, true, fz_transform_rect(box, fz_invert_matrix(ofd::ofdToPageSpace(physical))));
            return;
        }
        // A new media box keeps the page's top-left corner; page space starts at its lower-left.
        constexpr float kMmPerPoint = 25.4f / 72.0f;
        // Only the width and height of the box are used; its position is dropped. With the corner
        // at 0,0 a box of 612 by 792 points becomes 215.9 by 279.4 millimetres.
        m_doc->setPageBox(ctx, index, false,
                          fz_make_rect(physical.x0, physical.y0, physical.x0 + (box.x1 - box.x0) * kMmPerPoint,
                                       physical.y0 + (box.y1 - box.y0) * kMmPerPoint));
    }

    bool pageGeometry(fz_context* ctx, uint64_t id, PageGeometry* out) override
    {
        const int index = pageIndex(ctx, id);
        // On false, out is left as it was; pageCtm() answers the identity in that case.
        if (index < 0)
            return false;
        *out = m_doc->geometry(ctx, index);
        return true;
    }

    fz_matrix pageCtm(fz_context* ctx, uint64_t id) override
    {
        PageGeometry g;
        if (!pageGeometry(ctx, id, &g))
            return fz_identity;
        // Built from the crop box and the rotation, so it starts from page space and not from the
        // millimetres of the file; drawing code has to put ofdToPageSpace in front of it.
        return pageTransform(g.cropBox, g.rotation);
    }

    void runPage(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm, int flags, fz_cookie* cookie) override
    {
        const int index = pageIndex(ctx, id);
        if (index < 0)
            return;
        const fz_matrix pageToFitz = pageCtm(ctx, id);
        const ofd::PageBoxes& boxes = m_doc->pageBoxes(ctx, index);
        // fz_concat applies its left matrix first, so a point goes from the file's millimetres to
        // page space, then through the crop and rotation of the page, and last through the
        // caller's matrix. Another order would scale or turn about the wrong origin.
        const fz_matrix m = fz_concat(ofd::ofdToPageSpace(boxes.physical), fz_concat(pageToFitz, ctm));
        ofd::runPage(ctx, *m_doc, index, dev, m, flags, cookie);
    }

    uint64_t pageBytes(fz_context* ctx, uint64_t id) override { return m_doc->pageBytes(pageIndex(ctx, id)); }

    bool hasWatermarks() const override { return true; }
    std::vector<StoredWatermark> watermarks(fz_context* ctx) override { return ofd::storedWatermarks(ctx, *m_doc); }
    void putWatermark(fz_context* ctx, const WatermarkForm& form, const std::vector<uint64_t>& pages,
                      const std::vector<fz_matrix>& place, const std::function<void(size_t)>& step) override
    {
        ofd::putWatermark(ctx, *m_doc, form, pages, place, step);
    }
    WatermarkTraces takeWatermark(fz_context* ctx, const std::string& key, const std::vector<uint64_t>& pages,
                                  const std::function<void(size_t)>& step) override
    {
        return ofd::takeWatermark(ctx, *m_doc, key, pages, step);
    }
    void restoreWatermark(fz_context* ctx, const std::vector<uint64_t>& pages, const WatermarkTraces& traces,
                          const std::function<void(size_t)>& step) override
    {
        ofd::restoreWatermark(ctx, *m_doc, pages, traces, step);
    }
    void runContentWithout(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm,
                           const std::set<std::string>& keys, fz_cookie* cookie) override
    {
        const int index = pageIndex(ctx, id);
        if (index < 0)
            return;
        // A reference into the page itself: runPage() takes no list of layers, so those to leave
        // out are set on the page for the length of this one run.
        std::set<unsigned>& hidden = m_doc->page(index).hiddenLayerIds;
        hidden = ofd::watermarkLayers(ctx, *m_doc, index, keys);
        try {
            runPage(ctx, id, dev, ctm, RunContent, cookie);
        } catch (...) {
            // Cleared on the failing path as well as on the normal one. Otherwise the layers would
            // stay hidden in each later drawing of the page.
            hidden.clear();
            throw;
        }
        hidden.clear();
    }

    bool contentObjects(fz_context* ctx, uint64_t id, std::vector<ContentObjectEntry>* out) override
    {
        *out = ofd::pageContentObjects(ctx, *m_doc, pageIndex(ctx, id));
        return true;
    }

    std::vector<AnnotationEntry> annotations(fz_context* ctx, uint64_t id) override
    {
        // The store's handles by element. Listing first makes the page's annotation files the
        // ones read below; without the handles the entries go without.
        std::map<pugi::xml_node, AnnotHandlePtr> handles;
        try {
            // Handles of another type are passed over, since only an OfdAnnot can tell its XML
            // node, the key by which the entries below find their handle.
            for (const AnnotHandlePtr& handle : annotStore(ctx)->list(ctx, id))
                if (auto* own = dynamic_cast<ofd::OfdAnnot*>(handle.get()))
                    handles.emplace(own->node(), handle);
        } catch (...) {
            // A failure part way drops the handles already collected, so the page comes back with
            // its entries and no handles instead of a mixture. The error itself goes no further.
            handles.clear();
        }
        return ofd::pageAnnotations(ctx, *m_doc, pageIndex(ctx, id), [&](const pugi::xml_node& annot) {
            const auto found = handles.find(annot);
            // An element the store did not list gets an empty handle, and its entry is still
            // returned.
            return found != handles.end() ? found->second : AnnotHandlePtr();
        });
    }

    void runAnnotation(fz_context* ctx, uint64_t id, int index, fz_device* dev, fz_matrix ctm) override
    {
        const int page = pageIndex(ctx, id);
        if (page < 0)
            return;
        const ofd::PageBoxes& boxes = m_doc->pageBoxes(ctx, page);
        // The same chain as in runPage(), so an annotation drawn alone lands where it would on the
        // whole page. Here index counts annotations and page counts pages.
        const fz_matrix m = fz_concat(ofd::ofdToPageSpace(boxes.physical), fz_concat(pageCtm(ctx, id), ctm));
        ofd::runPageAnnotation(ctx, *m_doc, page, index, dev, m);
    }

    bool layerNames(fz_context* ctx, uint64_t id, std::vector<std::string>* out) override
    {
        const int index = pageIndex(ctx, id);
        if (index < 0)
            return false;
        *out = ofd::layerNames(ctx, *m_doc, index);
        return true;
    }

    bool setLayerVisible(fz_context* ctx, uint64_t id, const std::string& name, bool visible) override
    {
        const int index = pageIndex(ctx, id);
        if (index < 0)
            return false;
        // Only a name the page really has can be hidden or shown, so hiddenLayers gathers no stray
        // names.
        const std::vector<std::string> names = ofd::layerNames(ctx, *m_doc, index);
        if (std::find(names.begin(), names.end(), name) == names.end())
            return false;
        std::set<std::string>& hidden = m_doc->page(index).hiddenLayers;
        // Answers whether the state changed, not whether the layer is visible: hiding a shown
        // layer gives true, and hiding it again gives false. Nothing is marked as modified, as the
        // set steers drawing and is no part of the XML.
        return visible ? hidden.erase(name) > 0 : hidden.insert(name).second;
    }

    bool isLayerVisible(fz_context* ctx, uint64_t id, const std::string& name) override
    {
        const int index = pageIndex(ctx, id);
        // Visible is the default, so an unknown page or a name the page does not have also gives
        // true.
        return index < 0 || m_doc->page(index).hiddenLayers.count(name) == 0;
    }

    void eachAnnotation(fz_context* ctx, uint64_t id, const std::function<void(int, const AnnotationDraw&)>& each) override
    {
        const int page = pageIndex(ctx, id);
        if (page < 0)
            return;
        const ofd::PageBoxes& boxes = m_doc->pageBoxes(ctx, page);
        // Worked out once for the page, as it is the same for each annotation; the caller's matrix
        // is joined on with each draw.
        const fz_matrix toFitz = fz_concat(ofd::ofdToPageSpace(boxes.physical), pageCtm(ctx, id));
        ofd::eachPageAnnotation(ctx, *m_doc, page, [&](int i, const AnnotationDraw& draw) {
            // The inner function holds references to draw and toFitz, so the receiver has to call
            // it during the visit and must not keep it. The product equals the one in
            // runAnnotation(), only grouped differently.
            each(i, [&](fz_device* dev, fz_matrix ctm) { draw(dev, fz_concat(toFitz, ctm)); });
        });
    }

    std::vector<AttachmentEntry> attachments(fz_context* ctx) override { return attachmentList().entries(ctx); }
    fz_buffer* attachmentBytes(fz_context* ctx, uint64_t file, size_t limit) override
    {
        // The file argument is the key an entry from attachments() carries, which is the id of the
        // first list item naming that file.
        return attachmentList().bytes(ctx, file, limit);
    }

    bool hasAttachmentList() const override { return true; }
    std::vector<AttachmentRecord> attachmentRecords(fz_context* ctx) override { return attachmentList().records(ctx); }
    int64_t addAttachment(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content) override
    {
        return attachmentList().add(ctx, record, content);
    }
    bool removeAttachment(fz_context* ctx, int64_t id) override { return attachmentList().remove(ctx, id); }
    void updateAttachment(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content) override
    {
        attachmentList().update(ctx, record, content);
    }
    std::unique_ptr<ContentReader> attachmentContent(fz_context* ctx, int64_t id) override
    {
        return attachmentList().content(ctx, id);
    }
    std::vector<OutlineEntry> outline(fz_context* ctx) override { return ofd::outline(ctx, *m_doc); }

    bool hasEditableOutline() const override { return true; }
    uint64_t outlineFirstChild(fz_context* ctx, uint64_t parent) override { return outlineEditor().firstChild(ctx, parent); }
    uint64_t outlineNextSibling(fz_context* ctx, uint64_t item) override { return outlineEditor().nextSibling(ctx, item); }
    uint64_t insertOutlineItem(fz_context* ctx, uint64_t parent, uint64_t previous) override
    {
        return outlineEditor().insert(ctx, parent, previous);
    }
    void removeOutlineItem(fz_context* ctx, uint64_t item) override { outlineEditor().remove(ctx, item); }
    OutlineItemEntry outlineItem(fz_context* ctx, uint64_t item) override { return outlineEditor().item(ctx, item); }
    void setOutlineTitle(fz_context* ctx, uint64_t item, const std::string& title) override
    {
        outlineEditor().setTitle(ctx, item, title);
    }
    void setOutlineDestination(fz_context* ctx, uint64_t item, const DestinationEntry* destination) override
    {
        outlineEditor().setDestination(ctx, item, destination);
    }
    bool customTags(fz_context* ctx, CustomTagEntry* root) override { return ofd::readCustomTags(ctx, *m_doc, root); }
    int customTagsState(fz_context* ctx) override { return ofd::customTagsState(ctx, *m_doc); }
    bool setCustomTags(fz_context* ctx, const CustomTagEntry* root) override
    {
        return ofd::writeCustomTags(ctx, *m_doc, root);
    }
    bool hasBookmarks() const override { return true; }
    std::vector<BookmarkEntry> bookmarks(fz_context* ctx) override { return ofd::readBookmarks(ctx, *m_doc); }
    void setBookmarks(fz_context* ctx, const std::vector<BookmarkEntry>& entries) override
    {
        ofd::writeBookmarks(ctx, *m_doc, entries);
    }

    int fileVersion(fz_context*) override { return 0; }

    std::string info(fz_context* ctx, InfoField field) override
    {
        // The producer is kept by the document and not in DocInfo, so it has to be taken out
        // before the general reader.
        if (field == InfoField::Producer)
            return m_doc->producer(ctx);
        return ofd::readInfo(m_doc->docInfo(false), field);
    }

    void setInfo(fz_context* ctx, InfoField field, const std::string& value) override
    {
        if (field == InfoField::Producer) {
            m_doc->setProducer(ctx, value); // DocInfo has no producer
            return;
        }
        // The document's ID cannot be changed this way: the call returns without an error and
        // marks nothing.
        if (field == InfoField::DocID)
            return;
        ofd::writeInfo(m_doc->docInfo(true), field, value);
        // DocInfo lies in OFD.xml, so that part is marked here, unlike the settings further down,
        // which lie in Document.xml.
        m_doc->markOfdXmlModified();
    }

    int customDataCount(fz_context*) override { return ofd::customDataCount(m_doc->docInfo(false)); }

    std::string customDataName(fz_context*, int index) override
    {
        return ofd::customDataName(m_doc->docInfo(false), index);
    }

    std::string customDataValue(fz_context*, int index) override
    {
        return ofd::customDataValue(m_doc->docInfo(false), index);
    }

    void setCustomData(fz_context*, int index, const std::string& value, const std::string& name) override
    {
        ofd::setCustomData(m_doc->docInfo(true), index, value, name);
        m_doc->markOfdXmlModified();
    }

    void removeCustomData(fz_context*, int index) override
    {
        ofd::removeCustomData(m_doc->docInfo(false), index);
        m_doc->markOfdXmlModified();
    }

    void addImages(fz_context* ctx, uint64_t id, const std::vector<PlacedImage>& images) override
    {
        ofd::addImages(ctx, *m_doc, pageIndex(ctx, id), images);
    }

    // The package is written entry by entry into the file. Names the stored bytes alone would not
    // give are written in the reading the package found the part under, flagged UTF-8; under a new
    // name, names another tool stored without the UTF-8 flag are written in the reading they are
    // found in, flagged, so that every reader reads them alike.
    bool streamsDocument() const override { return true; }
    void writeDocumentTo(fz_context* ctx, fz_output* out, bool underNewName) override
    {
        m_doc->write(ctx, out, underNewName);
    }
    std::string ambiguousPart(fz_context*) override
    {
        return m_doc->package() ? m_doc->package()->ambiguousRead() : std::string();
    }

    int pageMode(fz_context*) override { return ofd::pageMode(document()); }
    void setPageMode(fz_context*, int mode) override
    {
        ofd::setPageMode(document(), mode);
        // The helper is handed only a node and cannot mark the part itself, so each setter of this
        // kind does it after the edit.
        m_doc->markDocumentXmlModified();
    }
    int pageLayout(fz_context*) override { return ofd::pageLayout(document()); }
    void setPageLayout(fz_context*, int layout) override
    {
        ofd::setPageLayout(document(), layout);
        m_doc->markDocumentXmlModified();
    }

    bool isPermitted(fz_context*, int kind) override { return ofd::isPermitted(document(), kind); }
    std::shared_ptr<ofd::Crypt> encryption(fz_context*, bool create) override
    {
        ofd::Package* package = m_doc->package();
        if (!package)
            return nullptr;
        // A Crypt is made only when asked for and none is there. It is then kept by the package,
        // so later calls give the same object, and asking with create false leaves the package as
        // it is.
        if (!package->crypt() && create)
            package->setCrypt(ofd::Crypt::create());
        return package->crypt();
    }
    void setPermitted(fz_context*, int kind, bool permitted) override
    {
        // The helper reports whether it changed something, so a call without effect does not mark
        // the document. The two validity dates work alike.
        if (ofd::setPermitted(document(), kind, permitted))
            m_doc->markDocumentXmlModified();
    }
    std::string validFrom(fz_context*) override { return ofd::validDate(document(), true); }
    std::string validTo(fz_context*) override { return ofd::validDate(document(), false); }
    void setValidFrom(fz_context*, const std::string& date) override
    {
        if (ofd::setValidDate(document(), true, date))
            m_doc->markDocumentXmlModified();
    }
    void setValidTo(fz_context*, const std::string& date) override
    {
        if (ofd::setValidDate(document(), false, date))
            m_doc->markDocumentXmlModified();
    }

    std::vector<ActionEntry> openActions(fz_context* ctx) override { return ofd::openActions(ctx, *m_doc); }
    void setOpenActions(fz_context* ctx, const std::vector<ActionEntry>& entries) override
    {
        ofd::setOpenActions(ctx, *m_doc, entries);
    }
    std::vector<ActionEntry> pageActions(fz_context* ctx, uint64_t id) override
    {
        return ofd::pageOpenActions(ctx, *m_doc, pageIndex(ctx, id));
    }

    std::vector<std::string> docBodyNames(fz_context*) override
    {
        std::vector<std::string> names;
        std::unordered_set<std::string> taken;
        // Next suffix to try per name, so that many bodies of one name take linear time.
        std::unordered_map<std::string, int> next;
        // Names come in the order of the bodies, so a name's position is the index the other body
        // methods take.
        for (const pugi::xml_node& body : m_doc->bodyNodes()) {
            const std::string root = ofd::Document::bodyRoot(body);
            std::string name = ofd::Package::folderOf(root);
            if (!name.empty() && name.back() == '/')
                name.pop_back();
            // A root that lies in no folder has no folder name to give, so its own path serves as
            // the name.
            if (name.empty())
                name = root;
            std::string unique = name;
            if (taken.count(unique)) {
                // Three bodies in Doc_0 become Doc_0, Doc_0_2 and Doc_0_3. n refers to the count
                // in the map, so the next body of that name goes on where this one stopped. The
                // inner loop also steps over a name that another body already has, such as a
                // folder really called Doc_0_2.
                int& n = next.emplace(name, 2).first->second;
                do
                    unique = name + "_" + std::to_string(n++);
                while (taken.count(unique));
            }
            taken.insert(unique);
            names.push_back(std::move(unique));
        }
        return names;
    }

    std::unique_ptr<DocumentBackend> openDocBody(fz_context* ctx, int index, int* code) override;
    int docBodyIndex(fz_context*) override { return m_doc->bodyIndex(); }
    int64_t docBodyRoot(fz_context*, int index) override
    {
        const pugi::xml_node body = bodyAt(index);
        // The row is the number under which the package lists the part, the same numbering
        // packageRows() goes through; -1 says there is no such body.
        return body ? m_doc->partKey(ofd::Document::bodyRoot(body)).row() : -1;
    }
    void keepWritten(fz_context* ctx) override { m_doc->keepWritten(ctx); }

    std::vector<VersionEntry> docBodyVersions(fz_context* ctx, int index) override
    {
        const pugi::xml_node body = bodyAt(index);
        return body ? ofd::bodyVersions(ctx, *m_doc->package(), body) : std::vector<VersionEntry>();
    }
    bool setCurrentVersion(fz_context*, int index, const std::string& key) override
    {
        const pugi::xml_node body = bodyAt(index);
        return body && ofd::setCurrentVersion(*m_doc->share(), body, key);
    }
    std::unique_ptr<DocumentBackend> openVersion(fz_context* ctx, int index, const std::string& key, int* code) override;
    std::vector<int> importDocBodies(fz_context* ctx, const std::shared_ptr<ByteSource>& bytes, std::string* why) override
    {
        std::vector<int> positions;
        if (!m_doc->package())
            return positions;
        const std::vector<pugi::xml_node> added = ofd::importBodies(ctx, *m_doc->share(), bytes, why);
        // Read again after the import, because positions count in the new list. Matching by node
        // gives them in rising order, whatever the order in which the bodies were added.
        const std::vector<pugi::xml_node> bodies = m_doc->bodyNodes();
        for (size_t i = 0; i < bodies.size(); ++i)
            for (const pugi::xml_node& body : added)
                if (bodies[i] == body)
                    positions.push_back(int(i));
        return positions;
    }
    bool removeDocBody(fz_context* ctx, int index) override
    {
        const pugi::xml_node body = bodyAt(index);
        // An index out of range gives a null node, which ends the expression before the document
        // is touched.
        return body && ofd::removeBody(ctx, *m_doc, body);
    }

    bool packageRows(fz_context*, std::vector<PackageRowUse>* out) override
    {
        ofd::Package* package = m_doc->package();
        if (!package)
            return false;
        const std::vector<unsigned> uses = package->trace()->uses();
        const std::vector<uint64_t> reads = package->trace()->reads();
        // One element is appended for each row, in row order, and none is left out, so a caller
        // starting with an empty vector can use the position as the row number. A folder therefore
        // stays in the list, with an empty name.
        for (long at = 0; at < long(package->rowCount()); ++at) {
            const ofd::Package::Row row = package->row(at);
            PackageRowUse use;
            use.stored = row.stored;
            if (!row.folder)
                use.name = row.part.name();
            // The trace may be shorter than the list of rows; a row beyond its end counts as zero.
            use.uses = size_t(at) < uses.size() ? uses[size_t(at)] : 0;
            use.reads = size_t(at) < reads.size() ? reads[size_t(at)] : 0;
            out->push_back(std::move(use));
        }
        return true;
    }

    bool parsedMarkup(fz_context*, ParsedMarkup* out) override
    {
        // Figures of the package's XML meter, so they cover the package and not this body alone.
        const ofd::Package* package = m_doc->package();
        if (!package)
            return false;
        out->held = package->xmlMeter().held();
        out->peak = package->xmlMeter().peak();
        out->parsed = package->xmlMeter().parsed();
        return true;
    }

    bool hasSignatures(fz_context* ctx) override
    {
        // The path stands in the body's entry in OFD.xml and is therefore resolved against that
        // file, not against Document.xml.
        const std::string list = ofd::Package::resolve("OFD.xml", ofd::childText(m_doc->docBody(), "Signatures"));
        pugi::xml_document scratch;
        // Reads the list directly, so that this question does not build the signature model.
        // scratch is declared out here because xml may point into it and is still used in the
        // return.
        const pugi::xml_document* xml = list.empty() || !m_doc->package() ? nullptr : m_doc->readPart(ctx, list, &scratch);
        // One Signature element is enough. The answer says that the list names a signature, not
        // that it could be read or verified.
        return xml && bool(ofd::child(xml->document_element(), "Signature"));
    }

private:
    pugi::xml_node document() { return m_doc->documentXml().document_element(); }
    pugi::xml_node bodyAt(int index) const
    {
        // Fetched anew on each call, so an index refers to the bodies as they stand now, after any
        // import or removal. Out of range gives a null node, which tests as false.
        const std::vector<pugi::xml_node> bodies = m_doc->bodyNodes();
        return index >= 0 && size_t(index) < bodies.size() ? bodies[size_t(index)] : pugi::xml_node();
    }

    ofd::OutlineEditor& outlineEditor()
    {
        // Made on first use and then kept, so that the item ids it hands out stay good from one
        // call to the next.
        if (!m_outline)
            m_outline = std::make_unique<ofd::OutlineEditor>(*m_doc);
        return *m_outline;
    }

    ofd::AttachmentList& attachmentList()
    {
        // The list numbers its items itself, so one object has to serve all calls; a second one
        // would count again from 1 and its ids could name other attachments.
        if (!m_attachments)
            m_attachments = std::make_unique<ofd::AttachmentList>(*m_doc);
        return *m_attachments;
    }

    // Declared before the helpers, which hold references to this document: members are destroyed
    // in reverse order, so the document goes last. Moving it below them would leave them with a
    // dangling reference while they are destroyed.
    std::unique_ptr<ofd::Document> m_doc;
    std::unique_ptr<ofd::AttachmentList> m_attachments;
    std::unique_ptr<ofd::OfdAnnotStore> m_annots;
    std::unique_ptr<ofd::OfdSignatures> m_signatures;
    std::unique_ptr<ofd::OutlineEditor> m_outline;
};

std::unique_ptr<DocumentBackend> OfdBackend::openDocBody(fz_context* ctx, int index, int* code)
{
    // The body is opened on what this document shares, without reading the source anew. openBody
    // sets the code when it fails.
    std::unique_ptr<ofd::Document> body = ofd::Document::openBody(ctx, m_doc->share(), index, code);
    if (!body)
        return nullptr;
    // The new backend starts without helpers and makes its own, so attachment ids of one body mean
    // nothing in another.
    return std::make_unique<OfdBackend>(std::move(body));
}

std::unique_ptr<DocumentBackend> OfdBackend::openVersion(fz_context* ctx, int index, const std::string& key, int* code)
{
    *code = OpenCodeFormat;
    // The code set above covers an unknown index and an unknown key alike, since both leave root
    // empty and return before openRoot could set one.
    const pugi::xml_node body = bodyAt(index);
    const std::string root = body ? ofd::versionRoot(ctx, *m_doc->package(), body, key) : std::string();
    if (root.empty())
        return nullptr;
    // The index is passed along with the root, so the version still belongs to the body it was
    // taken from.
    std::unique_ptr<ofd::Document> version = ofd::Document::openRoot(ctx, m_doc->share(), index, root, code);
    if (!version)
        return nullptr;
    return std::make_unique<OfdBackend>(std::move(version));
}

} // namespace

std::unique_ptr<DocumentBackend> openOfdBackend(fz_context* ctx, const std::shared_ptr<ByteSource>& source,
                                                const char* /*password*/, int /*passwordLength*/, int* code)
{
    *code = OpenCodeFailed;
    // The code starts as a general failure, so a caller finds one even when open() returns null
    // without naming a reason. The password is not used here.
    std::unique_ptr<ofd::Document> doc = ofd::Document::open(ctx, source, code);
    if (!doc)
        return nullptr;
    return std::make_unique<OfdBackend>(std::move(doc));
}

} // namespace kestrum
