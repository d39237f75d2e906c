// Creates the annotations that users draw: a new engine annotation of the kind's subtype on
// the page, wrapped and typed, with the type's stored default style applied before the
// geometry, the appearance stream drawn, and the dates, author and subject written. Runs on
// the document worker (the tools call it through the worker's blocking call); the page
// annotation it returns is not shared yet, so it takes no lock.
#pragma once

#include "annotation/PageAnnotation.h"

#include <kestrum/document.h>

#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QVector>

#include <functional>

class IAnnotationAppearance;

class AnnotationCreator {
public:
    AnnotationCreator(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument>& document, AnnotatedPage* page);

    // A new engine annotation on top of the page's others; null when the page, its list or
    // the engine refuses.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot> createEngineAnnotation(int engineSubtype);
    // Author (the home folder's name), subject (the type's display name) and creation date.
    static void initCommonProperties(const std::shared_ptr<Annotation>& annotation);

    // Each answers the new annotation, or null when nothing could be created. Geometry is in
    // page space as the tool built it.
    PageAnnotation::Ptr createLink(const QVector<QRectF>& rects);
    PageAnnotation::Ptr createInk(const QVector<QVector<QPointF>>& strokes);
    // A caret as tall as the text, centred on its right edge.
    PageAnnotation::Ptr createInsertCaret(const QRectF& textRect);
    PageAnnotation::Ptr createCloud(const QPolygonF& polygon);
    PageAnnotation::Ptr createPolyline(const QPolygonF& polygon);
    PageAnnotation::Ptr createPolygon(const QPolygonF& polygon);
    PageAnnotation::Ptr createOval(const QRectF& rect);
    // Grown by the cloud's margins when the default style draws a cloudy border.
    PageAnnotation::Ptr createRectangle(const QRectF& rect);
    PageAnnotation::Ptr createArrow(const QLineF& line);
    PageAnnotation::Ptr createLine(const QLineF& line);
    // One annotation over all the rectangles; kind as TextMarkupAnnotationType.
    PageAnnotation::Ptr createTextMarkup(int markupKind, const QVector<QRectF>& rects);
    PageAnnotation::Ptr createAreaHighlight(const QRectF& rect);
    // Text annotations get their rectangle only: the text tool draws them once it has set the
    // text and the font. page becomes the annotation's page. Text and stamps are made upright
    // for the reader of the page as it is shown, turned or not.
    PageAnnotation::Ptr createTextBox(const QRectF& rect, AnnotatedPage* page);
    PageAnnotation::Ptr createTypeWriter(const QRectF& rect, AnnotatedPage* page);
    // The catalogue stamp at its natural size centred on the point, in its template's colour;
    // kept inside a non-empty area (see StampAppearance::placeAt).
    PageAnnotation::Ptr createStamp(const QString& stampName, const QPointF& centre, const QRectF& area = QRectF());

    // The caret rectangle over a text rectangle.
    static QRectF caretRect(const QRectF& textRect);

private:
    using Make = std::function<std::shared_ptr<Annotation>(PageAnnotation&)>;
    using Geometry = std::function<void(IAnnotationAppearance&)>;

    enum Finish { FitAndDraw, DrawOnly, NoDrawing };

    // The common sequence; links get no author, subject or creation date.
    PageAnnotation::Ptr create(int engineSubtype, const Make& make, const Geometry& geometry, bool withMarkup = true,
                               Finish finish = FitAndDraw, AnnotatedPage* page = nullptr);
    // Takes a just created annotation out of the page again.
    void removeEngineAnnotation(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot);
    // The page's own rotation; 0 without a page.
    int pageRotation() const;
    // Turns the annotation's drawing with the page, so that it reads upright where it is shown.
    void makeUpright(IAnnotationAppearance& appearance) const;

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> m_document;
    AnnotatedPage* m_page; // not owned
};
