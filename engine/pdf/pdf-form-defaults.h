// What of a form's default appearance (/DA) and default resources (/DR) the pages of a document
// may be drawn with: readers build the look of an annotation from them where it has no normal
// appearance of its own, or of every widget when the form asks for appearances to be made again
// (/NeedAppearances); some take the resources of an appearance stream without any from /DR.
#pragma once

#include <mupdf/pdf.h>

#include <set>
#include <string>

namespace kestrum::pdf {

struct FormDefaultsUse {
    bool formDa = false;      // an annotation built by a reader takes the form's /DA
    bool anyResource = false; // an appearance without resources may take any of /DR
    std::set<std::string> names; // resource names the /DA of those annotations name
    bool uses(const std::string& name) const { return anyResource || names.count(name) > 0; }
};

// The use of form (the document's /AcroForm, resolved) by the annotations the pages of doc list.
// Throws FzError.
FormDefaultsUse formDefaultsUse(fz_context* ctx, pdf_document* doc, pdf_obj* form);

} // namespace kestrum::pdf
