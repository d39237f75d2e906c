// The annotations of an OFD page one by one: kinds, rectangles and appearances.
#pragma once

#include "core/annot-store.h"
#include "core/backend.h"

#include <functional>
#include <vector>

#include <pugixml.hpp>

namespace kestrum::ofd {

class Document;
class ResourceSet;
class XmlBudget;

// Calls f with each visible Annot element of the page with OFD id pageId, in drawing order,
// until it answers false. The annotation files' bytes are taken from budget (null: a budget of
// this call's own); those past it are left out.
void eachVisibleAnnot(fz_context* ctx, Document& doc, unsigned pageId,
                      const std::function<bool(const pugi::xml_node&)>& f, XmlBudget* budget = nullptr);

// Visible annotations of page index in drawing order; rectangles in page space. handleOf (may be
// empty) gives each its store handle, where it has one.
std::vector<AnnotationEntry> pageAnnotations(fz_context* ctx, Document& doc, int index,
                                             const std::function<AnnotHandlePtr(const pugi::xml_node&)>& handleOf = {});
// Draws the appearance of entry annot of pageAnnotations(); ctm maps the page's millimetres
// onto the device. Throws FzError on memory failure.
void runPageAnnotation(fz_context* ctx, Document& doc, int index, int annot, fz_device* dev, const fz_matrix& ctm);
// Calls each(i, draw) for the entries of pageAnnotations() in order, in one walk; draw(dev, ctm)
// draws entry i as runPageAnnotation does.
void eachPageAnnotation(fz_context* ctx, Document& doc, int index,
                        const std::function<void(int, const DocumentBackend::AnnotationDraw&)>& each);
// Adds the resources of page index's own resource files to out, their bytes taken from budget
// (null: the set's own).
void loadPageResources(fz_context* ctx, Document& doc, int index, ResourceSet* out, XmlBudget* budget = nullptr);
// Draws the appearance of an Annot element of page index, with the page's resources; an
// aborted cookie (may be null) stops it.
void runAnnotElement(fz_context* ctx, Document& doc, int index, const pugi::xml_node& annot, fz_device* dev,
                     const fz_matrix& ctm, fz_cookie* cookie);

} // namespace kestrum::ofd
