/*
 * Runs one engine conversion per class: each run passes runEngineExport a callback that picks the
 * format's exporter from the engine's set and sets its options. The flag after the callback is
 * true for HTML and false for the other formats. The classes add no state of their own, so a new
 * format needs only a callback, a flag and a destructor like these.
 */
#include "export/ExportEngineThreads.h"

#include <kestrum/base.h>
#include <kestrum/export.h>

using namespace nsKestrum;

// The wait belongs in this destructor, not just in a base one: once it returns, the ExportToWord
// part is gone, and a run still going would use a destroyed object. The same holds for the classes
// below.
ExportToWord::~ExportToWord() { cancelAndWait(); }

void ExportToWord::run()
{
    // The return type is spelled out so that the Word pointer converts to the common exporter
    // type. A null exporter skips the options and is returned as null.
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFWordExporter* exporter = set->GetWordExporter();
        if (exporter) {
            exporter->SetPrimaryOption(1);
        }
        return exporter;
    }, false);
}

ExportToExcel::~ExportToExcel() { cancelAndWait(); }

void ExportToExcel::run()
{
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFExcelExporter* exporter = set->GetExcelExporter();
        if (exporter) {
            exporter->SetPrimaryOption(0);
            exporter->SetSecondaryOption(1);
        }
        return exporter;
    }, false);
}

ExportToPowerPoint::~ExportToPowerPoint() { cancelAndWait(); }

void ExportToPowerPoint::run()
{
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFPowerPointExporter* exporter = set->GetPowerPointExporter();
        if (exporter) {
            exporter->SetPrimaryOption(0);
            exporter->SetSecondaryOption(0);
        }
        return exporter;
    }, false);
}

ExportToText::~ExportToText() { cancelAndWait(); }

void ExportToText::run()
{
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFTextExporter* exporter = set->GetTextExporter();
        if (exporter) {
            exporter->SetPrimaryOption(0);
        }
        return exporter;
    }, false);
}

ExportToPdfa::~ExportToPdfa() { cancelAndWait(); }

void ExportToPdfa::run()
{
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFPdfaExporter* exporter = set->GetPdfaExporter();
        if (exporter) {
            exporter->SetPrimaryOption(0);
        }
        return exporter;
    }, false);
}

ExportToEpub::~ExportToEpub() { cancelAndWait(); }

void ExportToEpub::run()
{
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFEpubExporter* exporter = set->GetEpubExporter();
        if (exporter) {
            exporter->SetPrimaryOption(1);
        }
        return exporter;
    }, false);
}

ExportToRtf::~ExportToRtf() { cancelAndWait(); }

void ExportToRtf::run()
{
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFRtfExporter* exporter = set->GetRtfExporter();
        if (exporter) {
            exporter->SetPrimaryOption(1);
        }
        return exporter;
    }, false);
}

ExportToHtml::~ExportToHtml() { cancelAndWait(); }

void ExportToHtml::run()
{
    // No option is set here, so the pointer needs no null test before it is returned.
    runEngineExport([](IPDFExporterSet* set) -> IPDFExporter* {
        IPDFHtmlExporter* exporter = set->GetHtmlExporter();
        return exporter;
    }, true);
}
