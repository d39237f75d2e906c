/*
 * Lists what is drawn on a page and lets images be appended to it. PageObjects::gather asks the
 * document model for the objects first; if the model gives none, it replays the page's content
 * display list into a device that records the bounds of every drawing call, then maps those bounds
 * to page space. The collection, its objects and its iterators keep one another alive by
 * references, and the collection and its objects share one PendingContent. InsertImage only queues
 * an image there; nothing reaches the page until GenerateContent is called on one of the objects.
 */
#include "page-objects.h"

#include "actions.h"
#include "fz-holders.h"
#include "strings.h"
#include "geometry.h"
#include "images.h"
#include "page.h"
#include "messages.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace kestrum {

namespace {

// Upper bound on the objects listed for one page.
constexpr size_t kMaxObjects = size_t(1) << 20;
// Largest matrix entry accepted for a placed image.
constexpr float kMaxPlacement = 1.0e6f;

// One recorded drawing call; gather turns its bounds into page space before a PageObject is made
// from it.
struct Found {
    int type;
    fz_rect bounds; // fitz space
};

// A device that notes every drawing call as an object with its bounds.
struct Collector {
    // Must stay the first member: MuPDF hands the callbacks an fz_device pointer, which note casts
    // back to Collector. MuPDF allocates the struct and runs no C++ constructor, so the members
    // have to be plain data, which is why the vector is held by pointer.
    fz_device super;
    std::vector<Found>* found;
    bool outOfMemory;
};

void note(fz_device* dev, int type, fz_rect bounds)
{
    auto* c = reinterpret_cast<Collector*>(dev);
    // Past the limit of 1,048,576 entries further calls are dropped without an error, so a huge
    // page gives a shortened list. After a failed allocation nothing more is added, because gather
    // discards the result anyway.
    if (c->outOfMemory || c->found->size() >= kMaxObjects)
        return;
    // Nothing may be thrown through MuPDF: a failure is noted and reported after the run.
    try {
        c->found->push_back(Found{type, bounds});
    } catch (...) {
        c->outOfMemory = true;
    }
}

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
              float, fz_color_params)
{
    // A null stroke state asks for the bounds of the filled area only. A path that is filled and
    // then stroked reaches both callbacks and so gives two entries.
    note(dev, nsKestrum::PageObjectPath, fz_bound_path(ctx, path, nullptr, ctm));
}

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace*, const float*, float, fz_color_params)
{
    // Passing the stroke state widens the bounds by the line width, which the fill variant does
    // not count.
    note(dev, nsKestrum::PageObjectPath, fz_bound_path(ctx, path, stroke, ctm));
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*, float,
              fz_color_params)
{
    note(dev, nsKestrum::PageObjectText, fz_bound_text(ctx, text, nullptr, ctm));
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace*, const float*, float, fz_color_params)
{
    note(dev, nsKestrum::PageObjectText, fz_bound_text(ctx, text, stroke, ctm));
}

// Text that is placed but not painted, such as an invisible text layer over a scan, arrives here;
// it is listed like visible text.
void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    note(dev, nsKestrum::PageObjectText, fz_bound_text(ctx, text, nullptr, ctm));
}

void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float, fz_color_params)
{
    note(dev, nsKestrum::PageObjectShading, fz_bound_shade(ctx, shade, ctm));
}

void fillImage(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params)
{
    // An image covers the unit square under its matrix. With ctm (200, 0, 0, 100, 50, 60) the
    // bounds run from (50, 60) to (250, 160).
    note(dev, nsKestrum::PageObjectImage, fz_transform_rect(fz_unit_rect, ctm));
}

void fillImageMask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                   fz_color_params)
{
    // A mask painted with a colour is reported as an image too; callers cannot tell the two apart
    // by type.
    note(dev, nsKestrum::PageObjectImage, fz_transform_rect(fz_unit_rect, ctm));
}

