// The editable outline of PDF documents: /Outlines items on the object layer, named by their
// object numbers. Removed items keep their objects, so they stay readable.
#include "pdf-actions.h"
#include "pdf-backend.h"

#include "core/fz-call.h"

#include <set>
#include <stdexcept>

namespace kestrum::pdf {

namespace {

// Bounds two walks: the descent in recount and the climb through Parent entries in
// insertOutlineItem, so links that form a loop still come to an end.
constexpr int kMaxDepth = 64;
// Measured against the one set shared by the whole recursion, so it limits the outline as a whole
// and not each list of siblings.
constexpr int kMaxItems = 100000;

// Visible descendants of an item if it were open, writing /Count of every item below it.
int recount(fz_context* ctx, pdf_obj* dict, int depth, std::set<int>* seen)
{
    int visible = 0;
    if (depth > kMaxDepth)
        return 0;
    for (pdf_obj* ref = pdf_dict_get(ctx, dict, PDF_NAME(First)); ref; ref = pdf_dict_get(ctx, ref, PDF_NAME(Next))) {
        const int num = pdf_to_num(ctx, ref);
        // An item met before ends the list, which stops Next or First links that lead back into
        // the tree. A direct object has number 0 and ends it too, since items are known by their
        // object numbers.
        if (!num || !seen->insert(num).second || int(seen->size()) > kMaxItems)
            break;
        pdf_obj* child = pdf_resolve_indirect(ctx, ref);
        ++visible;
        // Counted for closed items as well, because a closed item stores the negated number of
        // lines it would show when opened.
        const int below = recount(ctx, child, depth + 1, seen);
        if (!pdf_dict_get(ctx, child, PDF_NAME(First))) {
            fzCall(ctx, [&] { pdf_dict_del(ctx, child, PDF_NAME(Count)); });
            continue;
        }
        // The sign of the old Count is the only record of the open state, so it must be read
        // before the next line overwrites it. Example: an item with two leaf children gets 2 if
        // open and adds 3 lines to its parent's total; closed, it gets -2 and adds 1. A missing
        // Count reads as closed.
        const bool open = pdf_dict_get_int(ctx, child, PDF_NAME(Count)) > 0;
        fzCall(ctx, [&] { pdf_dict_put_int(ctx, child, PDF_NAME(Count), open ? below : -below); });
        if (open)
            visible += below;
    }
    return visible;
}

// Puts value under key, or takes the key out for null.
void putOrDelete(fz_context* ctx, pdf_obj* dict, pdf_obj* key, pdf_obj* value)
{
    fzCall(ctx, [&] {
        if (value)
            pdf_dict_put(ctx, dict, key, value);
        else
            pdf_dict_del(ctx, dict, key);
    });
}

bool isGoTo(fz_context* ctx, pdf_obj* action)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo));
}

} // namespace

pdf_obj* PdfBackend::outlineRoot(fz_context* ctx, bool create)
{
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, m_doc), PDF_NAME(Root));
    pdf_obj* outlines = pdf_dict_get(ctx, catalog, PDF_NAME(Outlines));
    // Returned resolved, because insertOutlineItem compares this pointer with the resolved
    // dictionaries it climbs through.
    if (pdf_is_dict(ctx, outlines))
        return pdf_resolve_indirect(ctx, outlines);
    if (!create)
        return nullptr;
    // Checked only when creating: without a catalog, a plain lookup just answers null.
    if (!pdf_is_dict(ctx, catalog))
        throw std::runtime_error("no document catalog");
    return fzCall(ctx, [&] {
        pdf_obj* made = pdf_add_new_dict(ctx, m_doc, 4);
        pdf_dict_put(ctx, made, PDF_NAME(Type), PDF_NAME(Outlines));
        // The catalog takes over the reference here and keeps the new dictionary alive for the
        // line below.
        pdf_dict_put_drop(ctx, catalog, PDF_NAME(Outlines), made);
        return pdf_resolve_indirect(ctx, made);
    });
}

pdf_obj* PdfBackend::outlineDict(fz_context* ctx, uint64_t item)
{
    // 0 stands for "no item" throughout. The upper bound also keeps the cast to int below from
    // losing digits.
    if (item == 0 || item >= uint64_t(pdf_xref_len(ctx, m_doc)))
        throw std::invalid_argument("no outline item");
    LocalObj ref(ctx, fzCall(ctx, [&] { return pdf_new_indirect(ctx, m_doc, int(item), 0); }));
    pdf_obj* dict = fzCall(ctx, [&] { return pdf_resolve_indirect(ctx, ref.get()); });
    // Only the kind of object is checked, not its place in the outline, so removed items can still
    // be read and edited by number.
    if (!pdf_is_dict(ctx, dict))
        throw std::invalid_argument("no outline item");
    return dict;
}

