// The program's handle on one annotation of one page: the engine page annotation with its
// document, the page item that shows it and the lock that serialises access to it. Typed
// annotations (Annotation) and appearances are built from it on demand.
#pragma once

#include "annotation/AnnotatedPage.h"
#include "annotation/AnnotationTypes.h"

#include <kestrum/document.h>

#include <QByteArray>
#include <QReadWriteLock>
#include <QString>

#include <memory>

class Annotation;
class ArrowAnnotation;
class AreaHighlightAnnotation;
class BaseTextAnnotation;
class CloudAnnotation;
class InkAnnotation;
class InsertCaretAnnotation;
class LineAnnotation;
class LinkAnnotation;
class OvalAnnotation;
class PolygonAnnotation;
class PolylineAnnotation;
class RectangleAnnotation;
class RegionAnnotation;
class StampAnnotation;
class TextBoxAnnotation;
class TextMarkupAnnotation;
class TypeWriterAnnotation;
class UnknownAnnotation;

// Always made with std::make_shared: the factory hands out shared pointers to it.
class PageAnnotation : public std::enable_shared_from_this<PageAnnotation> {
public:
    using Ptr = std::shared_ptr<PageAnnotation>;

    PageAnnotation(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot,
                   const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument>& document);
    ~PageAnnotation();

    PageAnnotation(const PageAnnotation&) = delete;
    PageAnnotation& operator=(const PageAnnotation&) = delete;

    // A new reference each; null when there is none.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot> pdfAnnot() const { return m_annot; }
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> pdfDocument() const { return m_document; }

    PageGraphicsItem* pageItem() const { return m_page ? m_page->pageItem() : nullptr; }
    void setPageItem(AnnotatedPage* page) { m_page = page; }
    // The page item's page index; 0 without a page item.
    int pageIndex() const;
    // Position in the page's annotation list in document order; -1 when the annotation is not
    // (or no longer) in it, or without an engine annotation or a page item.
    int indexInPage() const;

    // -1 without an engine annotation.
    int annotId() const;
    AnnotationType type() const;
    QString typeName() const;
    // The annotation object exists and has an appearance.
    bool hasAppearance() const;
    // Every wrapper of the same engine annotation answers the same lock (recursive): whoever
    // reads or changes the annotation through any wrapper serialises with the others.
    QReadWriteLock* lock() const { return m_lock.get(); }
    // The serialised annotation, as IPDFPageAnnots::ImportAnnot takes it back.
    QByteArray exportData() const;
    // Hides the annotation while its text is edited in place, or shows it again. The Hidden flag
    // set so belongs to the edit, not to the annotation: exportData records it shown meanwhile,
    // through whichever wrapper. Callers hold the write lock.
    void setHiddenForEditing(bool hidden);

    // The same engine annotation of the same document.
    static bool isSame(const Ptr& a, const Ptr& b);

    // Typed annotations, new on every call. createAnnotation chooses the class by type().
    std::shared_ptr<Annotation> createAnnotation();
    // area: an area highlight whatever the subtype; otherwise the class of types 1-4, or null.
    std::shared_ptr<TextMarkupAnnotation> createTextMarkupAnnotation(bool area);
    // Rectangle or oval by type(); null for other types.
    std::shared_ptr<RegionAnnotation> createRegionAnnotation();
    // A text annotation typed by the engine subtype.
    std::shared_ptr<BaseTextAnnotation> createBaseTextAnnotation();
    // A seal (a stamp with an integer "SignId") or a plain stamp.
    std::shared_ptr<StampAnnotation> createStampAnnotation();
    // One class each, whatever the type.
    std::shared_ptr<TypeWriterAnnotation> createTypeWriterAnnotation();
    std::shared_ptr<TextBoxAnnotation> createTextBoxAnnotation();
    std::shared_ptr<InkAnnotation> createInkAnnotation();
    std::shared_ptr<CloudAnnotation> createCloudAnnotation();
    std::shared_ptr<ArrowAnnotation> createArrowAnnotation();
    std::shared_ptr<PolylineAnnotation> createPolylineAnnotation();
    std::shared_ptr<LineAnnotation> createLineAnnotation();
    std::shared_ptr<PolygonAnnotation> createPolygonAnnotation();
    std::shared_ptr<LinkAnnotation> createLinkAnnotation();
    std::shared_ptr<InsertCaretAnnotation> createInsertCaretAnnotation();
    std::shared_ptr<UnknownAnnotation> createUnknownAnnotation();
    std::shared_ptr<OvalAnnotation> createOvalAnnotation();
    std::shared_ptr<AreaHighlightAnnotation> createAreaHighlightAnnotation();
    std::shared_ptr<RectangleAnnotation> createRectangleAnnotation();

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot> m_annot;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> m_document;
    AnnotatedPage* m_page = nullptr; // not owned
    std::shared_ptr<QReadWriteLock> m_lock;
};
