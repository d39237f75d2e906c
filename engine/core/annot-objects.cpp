/*
 * Implements the annotation objects handed to callers and the editable annotation list of a page.
 * Annotation objects keep an AnnotAccess and read or write the model through it at each call,
 * without caching values. List operations and iterator moves reach the document's AnnotStore
 * through withStore and step, which hold the document mutex, check that the document is open and
 * turn exceptions into a plain failure result. Listing or removing an annotation must be followed
 * by annotsChanged, which drops the page's kept annotation drawing list. Iterators hold a handle
 * plus an index hint, so they keep their place while the list changes.
 */
#include "annot-objects.h"

#include "actions.h"
#include "annot-ap.h"
#include "annot-record.h"
#include "dates.h"
#include "geometry.h"
#include "page.h"
#include "strings.h"
#include "messages.h"

#include <new>

namespace kestrum {

namespace {

using nsKestrum::IPDFPageAnnot;
using nsKestrum::IPDFPageAnnotIterator;

// Element identifier of annotation list iterators (their position field holds the current
// annotation's handle).
KESTRUM_ELEMENT_GUID(AnnotPositionGUID, 0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x80)

class AnnotMarkup final : public EngineObject<nsKestrum::IPDFAnnotMarkup> {
public:
    explicit AnnotMarkup(AnnotAccess annot) : m_annot(std::move(annot)) {}
    nsKestrum::IPDFWideString* GetAuthor() override { return text(AnnotField::Author); }
    void SetAuthor(nsKestrum::IPDFWideString* v) override { setText(AnnotField::Author, readWideSafe(v)); }
    nsKestrum::IPDFWideString* GetSubject() override { return text(AnnotField::Subject); }
    void SetSubject(nsKestrum::IPDFWideString* v) override { setText(AnnotField::Subject, readWideSafe(v)); }
    nsKestrum::IPDFByteString* GetCreationDate() override
    {
        // Dates are stored as given and normalized on the way out, so the text returned can differ
        // from the text that was set.
        const AnnotValue v = m_annot.get(AnnotField::CreationDate);
        return v.present ? newByteString(normalizePdfDate(v.text)) : nullptr;
    }
    void SetCreationDate(nsKestrum::IPDFByteString* v) override { setText(AnnotField::CreationDate, readBytesSafe(v)); }

    // Public and static because the setters of Annot use it as well. An exception ends here and
    // becomes empty text.
    static std::string readWideSafe(nsKestrum::IPDFWideString* v)
    {
        try {
            return readWide(v);
        } catch (...) {
            reportCaught("reading an annotation's text");
            return std::string();
        }
    }
    static std::string readBytesSafe(nsKestrum::IPDFByteString* v)
    {
        try {
            return readBytes(v);
        } catch (...) {
            reportCaught("reading an annotation's date");
            return std::string();
        }
    }

private:
    nsKestrum::IPDFWideString* text(AnnotField f)
    {
        const AnnotValue v = m_annot.get(f);
        // An absent field gives null, which keeps it apart from a field that is present but empty.
        return v.present ? newWideString(v.text) : nullptr;
    }
    void setText(AnnotField f, const std::string& text)
    {
        // Empty text is written as no value rather than as an empty string.
        m_annot.set(f, text.empty() ? AnnotValue::none() : AnnotValue::ofText(text));
    }

    AnnotAccess m_annot;
};

// Position in a live list: the annotation it stands on (none: the end), with the index where it
// was last seen to find it fast.
class AnnotIterator final : public nsKestrum::CPdfUnknown<IPDFPageAnnotIterator> {
public:
    // m_raw is initialized from m_current, which works because m_current is declared first; keep
    // that order of the fields.
    AnnotIterator(DocCorePtr core, uint64_t pageId, AnnotHandlePtr current, size_t index, bool started)
        : m_core(std::move(core)), m_pageId(pageId), m_current(std::move(current)), m_raw(m_current.get()),
          m_index(index), m_started(started)
    {
    }

    // For the position identifier this hands out the address of m_raw, not an interface, and adds
    // no reference. The address stays good as long as the iterator lives, and what it points to
    // follows each move.
    bool QueryInterface(const nsKestrum::GUID& id, void** out) override
    {
        if (id == AnnotPositionGUID::guid()) {
            if (out)
                *out = static_cast<void*>(&m_raw);
            return true;
        }
        return false;
    }

