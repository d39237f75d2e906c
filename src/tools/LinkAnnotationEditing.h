// The steps the link tool and the select tool share around the link editor: running it on a
// record, applying the record to links (directly or as one undo step), and taking a link
// back off its page.
#pragma once

#include "annotation/PageAnnotation.h"

#include <QList>

#include <memory>

class CursorHandler;
class DocumentDetail;
class LinkAnnotation;
struct LinkAnnotationCache;

namespace LinkAnnotationEditing {

// Runs the editor for the tool's view on a record of the link whose destination is preset
// to the page number; the filled record when the editor was confirmed, else null.
std::shared_ptr<LinkAnnotationCache> runEditor(CursorHandler* tool, const std::shared_ptr<LinkAnnotation>& link,
                                               int pageNumber);
// Applies the record to every link on the worker while this thread waits.
void applyNow(const std::shared_ptr<LinkAnnotationCache>& cache, const QList<PageAnnotation::Ptr>& links);
// Applies the record to the links as one undoable modification; false when there is no link
// or the document refuses the step.
bool applyAsCommand(DocumentDetail* document, const std::shared_ptr<LinkAnnotationCache>& cache,
                    const QList<PageAnnotation::Ptr>& links);
// Removes the annotation from the engine list of its own page (matched by id) while this
// thread waits, and renders that page again.
void removeFromPage(const PageAnnotation::Ptr& annotation);

} // namespace LinkAnnotationEditing