// Runs the list into a collector; MuPDF calls only.
void collect(fz_context* ctx, fz_display_list* list, std::vector<Found>* found, int* outOfMemory)
{
    Collector* dev = fz_new_derived_device(ctx, Collector);
    dev->found = found;
    dev->outOfMemory = false;
    // Only painting calls are hooked. Callbacks left null are skipped by MuPDF, so clips and
    // groups give no entries, and the bounds noted are those of the whole object, not of the part
    // a clip lets through.
    dev->super.fill_path = fillPath;
    dev->super.stroke_path = strokePath;
    dev->super.fill_text = fillText;
    dev->super.stroke_text = strokeText;
    dev->super.ignore_text = ignoreText;
    dev->super.fill_shade = fillShade;
    dev->super.fill_image = fillImage;
    dev->super.fill_image_mask = fillImageMask;
    fz_try(ctx)
    {
        // The identity matrix keeps the bounds in the space the list was recorded in, and the
        // infinite rectangle keeps the replay from culling objects outside some area.
        fz_run_display_list(ctx, list, &dev->super, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, &dev->super);
        *outOfMemory = dev->outOfMemory;
    }
    // The device is dropped on both paths, so the memory flag has to be copied out before this
    // point. After an error the rethrow reports the failure and the flag keeps the caller's
    // initial value.
    fz_always(ctx) fz_drop_device(ctx, &dev->super);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Accepts a matrix only if all six entries are finite and within the limit and it does not flatten
// the image. The entries are checked first, so the products below stay within 1e12 and cannot
// overflow a float. For example, (2, 4, 1, 2) has determinant 2*2 - 4*1 = 0 and is refused, as the
// image would collapse to a line.
bool usablePlacement(const nsKestrum::PdfMatrix& m)
{
    for (float v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxPlacement)
            return false;
    }
    return m.a * m.d - m.b * m.c != 0;
}

// Walks a collection by index; holds a reference on it, so it stays usable after inserts.
class PageObjectIterator final : public nsKestrum::CPdfUnknown<nsKestrum::IPDFPageObjectIterator> {
public:
    PageObjectIterator(PageObjects* owner, int index, bool started) : m_owner(owner, true), m_index(index), m_started(started)
    {
    }

    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }

    // The count is read anew on each move, so objects inserted meanwhile are reached. With two
    // objects, an iterator from Begin goes to 0, then 1, then 2 with a false result, and stays at
    // 2, which is the end position.
    bool MoveNext() override
    {
        const int n = m_owner->count();
        if (!m_started) {
            m_started = true;
            m_index = 0;
            return m_index < n;
        }
        if (m_index >= n)
            return false;
        ++m_index;
        return m_index < n;
    }

    bool MovePrevious() override
    {
        if (!m_started)
            return false;
        // Stepping back from the first object returns to the state Begin gives: not started and
        // parked at the count, so the next MoveNext starts again at 0.
        if (m_index <= 0) {
            m_started = false;
            m_index = m_owner->count();
            return false;
        }
        --m_index;
        return true;
    }

    // The caller gets its own reference, or null when the position is outside the collection, as
    // at the end.
    nsKestrum::IPDFPageObject* Current() override { return m_owner->objectAt(m_index); }

    bool Equals(nsKestrum::IPDFPageObjectIterator* other) override
    {
        auto* o = dynamic_cast<PageObjectIterator*>(other);
        return o && o->m_owner == m_owner && o->m_index == m_index;
    }

    // Takes over another iterator's position only within the same collection; otherwise this
    // iterator is left as it was.
    bool Assign(nsKestrum::IPDFPageObjectIterator* other) override
    {
        auto* o = dynamic_cast<PageObjectIterator*>(other);
        if (!o || o->m_owner != m_owner)
            return false;
        m_index = o->m_index;
        m_started = o->m_started;
        return true;
    }

    // The copy moves independently and holds its own reference on the collection; null when memory
    // runs out.
    nsKestrum::IPDFPageObjectIterator* Clone() override
    {
        return new (std::nothrow) PageObjectIterator(m_owner.get(), m_index, m_started);
    }

    const PageObjects* owner() const { return m_owner.get(); }
    int index() const { return m_index; }

private:
    nsKestrum::PdfAutoPtr<PageObjects> m_owner;
    int m_index;
    bool m_started;
};

// An integer (the object's identifier) or an action list.
class ObjectValue final : public EngineObject<nsKestrum::IPDFObjectValue> {
public:
    explicit ObjectValue(int value) : m_type(nsKestrum::ObjectValueInteger), m_integer(value) {}
    ObjectValue(DocCorePtr core, std::vector<ActionEntry> actions)
        : m_type(nsKestrum::ObjectValueActions), m_core(std::move(core)), m_actions(std::move(actions))
    {
    }

    int GetType() override { return m_type; }
    // An action list answers -1 here, a value no stored identifier has, since GetValue wraps only
    // identifiers from 0 up.
    int GetInteger() override { return m_type == nsKestrum::ObjectValueInteger ? m_integer : -1; }
    nsKestrum::IPDFActionList* GetActions() override
    {
        if (m_type != nsKestrum::ObjectValueActions)
            return nullptr;
        try {
            // A new list is built from the stored entries on every call.
            return newActionList(m_core, m_actions);
        } catch (...) {
            reportCaught("usablePlacement");
            return nullptr;
        }
    }

private:
    int m_type;
    int m_integer = -1;
    DocCorePtr m_core;
    std::vector<ActionEntry> m_actions;
};

