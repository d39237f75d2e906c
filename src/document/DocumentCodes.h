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
    };

    // Results of the worker part of an in-place save.
    enum SaveResult {
        Saved = 0,
        FileInUse = 1,
        SaveFailed = 3,
    };

    enum DocumentType {
        OfdDocument = 0,
        PdfDocument = 1,
        UnknownDocument = 2,
    };
};