    // Example: the iterator stands on C, index 2 of A B C D, and C is removed. The list is now A B
    // D, find answers -1, and the old index 2 is used as it is, which is D. Adding 1 there would
    // skip D.
    bool MoveNext() override
    {
        return step([&](const std::vector<AnnotHandlePtr>& list) -> long {
            // The first move from Begin goes to index 0; in an empty list step finds that out of
            // range and goes to the end.
            if (!m_started) {
                m_started = true;
                return 0;
            }
            // At the end a further move stays at the end.
            if (!m_current)
                return -1;
            const long at = find(list);
            return at < 0 ? long(m_index) : at + 1; // a removed element: what took its place
        });
    }

    bool MovePrevious() override
    {
        if (!m_started)
            return false;
        // From the end the search starts at the list's length, so the last element is reached.
        // With C removed from A B C D as above, the index 2 leads to 1, which is B.
        return step([&](const std::vector<AnnotHandlePtr>& list) -> long {
            long at = m_current ? find(list) : long(list.size());
            // The list may have shrunk by more than one element: index 5 in a list of 2 is cut to
            // 2, which leads to the last element, 1.
            if (at < 0)
                at = long(std::min(m_index, list.size()));
            // Going back from the first element returns to the state before it, so the next
            // MoveNext yields index 0 again.
            if (at == 0) {
                m_started = false;
                return -1;
            }
            return at - 1;
        });
    }

    IPDFPageAnnot* Current() override
    {
        if (!m_current)
            return nullptr;
        // Makes a new object at each call; two results for one position are different objects over
        // the same handle.
        return new (std::nothrow) PageAnnot(AnnotAccess(m_core, m_current));
    }

    bool Equals(IPDFPageAnnotIterator* other) override
    {
        // Reads the other position through the identifier, so it need not be an AnnotIterator.
        // Handles are compared, not indexes: iterators that stand on no element compare equal.
        void* field = nullptr;
        if (!other || !other->QueryInterface(AnnotPositionGUID::guid(), &field) || !field)
            return false;
        return *static_cast<AnnotHandle**>(field) == m_raw;
    }

    bool Assign(IPDFPageAnnotIterator* other) override
    {
        auto* own = dynamic_cast<AnnotIterator*>(other);
        if (!own)
            return false;
        m_current = own->m_current;
        // Has to change together with m_current, because QueryInterface exposes it.
        m_raw = m_current.get();
        m_index = own->m_index;
        return true;
    }

    IPDFPageAnnotIterator* Clone() override
    {
        // The started flag goes along, so a clone of an unmoved Begin iterator also starts at the
        // first element.
        return new (std::nothrow) AnnotIterator(m_core, m_pageId, m_current, m_index, m_started);
    }

    // The annotation it stands on; null at the end.
    const AnnotHandlePtr& current() const { return m_current; }
    const DocCorePtr& core() const { return m_core; }
    uint64_t pageId() const { return m_pageId; }

private:
    long find(const std::vector<AnnotHandlePtr>& list) const
    {
        // The hint is right as long as nothing was inserted or removed before the element;
        // otherwise the whole list is scanned. A result of -1 means the annotation is no longer
        // listed.
        if (m_index < list.size() && list[m_index] == m_current)
            return long(m_index);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == m_current)
                return long(i);
        return -1;
    }

    // Moves to the index f answers (negative or past the end: to the end); true when it stands
    // on an element.
    template <class F>
    bool step(F&& f)
    {
        // Held for the whole move, because the list is used by reference and must not change
        // between the lookup and the new position.
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        fz_context* ctx = m_core->isOpen() ? m_core->context() : nullptr;
        AnnotStore* store = ctx ? annotStoreOf(*m_core, ctx) : nullptr;
        // With the document closed or no store to be had, the iterator drops its annotation and
        // reports no element.
        if (!store) {
            m_current.reset();
            m_raw = nullptr;
            return false;
        }
        const BudgetScope scope(m_core->budget);
        try {
            const std::vector<AnnotHandlePtr>& list = store->list(ctx, m_pageId);
            const long at = f(list);
            // The sign is tested before the cast; -1 as size_t would be a huge number.
            if (at >= 0 && size_t(at) < list.size()) {
                m_current = list[size_t(at)];
                m_index = size_t(at);
            } else {
                m_current.reset();
                m_index = list.size();
            }
        } catch (...) {
            reportCaught("moving over a page's annotations");
            m_current.reset();
        }
        // Done after the catch as well, so that the exposed pointer never outlives the handle
        // dropped on a failure.
        m_raw = m_current.get();
        return m_current != nullptr;
    }

