/*
 * Defines all eight writers to throw ExportError at once, leaving the job unread. It cannot be
 * linked with writer-rtf.cpp or writer-xlsx.cpp, which define writeRtf and writeXlsx too.
 */
#include "writers.h"

namespace kestrum::exporting {

namespace {
[[noreturn]] void unavailable()
{
    throw ExportError("this format cannot be written yet");
}
} // namespace

void writeDocx(ExportJob&) { unavailable(); }
void writeText(ExportJob&) { unavailable(); }
void writeHtml(ExportJob&) { unavailable(); }
void writeXlsx(ExportJob&) { unavailable(); }
void writePptx(ExportJob&) { unavailable(); }
void writeEpub(ExportJob&) { unavailable(); }
void writeRtf(ExportJob&) { unavailable(); }
void writePdfa(ExportJob&) { unavailable(); }

} // namespace kestrum::exporting
