// Following a link annotation: a page of its document, a document opened in the program, a
// file or a web address handed to the desktop (after the user agrees).
#pragma once

#include "annotation/PageAnnotation.h"

class DocumentDetail;

namespace LinkFollowing {

// Nothing without a document; a page target also needs the document's view.
void follow(DocumentDetail* document, const PageAnnotation::Ptr& annotation);
// follow, once control is back in the event loop: a prompt never runs inside the event
// handler that asked for it. Nothing happens when the document has gone by then.
void followQueued(DocumentDetail* document, const PageAnnotation::Ptr& annotation);

} // namespace LinkFollowing
