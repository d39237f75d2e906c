#pragma once

#include <kestrum/annots.h>
#include <kestrum/document.h>

class DocumentDetail;
class PageGraphicsItem;

// The page an annotation lies on, as the annotation model reads it. The view's page item is
// one; the model names it by pageItem() without knowing it.
class AnnotatedPage {
public:
    virtual int pageIndex() const = 0;
    // Whether the page has been rendered for its current request.
    virtual bool isImageReady() const = 0;
    // A new reference each, null when the engine has none. Blocking loads wait for the worker.
    virtual nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> pdfDocPage(bool blocking) = 0;
    virtual nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> pdfPageAnnots(bool blocking) = 0;
    virtual DocumentDetail* documentDetail() const = 0;
    virtual PageGraphicsItem* pageItem() const = 0;

protected:
    ~AnnotatedPage() = default;
};