    DocCorePtr m_core;
    uint64_t m_pageId;
    AnnotHandlePtr m_current;
    // Mirrors m_current.get() for readers of the position field; it owns nothing.
    AnnotHandle* m_raw;
    // A hint while m_current is set: find checks it first, and it marks the spot of an element
    // that has been removed.
    size_t m_index;
    // False before the first element. m_current is null there as it is at the end, so this flag
    // tells the two apart.
    bool m_started;
};

// Runs f(ctx, store) under the document lock, within the document's budget, while the
// document is open and has a store; fallback otherwise or on any failure.
template <class R, class F>
R withStore(DocCore& core, R fallback, F&& f)
{
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    fz_context* ctx = core.isOpen() ? core.context() : nullptr;
    // Null covers both a closed document and a failed lookup; either way f does not run.
    AnnotStore* store = ctx ? annotStoreOf(core, ctx) : nullptr;
    if (!store)
        return fallback;
    const BudgetScope scope(core.budget);
    try {
        return f(ctx, *store);
    } catch (...) {
        reportCaught("withStore");
        return fallback;
    }
}

// The slot of a handle in its page's list, the list's length when absent. From the top down:
// recent annotations, the ones edited most, are near the end.
size_t indexOf(const std::vector<AnnotHandlePtr>& list, const AnnotHandlePtr& handle)
{
    // The decrement sits in the condition so that the unsigned index stops at 0 without wrapping:
    // a list of 3 is visited as 2, 1, 0.
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == handle)
            return i;
    return list.size();
}

// Accepts an iterator of this class, document and page; null for others, a null argument included.
// Callers can then use its handle with their own list.
AnnotIterator* ownIterator(IPDFPageAnnotIterator* it, const DocCorePtr& core, uint64_t pageId)
{
    auto* own = dynamic_cast<AnnotIterator*>(it);
    return own && own->core() == core && own->pageId() == pageId ? own : nullptr;
}

} // namespace

// ---- Annot ----------------------------------------------------------------------------------

int Annot::subtype() const
{
    // The 0 given as fallback doubles as "no subtype": GetKind answers 0 for it without calling
    // kindOfSubtype.
    return m_annot.read(0, [](AnnotHandle& h, fz_context* ctx) { return h.subtype(ctx); });
}

int Annot::GetId()
{
    // Taken straight from the handle, with no context or store involved.
    return m_annot.handle() ? m_annot.handle()->id() : 0;
}

int Annot::GetKind()
{
    const int s = subtype();
    return s ? kindOfSubtype(s) : 0;
}

int Annot::GetFlags()
{
    return int(m_annot.number(AnnotField::Flags, 0));
}

void Annot::SetFlags(int flags)
{
    m_annot.set(AnnotField::Flags, AnnotValue::number(flags), true);
}

nsKestrum::IPDFWideString* Annot::GetContents()
{
    const AnnotValue v = m_annot.get(AnnotField::Contents);
    return v.present ? newWideString(v.text) : nullptr;
}

void Annot::SetContents(nsKestrum::IPDFWideString* contents)
{
    const std::string text = AnnotMarkup::readWideSafe(contents);
    m_annot.set(AnnotField::Contents, text.empty() ? AnnotValue::none() : AnnotValue::ofText(text));
}

nsKestrum::IPDFByteString* Annot::GetModifiedDate()
{
    const AnnotValue v = m_annot.get(AnnotField::ModDate);
    return v.present ? newByteString(normalizePdfDate(v.text)) : nullptr;
}

void Annot::SetModifiedDate(nsKestrum::IPDFByteString* date)
{
    const std::string text = AnnotMarkup::readBytesSafe(date);
    m_annot.set(AnnotField::ModDate, text.empty() ? AnnotValue::none() : AnnotValue::ofText(text));
}

nsKestrum::IPDFAnnotMarkup* Annot::GetMarkup()
{
    // The markup object gets a copy of the access, so both objects work on the same annotation.
    return isMarkupSubtype(subtype()) ? new (std::nothrow) AnnotMarkup(m_annot) : nullptr;
}

