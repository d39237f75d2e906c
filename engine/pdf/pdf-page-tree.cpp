/*
 * Compares the counts a PDF's page tree claims with the pages it really reaches, and rewrites the
 * tree in memory when they disagree. checkPageTree reads the catalog and root, walkTree collects
 * the pages with the attributes they inherit, and flatten hangs them all under the root. The
 * object pointers passed between these steps are borrowed from the document, so a file repair
 * during the walk means reading the root and walking again. The helpers that call MuPDF directly
 * have to run inside fzCall, which turns its errors into exceptions.
 */
#include "pdf/pdf-page-tree.h"

#include "core/fz-call.h"

#include <unordered_set>
#include <vector>

namespace kestrum {

namespace {

// Has to match the cases of inheritableKey, whose default stands for k = 3, Rotate.
constexpr int kInheritable = 4;

pdf_obj* inheritableKey(int k)
{
    switch (k) {
    case 0: return PDF_NAME(Resources);
    case 1: return PDF_NAME(MediaBox);
    case 2: return PDF_NAME(CropBox);
    default: return PDF_NAME(Rotate);
    }
}

// Borrowed values, null where no node on the way down sets the key.
struct Inherited {
    pdf_obj* value[kInheritable] = {};
};

struct Leaf {
    pdf_obj* ref; // as the Kids array holds it
    Inherited inherited;
};

struct Frame {
    pdf_obj* node;
    // Index in Kids of the kid to visit next.
    int next;
    int length;
    // The node's Count as the file gives it, compared once its kids are done.
    int claimed;
    // Pages found before this node was entered; what was added since lies below it.
    size_t leavesBefore;
    Inherited inherited; // the node's own values over its parents'
};

struct Walk {
    std::vector<Leaf> leaves;
    bool consistent = true;
    bool tooMany = false;
};

// A kid is a node the way MuPDF's page lookup decides it: by its type, else by having kids and
// no media box.
bool isNode(fz_context* ctx, pdf_obj* kid)
{
    // A type decides alone: a kid typed Page is a page even if it has Kids.
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (type)
        return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
}

Frame frameOf(fz_context* ctx, pdf_obj* node, const Inherited& parent, size_t leavesBefore)
{
    Frame f{node, 0, 0, 0, leavesBefore, parent};
    f.length = pdf_array_len(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
    f.claimed = pdf_dict_get_int(ctx, node, PDF_NAME(Count));
    for (int k = 0; k < kInheritable; ++k) {
        if (pdf_obj* own = pdf_dict_get(ctx, node, inheritableKey(k)))
            f.inherited.value[k] = own;
    }
    return f;
}

// Every node and page reached once, depth first, with an explicit stack.
Walk walkTree(fz_context* ctx, pdf_obj* root, size_t maxPages)
{
    Walk walk;
    // Holds resolved objects, so two references to one object count as the same. The root is in
    // from the start, which catches a kid leading back to it.
    std::unordered_set<pdf_obj*> seen{root};
    std::vector<Frame> stack;
    stack.push_back(fzCall(ctx, [&] { return frameOf(ctx, root, Inherited(), 0); }));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.length) {
            // With 4 pages found before the node and 7 now, it has to claim 3. A negative claim is
            // tested by itself, as the cast to size_t turns it into a huge number.
            if (size_t(top.claimed) != walk.leaves.size() - top.leavesBefore || top.claimed < 0)
                walk.consistent = false;
            stack.pop_back();
            continue;
        }
        // Advanced before the kid is looked at, so skipping a bad one cannot repeat it.
        const int at = top.next++;
        pdf_obj* node = top.node;
        pdf_obj* kid = nullptr;
        pdf_obj* resolved = nullptr;
        bool dict = false;
        fzCall(ctx, [&] {
            kid = pdf_array_get(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)), at);
            resolved = pdf_resolve_indirect(ctx, kid);
            dict = pdf_is_dict(ctx, resolved);
        });
        if (!dict || !seen.insert(resolved).second) {
            walk.consistent = false; // no page at all, or reached twice
            continue;
        }
        if (fzCall(ctx, [&] { return isNode(ctx, resolved); })) {
            const Inherited inherited = top.inherited;
            const size_t before = walk.leaves.size();
            // The push may move the frames, so top is not used after it.
            stack.push_back(fzCall(ctx, [&] { return frameOf(ctx, resolved, inherited, before); }));
            continue;
        }
        // Tested before adding: exactly maxPages pages pass, and one more ends the walk.
        if (walk.leaves.size() >= maxPages) {
            walk.tooMany = true;
            return walk;
        }
        walk.leaves.push_back(Leaf{kid, top.inherited});
    }
    return walk;
}

