#include "ofd/ofd-seal-annot.h"

#include "ofd/ofd-document.h"

#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Identifiers above those the annotation files use.
constexpr int kFirstSealAnnotId = 0x40000000;

} // namespace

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
        out.push_back(std::make_shared<SealAnnot>(kFirstSealAnnotId + n, stamp.signId, pageId,
                                                  fz_transform_rect(stamp.clip, toPage)));
    }
    return out;
}

} // namespace kestrum::ofd
