// What a document model offers for its page annotations. The core calls every method under
// the document lock; failures are thrown as C++ exceptions (MuPDF errors as FzError).
#pragma once

#include "annot-fields.h"
#include "appearance-program.h"
#include "backend.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrum {

// One annotation of a document. The store makes one handle per annotation and keeps it for the
// document's life, so every wrapper of an annotation shares it; a removed annotation keeps its
// handle and its content and can be put back.
class AnnotHandle {
public:
    virtual ~AnnotHandle() = default;

    // Unique in the document, stable for the session.
    virtual int id() const = 0;
    virtual int subtype(fz_context* ctx) = 0;
    // The page it was made on or last listed on (its identity in the model); 0 when none.
    virtual uint64_t pageId() const = 0;
    // Whether it is in its page's list now.
    virtual bool listed() const = 0;

    // Absent values answer a value whose present is false.
    virtual AnnotValue get(fz_context* ctx, AnnotField field) = 0;
    // A value that is not present removes the property.
    virtual void set(fz_context* ctx, AnnotField field, const AnnotValue& value) = 0;
    // Values the formats have no key for, by name; "" when absent.
    virtual std::string custom(fz_context* ctx, const std::string& key) = 0;
    virtual std::vector<std::pair<std::string, std::string>> customValues(fz_context* ctx) = 0;
    virtual void setCustom(fz_context* ctx, const std::string& key, const std::string& value) = 0;

    // Link actions in order, and the link's own destination.
    virtual std::vector<ActionEntry> actions(fz_context* ctx) = 0;
    virtual void setActions(fz_context* ctx, const std::vector<ActionEntry>& actions) = 0;
    virtual bool destination(fz_context* ctx, DestinationEntry* out) = 0;
    virtual bool setDestination(fz_context* ctx, const DestinationEntry& destination) = 0;

    // The normal appearance: whether there is one, its box in page space, drawing it (ctm maps
    // page space onto the device; an aborted cookie, may be null, stops the drawing) and
    // replacing it.
    virtual bool hasAppearance(fz_context* ctx) = 0;
    virtual fz_rect appearanceBox(fz_context* ctx) = 0;
    virtual void runAppearance(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) = 0;
    virtual void setAppearance(fz_context* ctx, const AppearanceProgram& program) = 0;
    // Makes rect (page space) the rectangle and shows the appearance in it at the opacity,
    // derived each time from the drawing it had when first fitted. Throws without an appearance.
    virtual void fitAppearance(fz_context* ctx, const fz_rect& rect, float opacity) = 0;
};

using AnnotHandlePtr = std::shared_ptr<AnnotHandle>;

class AnnotStore {
public:
    virtual ~AnnotStore() = default;
    virtual DocFormat format() const = 0;

    // The page's annotations in stacking order (popups and form fields are not listed); valid
    // until the next change of the store.
    virtual const std::vector<AnnotHandlePtr>& list(fz_context* ctx, uint64_t pageId) = 0;
    // A new annotation of the subtype for the page, not yet listed.
    virtual AnnotHandlePtr make(fz_context* ctx, uint64_t pageId, int subtype) = 0;
    // Lists a handle of this store on its page before `before` (null or not listed: on top).
    // False when it is listed already or belongs to another page.
    virtual bool insert(fz_context* ctx, const AnnotHandlePtr& annot, const AnnotHandle* before) = 0;
    virtual bool remove(fz_context* ctx, const AnnotHandlePtr& annot) = 0;

    // The annotation in the model's own form, with what its appearance needs.
    virtual std::string exportNative(fz_context* ctx, AnnotHandle& annot) = 0;
    // A new unlisted annotation of the page rebuilt from exportNative bytes (of any document of
    // this format); null when the bytes cannot be used or do not hold that subtype.
    virtual AnnotHandlePtr importNative(fz_context* ctx, uint64_t pageId, const std::string& bytes, int subtype) = 0;

    // Drops every MuPDF object; the handles answer nothing afterwards.
    virtual void release(fz_context* ctx) = 0;
};

} // namespace kestrum