// Answers for the two keys below; an unknown key, or one the object has no data for, gives null.
class ObjectData final : public EngineObject<nsKestrum::IPDFObjectData> {
public:
    ObjectData(DocCorePtr core, int64_t id, std::vector<ActionEntry> actions)
        : m_core(std::move(core)), m_id(id), m_actions(std::move(actions))
    {
    }

    nsKestrum::IPDFObjectValue* GetValue(nsKestrum::IPDFByteString* key) override
    {
        const std::string name = readBytes(key);
        try {
            // A negative identifier means there is none. One above INT_MAX, such as 3000000000,
            // also gives null, because the value interface carries an int and a narrowed number
            // would name another object.
            if (name == "OFDCustom" && m_id >= 0 && m_id <= INT_MAX)
                return new ObjectValue(int(m_id));
            if (name == "OFDAction" && !m_actions.empty())
                return new ObjectValue(m_core, m_actions);
        } catch (...) {
            reportCaught("usablePlacement");
        }
        return nullptr;
    }

private:
    DocCorePtr m_core;
    int64_t m_id;
    std::vector<ActionEntry> m_actions;
};

} // namespace

nsKestrum::IPDFPageObjects* Page::GetPageObjects()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    fz_context* ctx = m_core->context();
    if (!ctx || !m_core->isOpen())
        return nullptr;
    try {
        // A negative index means the page is no longer in the document, though this Page object
        // may still be held.
        if (m_core->backend->pageIndex(ctx, m_id) < 0)
            return nullptr;
        return PageObjects::gather(ctx, m_core, this);
    } catch (...) {
        reportCaught("Page::GetPageObjects");
        return nullptr;
    }
}

PendingContent::PendingContent(DocCorePtr core, Page* page) : m_core(std::move(core)), m_page(page, true) {}

PendingContent::~PendingContent()
{
    // Images still queued when the last holder goes away are released without being written.
    if (fz_context* ctx = m_core->context())
        dropPending(ctx);
}

void PendingContent::dropPending(fz_context* ctx)
{
    for (PlacedImage& placed : m_pending)
        fz_drop_image(ctx, placed.image);
    m_pending.clear();
}

// The reference on image belongs to this call even when it fails: if the queue cannot grow, the
// image is dropped before the exception goes on, so callers must not drop it themselves.
void PendingContent::add(fz_image* image, fz_matrix m)
{
    try {
        m_pending.push_back(PlacedImage{image, m});
    } catch (...) {
        fz_drop_image(m_core->context(), image);
        throw;
    }
}

// Writes the whole queue in one go. Without a context the queue is kept; in every other case it is
// emptied, also after a failed write or on a closed document, so the same images are not tried
// twice.
bool PendingContent::generate()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (m_pending.empty())
        return true;
    fz_context* ctx = m_core->context();
    if (!ctx)
        return false;
    bool written = false;
    if (m_core->isOpen() && m_core->backend->pageIndex(ctx, m_page->id()) >= 0) {
        try {
            m_core->backend->addImages(ctx, m_page->id(), m_pending);
            written = true;
        } catch (...) {
            reportCaught("PendingContent::generate");
            written = false;
        }
        // The content changed (also when a write failed half-way): record it anew.
        m_page->lists().clear(ctx);
    }
    dropPending(ctx);
    return written;
}

nsKestrum::PdfRectF PageObject::GetBounds()
{
    return toPdfRect(m_bounds);
}

bool PageObject::GenerateContent()
{
    // Writes every image queued through the same collection, not just this object.
    return m_pending->generate();
}

PageObject::PageObject(std::shared_ptr<PendingContent> pending, ContentObjectEntry entry)
    : m_pending(std::move(pending)), m_type(entry.type), m_bounds(entry.bounds), m_id(entry.id),
      m_actions(std::move(entry.actions)), m_text(std::move(entry.text))
{
}

// Text is present only on objects listed by the model; those gathered from the display list have
// none and give null, as does an empty text.
nsKestrum::IPDFWideString* PageObject::GetText()
{
    try {
        return m_text.empty() ? nullptr : newWideString(m_text);
    } catch (...) {
        reportCaught("PageObject::GetText");
        return nullptr;
    }
}

nsKestrum::IPDFObjectData* PageObject::GetCustomData()
{
    if (m_id < 0 && m_actions.empty())
        return nullptr;
    try {
        return new ObjectData(m_pending->core(), m_id, m_actions);
    } catch (...) {
        reportCaught("PageObject::GetCustomData");
        return nullptr;
    }
}

