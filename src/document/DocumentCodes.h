// Codes a document and its engine session share: open results, save results, document kinds.
#pragma once

#include <kestrum/document.h>

struct DocumentCodes {
    // The engine's open results and the program's own checks.
    enum OpenResult {
        OpenFailed = nsKestrum::IPDFDocument::OpenFailed,
        OpenSuccess = nsKestrum::IPDFDocument::OpenSuccess,
        OpenFormatError = nsKestrum::IPDFDocument::OpenFormatError,
        OpenUnsupportedSecurity = nsKestrum::IPDFDocument::OpenUnsupportedSecurity,
        OpenPasswordRequired = nsKestrum::IPDFDocument::OpenPasswordRequired,
        OpenTooLarge = nsKestrum::IPDFDocument::OpenTooLarge,
    };

    // Results of the worker part of an in-place save.
    enum SaveResult {
        Saved = 0,
        FileInUse = 1,
        SaveFailed = 3,
        // Written, but what was written did not open again: the file was left as it was.
        SaveUnreadable = 4,
        // The document was opened from a damaged file, which is never written over.
        SaveDamaged = 5,
    };
    // Causes a write reports beside errno values: what it wrote did not open again; the target
    // is the damaged file the document was opened from; the document's package went on in
    // another file; a conversion would have left part of a page out (the document is too large,
    // or a part it uses is one the package holds more than one entry of); the write would have
    // left a part of the package where the document no longer finds it.
    enum WriteCause {
        UnreadableOutput = -1,
        DamagedTarget = -2,
        MovedAway = -3,
        TooLargeToConvert = -4,
        AmbiguousToConvert = -5,
        PartNameLost = -6,
    };

    enum DocumentType {
        OfdDocument = 0,
        PdfDocument = 1,
        UnknownDocument = 2,
    };
};