nsKestrum::IPDFByteString* Annot::GetCustomValue(nsKestrum::IPDFByteString* key)
{
    const std::string name = AnnotMarkup::readBytesSafe(key);
    // An empty key gives null, whereas an empty value is still passed on to newByteString.
    if (name.empty())
        return nullptr;
    const std::string value = m_annot.read(std::string(), [&](AnnotHandle& h, fz_context* ctx) { return h.custom(ctx, name); });
    return newByteString(value);
}

nsKestrum::IPDFAP* Annot::GetAP()
{
    const bool has = m_annot.read(false, [](AnnotHandle& h, fz_context* ctx) {
        if (h.hasAppearance(ctx))
            return true;
        // A link is hit by its rectangle even without a drawing.
        const AnnotValue r = h.get(ctx, AnnotField::Rect);
        // The rectangle must have four numbers and a positive width and height: 10 20 110 40
        // passes, while 10 20 10 40 has no width and gives no appearance.
        return h.subtype(ctx) == SubtypeLink && r.numbers.size() == 4 && r.numbers[2] > r.numbers[0]
               && r.numbers[3] > r.numbers[1];
    });
    return has ? newPlainAP(m_annot) : nullptr;
}

nsKestrum::IPDFAP* Annot::GetTypedAP()
{
    // Passes the subtype on unchecked, 0 included, and leaves the choice to newTypedAP.
    return newTypedAP(m_annot, subtype());
}

nsKestrum::IPDFAPLink* Annot::GetLinkAP()
{
    return subtype() == SubtypeLink ? newLinkAP(m_annot) : nullptr;
}

nsKestrum::IPDFActionList* Annot::GetActions()
{
    return m_annot.read<nsKestrum::IPDFActionList*>(nullptr, [&](AnnotHandle& h, fz_context* ctx) {
        return newActionList(m_annot.core(), h.actions(ctx));
    });
}

void Annot::SetActions(nsKestrum::IPDFActionList* actions)
{
    std::vector<ActionEntry> entries;
    try {
        // The whole list is converted before anything is written, so a failure halfway leaves the
        // annotation's actions as they were.
        entries = readActionList(m_annot.core(), actions);
    } catch (...) {
        reportCaught("Annot::SetActions");
        return;
    }
    m_annot.write([&](AnnotHandle& h, fz_context* ctx) { h.setActions(ctx, entries); });
}

nsKestrum::IPDFAction* Annot::GetAction()
{
    return m_annot.read<nsKestrum::IPDFAction*>(nullptr, [&](AnnotHandle& h, fz_context* ctx) -> nsKestrum::IPDFAction* {
        const std::vector<ActionEntry> entries = h.actions(ctx);
        // The first entry of the list that GetActions returns in full; null when there are none.
        return entries.empty() ? nullptr : new (std::nothrow) Action(m_annot.core(), entries.front());
    });
}

nsKestrum::IPDFDestination* Annot::GetDestination()
{
    return m_annot.read<nsKestrum::IPDFDestination*>(nullptr, [&](AnnotHandle& h, fz_context* ctx) -> nsKestrum::IPDFDestination* {
        DestinationEntry d;
        return h.destination(ctx, &d) ? new (std::nothrow) Destination(d) : nullptr;
    });
}

int Annot::SetDestination(nsKestrum::IPDFDestination* destination)
{
    if (!destination)
        return 0;
    DestinationEntry d;
    try {
        // Converted ahead of the write, so a destination that cannot be read changes nothing and
        // gives 0.
        d = readDestination(destination);
    } catch (...) {
        reportCaught("Annot::SetDestination");
        return 0;
    }
    return m_annot.read(0, [&](AnnotHandle& h, fz_context* ctx) { return h.setDestination(ctx, d) ? 1 : 0; });
}

int Annot::GetPageNumber()
{
    return m_annot.read(0, [&](AnnotHandle& h, fz_context* ctx) {
        const int index = m_annot.core()->backend->pageIndex(ctx, h.pageId());
        // Page numbers count from 1: index 0 gives 1, index 4 gives 5. A negative index gives 0,
        // which stands for no page.
        return index >= 0 ? index + 1 : 0;
    });
}

int Annot::GetRotation()
{
    return normalizeRotation(m_annot.number(AnnotField::Rotation, 0));
}

void Annot::SetRotation(int degrees)
{
    // Turns other than quarter turns are ignored: 45 leaves the field alone, while -90 leaves no
    // remainder and goes on.
    if (degrees % 90 != 0)
        return;
    const int turn = normalizeRotation(degrees);
    // No rotation is stored as no value, which GetRotation reads back through its default of 0.
    m_annot.set(AnnotField::Rotation, turn ? AnnotValue::number(turn) : AnnotValue::none());
}