PageObjects* PageObjects::gather(fz_context* ctx, DocCorePtr core, Page* page)
{
    const uint64_t id = page->id();
    const BudgetScope scope(core->budget);
    auto pending = std::make_shared<PendingContent>(core, page);
    std::vector<ContentObjectEntry> listed;
    // When the model can list the objects itself, its entries carry identifiers, actions and text,
    // which a replay of drawing calls cannot recover.
    if (core->backend->contentObjects(ctx, id, &listed)) {
        nsKestrum::PdfAutoPtr<PageObjects> objects(new PageObjects(pending));
        objects->m_objects.reserve(listed.size());
        for (ContentObjectEntry& entry : listed)
            objects->m_objects.emplace_back(new PageObject(pending, std::move(entry)));
        return objects.detach();
    }
    // The replay reports fitz space while PageObject bounds are in page space, so the page matrix
    // is inverted once and applied to each entry.
    const fz_matrix toPage = fz_invert_matrix(core->backend->pageCtm(ctx, id));
    std::vector<Found> found;
    // The list comes with a reference for this caller, which the holder releases also when the
    // replay throws.
    LocalList held(ctx, page->lists().acquire(ctx, *core, id, ListContent));
    if (fz_display_list* list = held.get()) {
        int outOfMemory = 0;
        // collect rethrows MuPDF errors, so it must run inside fzCall.
        fzCall(ctx, [&] { collect(ctx, list, &found, &outOfMemory); });
        held.reset();
        if (outOfMemory)
            throw std::bad_alloc();
    }
    nsKestrum::PdfAutoPtr<PageObjects> objects(new PageObjects(pending));
    objects->m_objects.reserve(found.size());
    for (const Found& f : found)
        objects->m_objects.emplace_back(new PageObject(pending, f.type, fz_transform_rect(f.bounds, toPage)));
    return objects.detach();
}

int PageObjects::count()
{
    std::lock_guard<std::recursive_mutex> lock(m_pending->core()->mutex);
    return int(m_objects.size());
}

nsKestrum::IPDFPageObject* PageObjects::objectAt(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_pending->core()->mutex);
    if (index < 0 || index >= int(m_objects.size()))
        return nullptr;
    return addRefed(m_objects[size_t(index)].get());
}

bool PageObjects::IsEmpty()
{
    return count() == 0;
}

int PageObjects::GetCount()
{
    return count();
}

// Starts before the first object: the index is parked at the count, and the first MoveNext sets it
// to 0.
nsKestrum::IPDFPageObjectIterator* PageObjects::Begin()
{
    return new (std::nothrow) PageObjectIterator(this, count(), false);
}

// Stands past the last object: MovePrevious reaches the last one, and InsertImage accepts this
// position.
nsKestrum::IPDFPageObjectIterator* PageObjects::End()
{
    return new (std::nothrow) PageObjectIterator(this, count(), true);
}

nsKestrum::IPDFPageObjectIterator* PageObjects::InsertImage(nsKestrum::IPDFPageObjectIterator* position,
                                                            nsKestrum::PdfMatrix m, nsKestrum::IPDFImage* image)
{
    // Takes over the caller's reference on the image, so it is released on every return, refusals
    // included.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage> adopted(image);
    auto* at = dynamic_cast<PageObjectIterator*>(position);
    auto* own = dynamic_cast<Image*>(image);
    const DocCorePtr& core = m_pending->core();
    if (!at || at->owner() != this || !own || own->factory() != core->factory || !usablePlacement(m))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(core->mutex);
    fz_context* ctx = core->context();
    // Images can only be appended. With three objects the position must be 3; after the insert an
    // older end iterator still says 3 while the count is 4, so it is refused and a new End is
    // needed.
    if (!ctx || !core->isOpen() || at->index() != int(m_objects.size()))
        return nullptr;
    try {
        if (core->backend->pageIndex(ctx, m_pending->page()->id()) < 0)
            return nullptr;
        const fz_matrix placement = fromPdfMatrix(m);
        nsKestrum::PdfAutoPtr<PageObject> object(
            new PageObject(m_pending, nsKestrum::PageObjectImage, fz_transform_rect(fz_unit_rect, placement)));
        // The object is listed first and removed again if queuing throws, so the collection never
        // shows an image that is not in the queue.
        m_objects.push_back(object);
        try {
            m_pending->add(own->keep(ctx), placement);
        } catch (...) {
            m_objects.pop_back();
            throw;
        }
        // The returned iterator stands on the new object; one MoveNext takes it to the end, ready
        // for another insert.
        return new PageObjectIterator(this, int(m_objects.size()) - 1, true);
    } catch (...) {
        reportCaught("PageObjects::InsertImage");
        return nullptr;
    }
}

} // namespace kestrum