// One node over all pages in the order found, each page holding what it inherited before.
void flatten(fz_context* ctx, pdf_document* doc, pdf_obj* catalog, const std::vector<Leaf>& leaves)
{
    pdf_obj* rootRef = pdf_dict_get(ctx, catalog, PDF_NAME(Pages));
    pdf_obj* added = nullptr;
    pdf_obj* kids = nullptr;
    fz_var(added);
    fz_var(kids);
    fz_try(ctx)
    {
        // Each page's Parent has to refer to the root, so a root written directly into the catalog
        // is first made an object of its own.
        if (!pdf_is_indirect(ctx, rootRef)) {
            added = pdf_add_object(ctx, doc, rootRef);
            pdf_dict_put(ctx, catalog, PDF_NAME(Pages), added);
            rootRef = added;
        }
        pdf_obj* root = pdf_resolve_indirect(ctx, rootRef);
        kids = pdf_new_array(ctx, doc, int(leaves.size()));
        for (const Leaf& leaf : leaves) {
            pdf_obj* page = pdf_resolve_indirect(ctx, leaf.ref);
            for (int k = 0; k < kInheritable; ++k) {
                pdf_obj* key = inheritableKey(k);
                // Only gaps are filled: a page with its own MediaBox and an inherited Rotate
                // receives just the Rotate.
                if (leaf.inherited.value[k] && !pdf_dict_get(ctx, page, key))
                    pdf_dict_put(ctx, page, key, leaf.inherited.value[k]);
            }
            pdf_dict_put(ctx, page, PDF_NAME(Parent), rootRef);
            pdf_array_push(ctx, kids, leaf.ref);
        }
        // Replaces the old Kids only when the new array is complete; the nodes between root and
        // pages drop out of the tree.
        pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), int64_t(leaves.size()));
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, kids);
        pdf_drop_obj(ctx, added);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

} // namespace

bool checkPageTree(fz_context* ctx, pdf_document* doc, size_t maxPages)
{
    pdf_obj* catalog = nullptr;
    pdf_obj* root = nullptr;
    int claimed = 0;
    auto readRoot = [&] {
        fzCall(ctx, [&] {
            catalog = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
            root = pdf_dict_get(ctx, catalog, PDF_NAME(Pages));
            claimed = pdf_dict_get_int(ctx, root, PDF_NAME(Count));
            root = pdf_is_dict(ctx, root) ? pdf_resolve_indirect(ctx, root) : nullptr;
        });
    };
    readRoot();
    if (!root)
        return claimed == 0;
    // Reading a broken object may repair the whole file, which replaces the objects already
    // read: walk again over the repaired file then.
    const int repaired = doc->repair_attempted;
    Walk walk = walkTree(ctx, root, maxPages);
    if (doc->repair_attempted != repaired) {
        readRoot();
        if (!root)
            return claimed == 0;
        walk = walkTree(ctx, root, maxPages);
    }
    // Comes before the consistency test, because a walk cut short may not have met a wrong count
    // yet.
    if (walk.tooMany)
        return false;
    if (walk.consistent)
        return true;
    if (walk.leaves.empty())
        return claimed == 0;
    fzCall(ctx, [&] { flatten(ctx, doc, catalog, walk.leaves); });
    return true;
}

} // namespace kestrum
