// Writing a document of any model in the other format: every page is drawn through the model's
// runPage into a writer of the target format.
#pragma once

#include "backend.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestrum {

// Told after each page (done of total); answering false stops the conversion.
using PageProgress = std::function<bool(int done, int total)>;

// Bytes of attached files one conversion reads, all files together: well above what real
// documents attach, well below what a desktop holds twice (the files read and the file written).
constexpr uint64_t kMaxConvertedAttachments = uint64_t(512) << 20;

// Calls each(data, entries) for every file the source's attachments name, with the entries
// naming it in listed order: each file is read once, however many entries name it. Files that
// cannot be read are left out. Throws std::runtime_error, before reading any, when the files
// declare more than kMaxConvertedAttachments bytes together; what is read stays within it too.
using AttachedFile = std::function<void(fz_buffer* data, const std::vector<const AttachmentEntry*>& entries)>;
void eachAttachedFile(fz_context* ctx, DocumentBackend& source, const AttachedFile& each);

// Writes the document as PDF into out: page content, annotation appearances, boxes, document
// information and the outline. Each page is written as it is drawn and let go, so that memory
// holds one page at a time (and the fonts pages share). Throws C++ exceptions (nothing usable
// is left in out then). With embedAllFonts, faces standing in for fonts the source did not
// embed are embedded too. Without attachments, the document's attached files are not read.
void writePdfFrom(fz_context* ctx, DocumentBackend& source, fz_output* out, const PageProgress& progress,
                  bool embedAllFonts = false, bool attachments = true);
// Writes the document as an OFD package into out, page by page likewise: page content as OFD
// graphic units, fonts and images as package resources, boxes, document information and the
// outline. Throws likewise.
void writeOfdFrom(fz_context* ctx, DocumentBackend& source, fz_output* out, const PageProgress& progress);

// A model with no format of its own: pages with boxes and document information only. Its format
// is fixed by the first save in a chosen format; it then saves in that format.
std::unique_ptr<DocumentBackend> newBlankBackend();
// Fixes the format of a blank model; no effect on other models.
void fixBlankFormat(DocumentBackend& model, DocFormat format);

} // namespace kestrum
