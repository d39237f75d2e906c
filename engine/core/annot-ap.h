// The appearance interfaces of an annotation: the common one, one per family of subtypes, and
// the live border, border style, border effect and text style views they hand out.
#pragma once

#include <kestrum/annots.h>

#include "annot-access.h"
#include "object.h"

namespace kestrum {

// The appearance object of the subtype (an IPDFAP of the typed interface), or the plain one.
nsKestrum::IPDFAP* newTypedAP(const AnnotAccess& annot, int subtype);
nsKestrum::IPDFAP* newPlainAP(const AnnotAccess& annot);
nsKestrum::IPDFAPLink* newLinkAP(const AnnotAccess& annot);

} // namespace kestrum
