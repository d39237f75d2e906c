#pragma once

#include "app/EngineMetaTypes.h"
#include "panels/AnnotationListModel.h"

#include <QList>
#include <QString>

#include <functional>

// The entries of the listed annotations (see isListedAnnotation) of every page in page and list order. The page
// count is asked again before each page; stop() true ends the walk early.
QList<AnnotationListEntry> collectListedAnnotations(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages>& pages,
                                                    const std::function<bool()>& stop);

// FDF files of a document's annotations.
namespace AnnotationFdf {
// The chosen name with ".fdf" appended unless its suffix already is "fdf" in any letter case.
QString exportPath(const QString& chosen);
// The PDF file at documentPath as the FDF file at fdfPath names it (its /F): relative to the
// FDF file's folder, as readers of the FDF file resolve it; its file name when both share one.
QString documentReference(const QString& documentPath, const QString& fdfPath);
// Writes the document's annotations to an FDF file at path, naming the PDF file they annotate
// as reference gives it; false when nothing was written (no form data, as for OFD documents, or
// the file cannot be written).
bool exportTo(nsKestrum::IPDFDocument* document, const QString& path, const QString& reference);
// Adds the annotations of the FDF file at path to the document's pages; false, and nothing
// changed, when the document has no form data or the file cannot be read as FDF.
bool importFrom(nsKestrum::IPDFFactory* factory, nsKestrum::IPDFDocument* document, const QString& path);
} // namespace AnnotationFdf
