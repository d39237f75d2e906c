/*
 * Presents the seal stamps of a document body as read-only annotations of the page they lie on.
 * sealAnnots picks the page's stamps from the document's list and builds a SealAnnot for each, and
 * these share one SealRecordPictures so that a picture is converted once. An annotation keeps its
 * stamp's identifying values, not the stamp itself, and looks it up again whenever its appearance
 * is asked for or drawn. Once no stamp matches, it has no appearance and draws nothing.
 */
#include "ofd/ofd-seal-annot.h"

#include "core/fz-call.h"
#include "core/fz-holders.h"
#include "core/images.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-seals.h"

#include <cstring>
#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Identifiers above those the annotation files use.
constexpr int kFirstSealAnnotId = 0x40000000;

bool startsWith(const std::string& data, const char* head, size_t length)
{
    return data.size() >= length && std::memcmp(data.data(), head, length) == 0;
}

// A picture an annotation record takes as it is: a JPEG or PNG file, or a package drawn as
// drawing operations.
bool recordTakesAsItIs(const SealPicture& picture)
{
    // Leading bytes count as well as the type, so PNG, JPEG or zip data passes unconverted even
    // when its type says something else.
    return fz_strcasecmp(picture.type.c_str(), "ofd") == 0 || startsWith(picture.data, "PK", 2)
        || startsWith(picture.data, "\x89PNG\r\n\x1a\n", 8) || startsWith(picture.data, "\xFF\xD8\xFF", 3);
}

// The picture as a PNG (a JPEG when it is one inside); null when it cannot be read. Throws
// FzError on memory failure and abort.
std::shared_ptr<const SealPicture> asPng(fz_context* ctx, const SealPicture& picture)
{
    try {
        LocalBuffer data(ctx, fzCall(ctx, [&] {
            return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(picture.data.data()),
                                                  picture.data.size());
        }));
        LocalImage image(ctx, fzCall(ctx, [&] { return fz_new_image_from_buffer(ctx, data.get()); }));
        fz_image* im = image.get();
        if (!im || im->w <= 0 || im->h <= 0)
            return nullptr;
        bool jpeg = false;
        LocalBuffer file(ctx, encodeImage(ctx, im, &jpeg));
        unsigned char* bytes = nullptr;
        const size_t length = file ? fz_buffer_storage(ctx, file.get(), &bytes) : 0;
        if (!length)
            return nullptr;
        // Copying the whole picture first keeps its width and height; only type and data are
        // replaced.
        auto made = std::make_shared<SealPicture>(picture);
        made->type = jpeg ? "JPG" : "PNG";
        made->data.assign(reinterpret_cast<const char*>(bytes), length);
        return made;
    } catch (const FzError& e) {
        // These two must reach the caller: if swallowed here, a passing memory shortage would be
        // stored by SealRecordPictures::of as an unreadable picture.
        if (e.code() == FZ_ERROR_MEMORY || e.code() == FZ_ERROR_ABORT)
            throw;
        return nullptr;
    }
}

} // namespace

std::shared_ptr<const SealPicture> SealRecordPictures::of(fz_context* ctx,
                                                          const std::shared_ptr<const SealPicture>& picture)
{
    if (!picture)
        return picture;
    const auto found = m_made.find(picture);
    if (found != m_made.end())
        return found->second;
    std::shared_ptr<const SealPicture> made = recordTakesAsItIs(*picture) ? picture : asPng(ctx, *picture);
    // The original takes the place of an unreadable picture and is stored too, so a failed
    // conversion is not tried again for the next stamp.
    if (!made)
        made = picture;
    m_made.emplace(picture, made);
    return made;
}

SealAnnot::SealAnnot(Document& doc, int id, const SealStamp& stamp, uint64_t pageId, const fz_rect& rect,
                     std::shared_ptr<SealRecordPictures> pictures)
    : m_doc(doc), m_id(id), m_signId(stamp.signId), m_ofdPageId(stamp.pageId), m_boundary(stamp.boundary),
      m_clip(stamp.clip), m_pageId(pageId), m_rect(rect), m_pictures(std::move(pictures))
{
}

// Exact float comparison works because the values compared were copied from a stamp of the same
// document. Two equal stamps of one signature both find the first, which shows the same picture.
// The pointer is borrowed from the document's list and must not be kept between calls.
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
    // A copy is changed, because the document's list must keep the seal's own picture.
    SealStamp drawn = *seal;
    drawn.picture = m_pictures->of(ctx, seal->picture);
    // The first matrix applies first: millimetres to page space, then page space to the device.
    drawSealStamp(ctx, drawn, dev, fz_concat(toPage, ctm), cookie);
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

// Throws where the class's setters quietly do nothing, so a caller learns that nothing was
// refitted.
void SealAnnot::fitAppearance(fz_context*, const fz_rect&, float)
{
    throw std::runtime_error("a seal has no appearance of its own");
}

std::vector<AnnotHandlePtr> sealAnnots(fz_context* ctx, Document& doc, int index, uint64_t pageId)
{
    std::vector<AnnotHandlePtr> out;
    const unsigned ofdId = doc.page(index).ofdId;
    const fz_matrix toPage = ofdToPageSpace(doc.pageBoxes(ctx, index).physical);
    const auto pictures = std::make_shared<SealRecordPictures>();
    int n = 0;
    for (const SealStamp& stamp : doc.sealStamps(ctx)) {
        // Counted before the page test, so an id does not depend on the page asked for: the body's
        // third stamp gets 0x40000003 whichever page it lies on.
        ++n;
        if (stamp.pageId != ofdId)
            continue;
        out.push_back(std::make_shared<SealAnnot>(doc, kFirstSealAnnotId + n, stamp, pageId,
                                                  fz_transform_rect(stamp.clip, toPage), pictures));
    }
    return out;
}

} // namespace kestrum::ofd