void PdfBackend::recountOutline(fz_context* ctx)
{
    pdf_obj* root = outlineRoot(ctx, false);
    if (!root)
        return;
    std::set<int> seen;
    // The root has no open or closed state: its Count is the plain number of visible items.
    const int visible = recount(ctx, root, 0, &seen);
    fzCall(ctx, [&] {
        if (pdf_dict_get(ctx, root, PDF_NAME(First)))
            pdf_dict_put_int(ctx, root, PDF_NAME(Count), visible);
        else
            pdf_dict_del(ctx, root, PDF_NAME(Count));
    });
}

uint64_t PdfBackend::outlineFirstChild(fz_context* ctx, uint64_t parent)
{
    pdf_obj* dict = parent ? outlineDict(ctx, parent) : outlineRoot(ctx, false);
    pdf_obj* first = dict ? pdf_dict_get(ctx, dict, PDF_NAME(First)) : nullptr;
    return pdf_is_dict(ctx, first) ? uint64_t(pdf_to_num(ctx, first)) : 0;
}

uint64_t PdfBackend::outlineNextSibling(fz_context* ctx, uint64_t item)
{
    pdf_obj* next = pdf_dict_get(ctx, outlineDict(ctx, item), PDF_NAME(Next));
    const int num = pdf_is_dict(ctx, next) ? pdf_to_num(ctx, next) : 0;
    // An item whose Next names itself counts as the last one, so a caller stepping through
    // siblings does not stay on it.
    return num > 0 && uint64_t(num) != item ? uint64_t(num) : 0;
}

uint64_t PdfBackend::insertOutlineItem(fz_context* ctx, uint64_t parent, uint64_t previous)
{
    pdf_obj* parentDict = parent ? outlineDict(ctx, parent) : outlineRoot(ctx, true);
    if (parent) {
        // Only items still in the outline take new children.
        pdf_obj* root = outlineRoot(ctx, false);
        // A removed item has lost its Parent entry, so the climb from it, or from anything below
        // it, ends at null and is refused.
        pdf_obj* up = parentDict;
        for (int depth = 0; up && up != root && depth <= kMaxDepth; ++depth)
            up = pdf_dict_get(ctx, up, PDF_NAME(Parent)) ? pdf_resolve_indirect(ctx, pdf_dict_get(ctx, up, PDF_NAME(Parent))) : nullptr;
        if (!root || up != root)
            throw std::invalid_argument("the item is not in the outline");
    }
    pdf_obj* previousDict = previous ? outlineDict(ctx, previous) : nullptr;
    // The resolved parent dictionary carries no reference number of its own, so the number of the
    // object that contains it is compared instead.
    if (previousDict && pdf_to_num(ctx, pdf_dict_get(ctx, previousDict, PDF_NAME(Parent))) != pdf_obj_parent_num(ctx, parentDict))
        throw std::invalid_argument("the previous item is not a child of the parent");
    LocalObj item(ctx, fzCall(ctx, [&] { return pdf_add_new_dict(ctx, m_doc, 6); }));
    LocalObj parentRef(ctx, fzCall(ctx, [&] { return pdf_new_indirect(ctx, m_doc, pdf_obj_parent_num(ctx, parentDict), 0); }));
    fzCall(ctx, [&] {
        pdf_dict_put_text_string(ctx, item.get(), PDF_NAME(Title), "");
        pdf_dict_put(ctx, item.get(), PDF_NAME(Parent), parentRef.get());
    });
    // Read before any link changes. With no previous item, the new one goes in front of the
    // parent's first child.
    pdf_obj* next = previousDict ? pdf_dict_get(ctx, previousDict, PDF_NAME(Next)) : pdf_dict_get(ctx, parentDict, PDF_NAME(First));
    if (!pdf_is_dict(ctx, next))
        next = nullptr;
    if (previousDict) {
        LocalObj previousRef(ctx, fzCall(ctx, [&] { return pdf_new_indirect(ctx, m_doc, int(previous), 0); }));
        putOrDelete(ctx, item.get(), PDF_NAME(Prev), previousRef.get());
    }
    // Storing next in the new item first keeps it referenced when the old link to it is replaced
    // below. Example: X put after A in the list A, B gets Prev A and Next B, then B gets Prev X
    // and A gets Next X. In an empty parent, X becomes both First and Last.
    putOrDelete(ctx, item.get(), PDF_NAME(Next), next);
    if (next)
        putOrDelete(ctx, pdf_resolve_indirect(ctx, next), PDF_NAME(Prev), item.get());
    else
        putOrDelete(ctx, parentDict, PDF_NAME(Last), item.get());
    putOrDelete(ctx, previousDict ? previousDict : parentDict, previousDict ? PDF_NAME(Next) : PDF_NAME(First), item.get());
    recountOutline(ctx);
    return uint64_t(pdf_to_num(ctx, item.get()));
}

