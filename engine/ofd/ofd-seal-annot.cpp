#include "ofd/ofd-seal-annot.h"

#include "ofd/ofd-document.h"
#include "ofd/ofd-seals.h"

#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Identifiers above those the annotation files use.
constexpr int kFirstSealAnnotId = 0x40000000;

} // namespace

SealAnnot::SealAnnot(Document& doc, int id, const SealStamp& stamp, uint64_t pageId, const fz_rect& rect)
    : m_doc(doc), m_id(id), m_signId(stamp.signId), m_ofdPageId(stamp.pageId), m_boundary(stamp.boundary),
      m_clip(stamp.clip), m_pageId(pageId), m_rect(rect)
{
}

const SealStamp* SealAnnot::stamp(fz_context* ctx)
{
    auto same = [](const fz_rect& a, const fz_rect& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    };
    for (const SealStamp& s : m_doc.sealStamps(ctx))
        if (s.signId == m_signId && s.pageId == m_ofdPageId && same(s.boundary, m_boundary) && same(s.clip, m_clip))
            return &s;
    return nullptr;
}

void SealAnnot::runAppearance(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie)
{
    const SealStamp* seal = stamp(ctx);
    const int index = m_doc.indexOfSerial(m_pageId);
    if (!seal || index < 0)
        return;
    const fz_matrix toPage = ofdToPageSpace(m_doc.pageBoxes(ctx, index).physical);
    drawSealStamp(ctx, *seal, dev, fz_concat(toPage, ctm), cookie);
}

AnnotValue SealAnnot::get(fz_context*, AnnotField field)
{
    if (field == AnnotField::Rect)
        return AnnotValue::ofNumbers({m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1});
    return AnnotValue::none();
}

std::string SealAnnot::custom(fz_context*, const std::string& key)
{
    return key == "SignId" ? std::to_string(m_signId) : std::string();
}

std::vector<std::pair<std::string, std::string>> SealAnnot::customValues(fz_context*)
{
    return {{"SignId", std::to_string(m_signId)}};
}

void SealAnnot::fitAppearance(fz_context*, const fz_rect&, float)
{
    throw std::runtime_error("a seal has no appearance of its own");
}

std::vector<AnnotHandlePtr> sealAnnots(fz_context* ctx, Document& doc, int index, uint64_t pageId)
{
    std::vector<AnnotHandlePtr> out;
    const unsigned ofdId = doc.page(index).ofdId;
    const fz_matrix toPage = ofdToPageSpace(doc.pageBoxes(ctx, index).physical);
    int n = 0;
    for (const SealStamp& stamp : doc.sealStamps(ctx)) {
        ++n;
        if (stamp.pageId != ofdId)
            continue;
        out.push_back(
            std::make_shared<SealAnnot>(doc, kFirstSealAnnotId + n, stamp, pageId, fz_transform_rect(stamp.clip, toPage)));
    }
    return out;
}

} // namespace kestrum::ofd
