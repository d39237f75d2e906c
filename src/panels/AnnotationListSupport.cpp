/*
 * Gathers the annotations the list shows by walking a document's pages, and moves annotations
 * between a document and FDF files. The walk hands its entries back in one list and can be cut
 * short by its caller. Export and import both go through the document's form data, and no function
 * keeps state between calls.
 */
#include "panels/AnnotationListSupport.h"

#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"

#include <QDir>
#include <QFileInfo>

using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFFdfDocument;
using nsKestrum::IPDFFormData;
using nsKestrum::IPDFPageAnnot;
using nsKestrum::IPDFPageAnnotIterator;
using nsKestrum::IPDFPageAnnots;
using nsKestrum::PdfAutoPtr;

QList<AnnotationListEntry> collectListedAnnotations(const PdfAutoPtr<IPDFDocPages>& pages,
                                                    const std::function<bool()>& stop)
{
    QList<AnnotationListEntry> entries;
    // stop() is asked once per page, so a cancelled walk still finishes the page it is on and
    // returns the entries gathered so far. Null pages give an empty list.
    for (int index = 0; pages && index < pages->GetCount() && !stop(); ++index) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(index));
        PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
        if (!annots || annots->IsEmpty())
            continue;
        PdfAutoPtr<IPDFPageAnnotIterator> it(annots->Begin());
        while (it && it->MoveNext()) {
            IPDFPageAnnotPtr annot(it->Current());
            // A null current annotation ends this page only; the walk goes on with the next one.
            if (!annot)
                break;
            if (isListedAnnotation(annot.get()))
                entries.append({annot, annotationContents(annot.get()), annotationSortKeys(annot.get())});
        }
    }
    return entries;
}

namespace AnnotationFdf {

QString exportPath(const QString& chosen)
{
    // "notes.FDF" stays as it is, while "notes.pdf" becomes "notes.pdf.fdf".
    if (QFileInfo(chosen).suffix().compare(QLatin1String("fdf"), Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + QStringLiteral(".fdf");
}

QString documentReference(const QString& documentPath, const QString& fdfPath)
{
    const QFileInfo fdf(fdfPath);
    // With /docs/a.pdf and /docs/out/a.fdf this gives ../a.pdf.
    return QDir(fdf.absolutePath()).relativeFilePath(QFileInfo(documentPath).absoluteFilePath());
}

bool exportTo(nsKestrum::IPDFDocument* document, const QString& path, const QString& reference)
{
    PdfAutoPtr<IPDFFormData> form(document ? document->GetFormData() : nullptr);
    if (!form)
        return false;
    form->SetExportFlag(true);
    PdfAutoPtr<IPDFFdfDocument> fdf(form->ExportFdf(toPdfWideString(reference).get(), 1));
    if (!fdf)
        return false;
    // The file is opened only after the FDF has been built, so a failed ExportFdf leaves a file
    // already at path as it was.
    PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    if (!stream || !stream->open(QIODevice::WriteOnly))
        return false;
    const bool written = fdf->Save(stream.get());
    stream->close();
    return written;
}

bool importFrom(nsKestrum::IPDFFactory* factory, nsKestrum::IPDFDocument* document, const QString& path)
{
    PdfAutoPtr<IPDFFormData> form(document ? document->GetFormData() : nullptr);
    if (!form || !factory)
        return false;
    // Declared before fdf, the stream is destroyed after it.
    PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    if (!stream || !stream->open(QIODevice::ReadOnly))
        return false;
    PdfAutoPtr<IPDFFdfDocument> fdf(factory->CreateFdfDocument());
    return fdf && fdf->Load(stream.get()) && form->ImportFdf(fdf.get());
}

} // namespace AnnotationFdf