void PdfBackend::removeOutlineItem(fz_context* ctx, uint64_t item)
{
    pdf_obj* dict = outlineDict(ctx, item);
    pdf_obj* parentRef = pdf_dict_get(ctx, dict, PDF_NAME(Parent));
    if (!pdf_is_dict(ctx, parentRef))
        return; // already out of the tree
    pdf_obj* parent = pdf_resolve_indirect(ctx, parentRef);
    // Own references are held because the entries they come from are deleted further down.
    LocalObj prev(ctx, pdf_keep_obj(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Prev))));
    LocalObj next(ctx, pdf_keep_obj(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Next))));
    pdf_obj* prevObj = pdf_is_dict(ctx, prev.get()) ? prev.get() : nullptr;
    pdf_obj* nextObj = pdf_is_dict(ctx, next.get()) ? next.get() : nullptr;
    // Taking X out of A, X, B joins A and B to each other. If X was the only child, First and Last
    // both go, and the recount then drops the parent's Count.
    if (prevObj)
        putOrDelete(ctx, pdf_resolve_indirect(ctx, prevObj), PDF_NAME(Next), nextObj);
    else
        putOrDelete(ctx, parent, PDF_NAME(First), nextObj);
    if (nextObj)
        putOrDelete(ctx, pdf_resolve_indirect(ctx, nextObj), PDF_NAME(Prev), prevObj);
    else
        putOrDelete(ctx, parent, PDF_NAME(Last), prevObj);
    // The item keeps its own subtree but no longer points into the outline.
    putOrDelete(ctx, dict, PDF_NAME(Prev), nullptr);
    putOrDelete(ctx, dict, PDF_NAME(Next), nullptr);
    // A missing Parent is what marks an item as removed: a second removal returns early.
    putOrDelete(ctx, dict, PDF_NAME(Parent), nullptr);
    recountOutline(ctx);
}

OutlineItemEntry PdfBackend::outlineItem(fz_context* ctx, uint64_t item)
{
    pdf_obj* dict = outlineDict(ctx, item);
    OutlineItemEntry entry;
    entry.title = fzCall(ctx, [&] { return pdf_dict_get_text_string(ctx, dict, PDF_NAME(Title)); });
    pdf_obj* dest = pdf_dict_get(ctx, dict, PDF_NAME(Dest));
    if (dest)
        entry.hasDestination = readPdfDestination(ctx, m_doc, dest, &entry.destination);
    pdf_obj* action = pdf_dict_get(ctx, dict, PDF_NAME(A));
    if (action)
        entry.actions = readPdfActions(ctx, m_doc, action);
    return entry;
}

void PdfBackend::setOutlineTitle(fz_context* ctx, uint64_t item, const std::string& title)
{
    pdf_obj* dict = outlineDict(ctx, item);
    fzCall(ctx, [&] { pdf_dict_put_text_string(ctx, dict, PDF_NAME(Title), title.c_str()); });
}

void PdfBackend::setOutlineDestination(fz_context* ctx, uint64_t item, const DestinationEntry* destination)
{
    pdf_obj* dict = outlineDict(ctx, item);
    // The own destination replaces a go-to action, which would otherwise compete with it.
    if (isGoTo(ctx, pdf_dict_get(ctx, dict, PDF_NAME(A))))
        putOrDelete(ctx, dict, PDF_NAME(A), nullptr);
    // Pages count from 1. In a document of 10 pages, page 11 clears the destination just as null
    // does, and a go-to action is already gone by then.
    if (!destination || destination->page < 1 || destination->page > pageCount(ctx)) {
        putOrDelete(ctx, dict, PDF_NAME(Dest), nullptr);
        return;
    }
    LocalObj array(ctx, fzCall(ctx, [&] { return newPdfDestArray(ctx, m_doc, *destination); }));
    putOrDelete(ctx, dict, PDF_NAME(Dest), array.get());
}

} // namespace kestrum::pdf
