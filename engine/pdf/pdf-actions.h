// Actions and destinations of PDF objects, shared by the document and its annotations.
#pragma once

#include "core/backend.h"

#include <mupdf/pdf.h>

#include <vector>

namespace kestrum::pdf {

// An action value (a destination array or an action dictionary with its /Next chain).
std::vector<ActionEntry> readPdfActions(fz_context* ctx, pdf_document* doc, pdf_obj* action);
// A /Dest or /D value; false when it names nothing readable.
bool readPdfDestination(fz_context* ctx, pdf_document* doc, pdf_obj* dest, DestinationEntry* entry);
// New objects for an entry (called inside fz_try); null for an action that cannot be written.
pdf_obj* newPdfActionDict(fz_context* ctx, pdf_document* doc, const ActionEntry& entry);
pdf_obj* newPdfDestArray(fz_context* ctx, pdf_document* doc, const DestinationEntry& destination);
// The actions as objects chained through /Next; the first (a reference for the caller), or null
// when none can be written. Called inside fz_try.
pdf_obj* newPdfActionChain(fz_context* ctx, pdf_document* doc, const std::vector<ActionEntry>& entries);

} // namespace kestrum::pdf
