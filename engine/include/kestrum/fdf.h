// Exchange of a PDF document's annotations through FDF files.
#pragma once

#include "stream.h"
#include "values.h"

namespace nsKestrum {

// An FDF file held in memory.
class IPDFFdfDocument : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d91a5c8, 0x7e42, 0x4b6a, 0xa1, 0x57, 0x0c, 0x93, 0x2e, 0x6f, 0x50, 0x01)
    // Reads the whole stream during the call; false (and nothing kept) when it is not an FDF
    // file holding an /FDF dictionary.
    virtual bool Load(IPDFStream* stream) = 0;
    // Writes the FDF file from the stream's start, cutting the stream to its length; true only
    // when every byte was written. An FDF document that holds nothing yet writes an empty one.
    virtual bool Save(IPDFStream* stream) = 0;
};

// The FDF exchange of one PDF document (OFD documents have none).
class IPDFFormData : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d91a5c8, 0x7e42, 0x4b6a, 0xa1, 0x57, 0x0c, 0x93, 0x2e, 0x6f, 0x50, 0x02)
    // Whether ExportFdf takes the annotations (true) or gives an FDF without any (false, the
    // initial state).
    virtual void SetExportFlag(bool annotations) = 0;
    // An FDF document holding the annotations of every page, each with its 0-based /Page, and
    // path as its /F: the PDF file they annotate, as a reader of the FDF file finds it (relative
    // to the FDF file's folder). Links and seal stamps stay out. kind 1 is the only kind: others
    // give null.
    virtual IPDFFdfDocument* ExportFdf(IPDFWideString* path, int kind) = 0;
    // Adds the FDF document's annotations to the pages they name (ones naming no page of this
    // document, links and seal stamps are skipped); false when nothing could be read.
    virtual bool ImportFdf(IPDFFdfDocument* fdf) = 0;
};

} // namespace nsKestrum