// ---- PageAnnot ------------------------------------------------------------------------------

int PageAnnot::GetId()
{
    return m_annot.handle() ? m_annot.handle()->id() : 0;
}

int PageAnnot::GetSubtype()
{
    return m_annot.read(0, [](AnnotHandle& h, fz_context* ctx) { return h.subtype(ctx); });
}

nsKestrum::IPDFAnnot* PageAnnot::GetAnnot()
{
    return m_annot.handle() ? new (std::nothrow) Annot(m_annot) : nullptr;
}

nsKestrum::IPDFByteString* PageAnnot::Serialize()
{
    // Checked first because the handle is dereferenced below.
    if (!m_annot.handle())
        return nullptr;
    return withStore<nsKestrum::IPDFByteString*>(*m_annot.core(), nullptr, [&](fz_context* ctx, AnnotStore& store) {
        std::string bytes = serializeAnnot(ctx, m_annot.core()->factory, store, *m_annot.handle());
        // An empty result counts as a failure and gives null.
        return bytes.empty() ? nullptr : new (std::nothrow) ByteString(std::move(bytes));
    });
}

// ---- PageAnnots -----------------------------------------------------------------------------

bool PageAnnots::IsEmpty()
{
    return GetCount() == 0;
}

int PageAnnots::GetCount()
{
    // Answers 0 when the store cannot be reached, so IsEmpty is then true.
    return withStore(*m_core, 0, [&](fz_context* ctx, AnnotStore& store) { return int(store.list(ctx, m_pageId).size()); });
}

IPDFPageAnnotIterator* PageAnnots::Begin()
{
    // Stands before the first element, so MoveNext has to come before the first Current.
    return new (std::nothrow) AnnotIterator(m_core, m_pageId, nullptr, 0, false);
}

IPDFPageAnnotIterator* PageAnnots::End()
{
    // The index is only a filler: with no current annotation, neither direction of movement reads
    // it.
    return new (std::nothrow) AnnotIterator(m_core, m_pageId, nullptr, size_t(-1), true);
}

IPDFPageAnnotIterator* PageAnnots::place(fz_context* ctx, AnnotStore& store, const AnnotHandlePtr& annot,
                                         IPDFPageAnnotIterator* position)
{
    const AnnotHandle* before = nullptr;
    // A position that is null, belongs to another list or stands on no element leaves before null,
    // and the annotation goes to the end.
    if (AnnotIterator* at = ownIterator(position, m_core, m_pageId))
        before = at->current().get();
    if (!store.insert(ctx, annot, before))
        return nullptr;
    annotsChanged(*m_core, ctx, m_pageId);
    // The slot is looked up after the insertion. Placed before B in A B C, the new annotation gets
    // index 1 and B moves to 2.
    return new (std::nothrow) AnnotIterator(m_core, m_pageId, annot, indexOf(store.list(ctx, m_pageId), annot), true);
}

IPDFPageAnnotIterator* PageAnnots::AddAnnot(int subtype)
{
    if (!validSubtype(subtype))
        return nullptr;
    return withStore<IPDFPageAnnotIterator*>(*m_core, nullptr, [&](fz_context* ctx, AnnotStore& store) {
        // make creates the annotation; it joins the page's list in place.
        AnnotHandlePtr annot = store.make(ctx, m_pageId, subtype);
        return annot ? place(ctx, store, annot, nullptr) : nullptr;
    });
}

IPDFPageAnnotIterator* PageAnnots::ImportAnnot(IPDFPageAnnotIterator* position, nsKestrum::IPDFBuffer* bytes)
{
    if (!bytes)
        return nullptr;
    std::string record;
    try {
        const uint8_t* data = bytes->GetData();
        const uint64_t size = bytes->GetSize();
        // The size is limited before the copy, so an oversized buffer costs no memory here.
        if (!data || size == 0 || size > kMaxAnnotRecord)
            return nullptr;
        record.assign(reinterpret_cast<const char*>(data), size_t(size));
    } catch (...) {
        reportCaught("PageAnnots::ImportAnnot");
        return nullptr;
    }
    // Works on the copied record, so the caller's buffer is not touched while the document lock is
    // held.
    return withStore<IPDFPageAnnotIterator*>(*m_core, nullptr, [&](fz_context* ctx, AnnotStore& store) {
        AnnotHandlePtr annot = importAnnot(ctx, m_core->factory, store, m_pageId, record);
        return annot ? place(ctx, store, annot, position) : nullptr;
    });
}

