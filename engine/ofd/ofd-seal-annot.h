// The stamps of a body's signatures as page annotations: stamps (subtype 17) whose custom value
// "SignId" is their signature's ID, read only. The page content draws them; their appearance is
// the same seal picture over the same area, and is gone once their signature is removed.
#pragma once

#include "core/annot-store.h"

#include <map>
#include <memory>

namespace kestrum::ofd {

class Document;
struct SealPicture;
struct SealStamp;

// Seal pictures as the stamps' appearances draw them, made once per seal picture however many
// stamps show it: its own file when an annotation record can carry it as it is (JPEG, PNG or an
// OFD package), else a PNG of it. A record thus holds the seal's file without encoding it again.
class SealRecordPictures {
public:
    // Null for null; the picture itself when it cannot be read.
    std::shared_ptr<const SealPicture> of(fz_context* ctx, const std::shared_ptr<const SealPicture>& picture);

private:
    // Keyed by the picture itself, kept alive so that its address is not taken by another.
    std::map<std::shared_ptr<const SealPicture>, std::shared_ptr<const SealPicture>> m_made;
};

class SealAnnot final : public AnnotHandle {
public:
    SealAnnot(Document& doc, int id, const SealStamp& stamp, uint64_t pageId, const fz_rect& rect,
              std::shared_ptr<SealRecordPictures> pictures);
    int id() const override { return m_id; }
    int subtype(fz_context*) override { return SubtypeStamp; }
    uint64_t pageId() const override { return m_pageId; }
    bool listed() const override { return true; }
    AnnotValue get(fz_context* ctx, AnnotField field) override;
    void set(fz_context*, AnnotField, const AnnotValue&) override {}
    std::string custom(fz_context*, const std::string& key) override;
    std::vector<std::pair<std::string, std::string>> customValues(fz_context*) override;
    void setCustom(fz_context*, const std::string&, const std::string&) override {}
    std::vector<ActionEntry> actions(fz_context*) override { return {}; }
    void setActions(fz_context*, const std::vector<ActionEntry>&) override {}
    bool destination(fz_context*, DestinationEntry*) override { return false; }
    bool setDestination(fz_context*, const DestinationEntry&) override { return false; }
    bool hasAppearance(fz_context* ctx) override { return stamp(ctx) != nullptr; }
    fz_rect appearanceBox(fz_context*) override { return m_rect; }
    void runAppearance(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) override;
    void setAppearance(fz_context*, const AppearanceProgram&) override {}
    void fitAppearance(fz_context*, const fz_rect&, float) override;

private:
    // The stamp as the body's signatures hold it now; null once its signature is gone.
    const SealStamp* stamp(fz_context* ctx);

    Document& m_doc;
    int m_id;
    int m_signId;
    unsigned m_ofdPageId;
    fz_rect m_boundary; // millimetres on the page, as the stamp gives them
    fz_rect m_clip;
    uint64_t m_pageId;
    fz_rect m_rect; // page space
    std::shared_ptr<SealRecordPictures> m_pictures; // shared by the seals of the page
};

// The seal annotations of the page at index (serial pageId), in signature order.
std::vector<AnnotHandlePtr> sealAnnots(fz_context* ctx, Document& doc, int index, uint64_t pageId);

} // namespace kestrum::ofd
