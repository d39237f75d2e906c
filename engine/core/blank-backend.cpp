// The model of a new document: pages with boxes and document information, in no format yet.
#include "convert.h"
#include "fz-holders.h"

#include "dates.h"
#include "geometry.h"

#include <map>
#include <vector>

namespace kestrum {

namespace {

// Keeps the page count well within the int that pageCount returns.
constexpr size_t kMaxPages = 1u << 20;
const fz_rect kA4 = {0, 0, 595, 842};

// Pages are kept in document order: an index is a page's present place, an id stays with the page.
// All state is in ordinary members, so release has nothing to free.
class Blank final : public DocumentBackend {
public:
    DocFormat format() const override { return m_format; }
    void release(fz_context*) override {}
    // The first known format wins: once one is set, later calls change nothing.
    void fix(DocFormat format)
    {
        if (m_format == DocFormat::Unknown)
            m_format = format;
    }

    int pageCount(fz_context*) override { return int(m_pages.size()); }
    uint64_t pageId(fz_context*, int index) override
    {
        // 0 stands for no page, which is why ids are handed out from 1.
        return index >= 0 && size_t(index) < m_pages.size() ? m_pages[size_t(index)].id : 0;
    }
    int pageIndex(fz_context*, uint64_t id) override
    {
        // A linear search, run by each call that takes a page id, so looping over all pages by id
        // costs quadratic time.
        for (size_t i = 0; i < m_pages.size(); ++i)
            if (m_pages[i].id == id)
                return int(i);
        return -1;
    }
    bool pageGeometry(fz_context* ctx, uint64_t id, PageGeometry* out) override
    {
        const int index = pageIndex(ctx, id);
        if (index < 0)
            return false;
        const BlankPage& page = m_pages[size_t(index)];
        out->mediaBox = page.media;
        // The stored crop box is empty until setPageBox sets one, so it goes through
        // visibleCropBox together with the media box instead of being returned as it is.
        out->cropBox = visibleCropBox(page.media, page.crop);
        out->rotation = 0;
        return true;
    }
    fz_matrix pageCtm(fz_context* ctx, uint64_t id) override
    {
        PageGeometry g;
        // An unknown id gives the identity matrix, not an error.
        return pageGeometry(ctx, id, &g) ? pageTransform(g.cropBox, 0) : fz_identity;
    }
    // The pages have no content, so nothing is sent to the device.
    void runPage(fz_context*, uint64_t, fz_device*, fz_matrix, int, fz_cookie*) override {}

    int fileVersion(fz_context*) override { return 0; }
    std::string info(fz_context*, InfoField field) override
    {
        auto found = m_info.find(field);
        if (found == m_info.end())
            return std::string();
        // Dates are stored as they were given and normalized on each read.
        if (field == InfoField::CreationDate || field == InfoField::ModDate)
            return normalizePdfDate(found->second);
        return found->second;
    }
    void setInfo(fz_context*, InfoField field, const std::string& value) override
    {
        // The document id cannot be set here, so info returns an empty string for it.
        if (field == InfoField::DocID)
            return;
        // An empty value removes the entry; info gives an empty string for a missing field either
        // way.
        if (value.empty())
            m_info.erase(field);
        else
            m_info[field] = value;
    }
    int customDataCount(fz_context*) override { return int(m_custom.size()); }
    std::string customDataName(fz_context*, int index) override
    {
        return index >= 0 && size_t(index) < m_custom.size() ? m_custom[size_t(index)].first : std::string();
    }
    std::string customDataValue(fz_context*, int index) override
    {
        return index >= 0 && size_t(index) < m_custom.size() ? m_custom[size_t(index)].second : std::string();
    }
    void setCustomData(fz_context*, int index, const std::string& value, const std::string& name) override
    {
        // An index equal to the count appends and a larger one is ignored, so the list has no
        // gaps: with two entries, index 2 adds a third and index 3 does nothing.
        if (name.empty() || index < 0 || size_t(index) > m_custom.size())
            return;
        if (size_t(index) == m_custom.size())
            m_custom.emplace_back(name, value);
        else
            m_custom[size_t(index)] = {name, value};
    }
    void removeCustomData(fz_context*, int index) override
    {
        // Later entries move down by one, so a caller removing several should go from the highest
        // index down.
        if (index >= 0 && size_t(index) < m_custom.size())
            m_custom.erase(m_custom.begin() + index);
    }

    int pageMode(fz_context*) override { return m_mode; }
    // A mode out of range becomes 1, the value a new document starts with; setPageLayout does the
    // same.
    void setPageMode(fz_context*, int mode) override { m_mode = mode >= 1 && mode <= 4 ? mode : 1; }
    int pageLayout(fz_context*) override { return m_layout; }
    void setPageLayout(fz_context*, int layout) override { m_layout = layout >= 1 && layout <= 7 ? layout : 1; }

    bool appendPage(fz_context*) override
    {
        if (m_pages.size() >= kMaxPages)
            return false;
        // The id comes from a counter that only goes up, so no two pages share one.
        m_pages.push_back(BlankPage{m_nextId++, kA4, fz_empty_rect});
        return true;
    }
    void setPageBox(fz_context* ctx, uint64_t id, bool crop, const fz_rect& box) override
    {
        const int index = pageIndex(ctx, id);
        if (index < 0)
            return;
        (crop ? m_pages[size_t(index)].crop : m_pages[size_t(index)].media) = box;
    }

    void writeDocument(fz_context* ctx, fz_buffer* out) override
    {
        // The format has to be fixed through fixBlankFormat first, as it selects the writer below.
        if (m_format != DocFormat::Pdf && m_format != DocFormat::Ofd)
            throw std::runtime_error("no format chosen yet");
        LocalOutput output(ctx, fzCall(ctx, [&] { return fz_new_output_with_buffer(ctx, out); }));
        if (m_format == DocFormat::Pdf)
            writePdfFrom(ctx, *this, output.get(), PageProgress());
        else
            writeOfdFrom(ctx, *this, output.get(), PageProgress());
        fz_output* o = output.get();
        // Closing flushes what the output still buffers into out, so it must come after the writer
        // and before the output is dropped.
        fzCall(ctx, [&] { fz_close_output(ctx, o); });
    }

private:
    struct BlankPage {
        uint64_t id;
        fz_rect media;
        fz_rect crop;
    };
    DocFormat m_format = DocFormat::Unknown;
    std::vector<BlankPage> m_pages;
    uint64_t m_nextId = 1;
    std::map<InfoField, std::string> m_info;
    std::vector<std::pair<std::string, std::string>> m_custom;
    int m_mode = 1;
    int m_layout = 1;
};

} // namespace

std::unique_ptr<DocumentBackend> newBlankBackend()
{
    return std::make_unique<Blank>();
}

void fixBlankFormat(DocumentBackend& model, DocFormat format)
{
    // A model of another kind is left unchanged.
    if (auto* blank = dynamic_cast<Blank*>(&model))
        blank->fix(format);
}

} // namespace kestrum