nsKestrum::IPDFUnknown* PageAnnots::InsertAnnot(IPDFPageAnnotIterator* position, IPDFPageAnnot* annot, int)
{
    auto* own = dynamic_cast<PageAnnot*>(annot);
    // A handle means something only in its own document, so entries of other documents are
    // refused.
    if (!own || own->access().core() != m_core || !own->access().handle())
        return nullptr;
    return withStore<nsKestrum::IPDFUnknown*>(*m_core, nullptr, [&](fz_context* ctx, AnnotStore& store) {
        // The iterator only tells whether the insertion worked and is released here; the caller
        // gets this list with a reference added.
        nsKestrum::PdfAutoPtr<IPDFPageAnnotIterator> placed(place(ctx, store, own->access().handle(), position));
        return placed ? addRefed(static_cast<nsKestrum::IPDFUnknown*>(static_cast<nsKestrum::IPDFPageAnnots*>(this))) : nullptr;
    });
}

bool PageAnnots::RemoveAnnot(IPDFPageAnnotIterator* position)
{
    AnnotIterator* at = ownIterator(position, m_core, m_pageId);
    if (!at || !at->current())
        return false;
    return withStore(*m_core, false, [&](fz_context* ctx, AnnotStore& store) {
        // The iterator keeps its handle after the removal, so its next MoveNext lands on the
        // annotation that took the slot.
        if (!store.remove(ctx, at->current()))
            return false;
        annotsChanged(*m_core, ctx, m_pageId);
        return true;
    });
}

IPDFPageAnnotIterator* PageAnnots::FindAnnot(IPDFPageAnnot* annot, int* index)
{
    // Set at once, so that every return without a match leaves -1.
    if (index)
        *index = -1;
    auto* own = dynamic_cast<PageAnnot*>(annot);
    const AnnotHandlePtr handle = own && own->access().core() == m_core ? own->access().handle() : nullptr;
    if (!handle)
        return nullptr;
    return withStore<IPDFPageAnnotIterator*>(*m_core, nullptr, [&](fz_context* ctx, AnnotStore& store) {
        // The handle knows whether and on which page it is listed: only its slot is looked up.
        if (!handle->listed() || handle->pageId() != m_pageId)
            return static_cast<IPDFPageAnnotIterator*>(nullptr);
        const std::vector<AnnotHandlePtr>& list = store.list(ctx, m_pageId);
        const size_t at = indexOf(list, handle);
        if (at >= list.size())
            return static_cast<IPDFPageAnnotIterator*>(nullptr);
        if (index)
            *index = int(at);
        return static_cast<IPDFPageAnnotIterator*>(new (std::nothrow) AnnotIterator(m_core, m_pageId, handle, at, true));
    });
}

IPDFPageAnnotIterator* PageAnnots::AnnotAt(int index)
{
    return withStore<IPDFPageAnnotIterator*>(*m_core, nullptr, [&](fz_context* ctx, AnnotStore& store) {
        const std::vector<AnnotHandlePtr>& list = store.list(ctx, m_pageId);
        // An index out of range gives an end iterator, not null: 3 in a list of 3 does, and
        // MovePrevious from there reaches the last element.
        if (index < 0 || size_t(index) >= list.size())
            return new (std::nothrow) AnnotIterator(m_core, m_pageId, nullptr, list.size(), true);
        return new (std::nothrow) AnnotIterator(m_core, m_pageId, list[size_t(index)], size_t(index), true);
    });
}

// ---- shared helpers -------------------------------------------------------------------------

void annotsChanged(DocCore& core, fz_context* ctx, uint64_t pageId)
{
    // Callers hold the document lock. A page absent from the map, or with an empty entry, has
    // nothing to clear.
    auto found = core.pages.find(pageId);
    if (found != core.pages.end() && found->second)
        found->second->lists().clear(ctx, ListAnnots);
}

AnnotStore* annotStoreOf(DocCore& core, fz_context* ctx)
{
    if (!core.isOpen())
        return nullptr;
    // Takes no lock itself: step and withStore already hold the document mutex. An exception from
    // the backend becomes null, which they treat like a closed document.
    try {
        return core.backend->annotStore(ctx);
    } catch (...) {
        reportCaught("annotStoreOf");
        return nullptr;
    }
}

} // namespace kestrum
