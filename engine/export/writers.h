// The writers of the export formats. Each writes the whole source into the file at job.output
// and throws (ExportError or MuPDF's errors through fzCall) when it cannot; job.step is called
// after each page and throws when the export is cancelled.
#pragma once

#include "export-source.h"
#include "page-structure.h"

#include <functional>
#include <string>

namespace kestrum::exporting {

enum class ExportFormat { Docx, Xlsx, Pptx, Text, Pdfa, Epub, Rtf, Html };

struct ExportJob {
    ExportSource& source;
    std::string output;
    int primary = 0;
    int secondary = 0;
    // Told done of total pages; throws when the export is to stop.
    std::function<void(int done, int total)> step;
};

// Calls each(index, list) for every page in order with its display list, then job.step.
void forEachPage(ExportJob& job, const std::function<void(int index, fz_display_list* list)>& each);

// The page's text blocks (and image blocks when images).
PageStructure pageStructure(ExportJob& job, fz_display_list* list, bool images);

void writeDocx(ExportJob& job);
void writeText(ExportJob& job);
void writeHtml(ExportJob& job);
void writeXlsx(ExportJob& job);
void writePptx(ExportJob& job);
void writeEpub(ExportJob& job);
void writeRtf(ExportJob& job);
void writePdfa(ExportJob& job);

} // namespace kestrum::exporting
