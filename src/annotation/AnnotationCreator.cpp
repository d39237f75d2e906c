/*
 * Turns the geometry drawn with a tool into a new engine annotation on the page. The makers for
 * the single kinds hand create an engine subtype, a function that makes the typed annotation and a
 * function that sets its geometry. create adds and wraps the engine object, loads the default
 * style, sets the geometry, then refits and draws as the Finish value asks, and writes the dates.
 * Both functions run before create returns, so they can capture arguments by reference. Without a
 * typed annotation or an appearance, the engine object is removed again and the answer is null.
 */
#include "annotation/AnnotationCreator.h"

#include "annotation/Annotation.h"
#include "annotation/InkAnnotation.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/LinkAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/StampAnnotation.h"
#include "annotation/StampProvider.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/PdfConversions.h"

using namespace nsKestrum;

namespace {

// Engine subtypes of the drawn kinds.
enum Subtype {
    LinkSubtype = 2,
    TextBoxSubtype = 3,
    TypeWriterSubtype = 5,
    LineSubtype = 6,
    ArrowSubtype = 7,
    RectangleSubtype = 8,
    OvalSubtype = 9,
    PolygonSubtype = 10,
    PolylineSubtype = 11,
    CloudSubtype = 12,
    CaretSubtype = 18,
    StampSubtype = 17,
    InkSubtype = 20,
};

// A line or arrow: its segment, then the rectangle of its painter path with the endings.
void setLineGeometry(IAnnotationAppearance& appearance, const QLineF& line)
{
    // The segment must be set first, because the painter path measured next follows from it. The
    // default style is already loaded at this point, so the rectangle has room for the line
    // endings of that style.
    appearance.asLineAppearance()->setLine(line);
    appearance.setBoundingRect(appearance.painterPath().boundingRect());
}

} // namespace

AnnotationCreator::AnnotationCreator(const PdfAutoPtr<IPDFDocument>& document, AnnotatedPage* page)
    : m_document(document), m_page(page)
{
}

PdfAutoPtr<IPDFPageAnnot> AnnotationCreator::createEngineAnnotation(int engineSubtype)
{
    if (!m_page || !m_document)
        return {};
    const PdfAutoPtr<IPDFDocPage> page = m_page->pdfDocPage(true);
    if (!page)
        return {};
    const PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
    if (!annots)
        return {};
    // AddAnnot answers an iterator that already stands at the new annotation, so Current is read
    // without a move.
    const PdfAutoPtr<IPDFPageAnnotIterator> it(annots->AddAnnot(engineSubtype));
    return it ? PdfAutoPtr<IPDFPageAnnot>(it->Current()) : PdfAutoPtr<IPDFPageAnnot>();
}

// Called only by create after createEngineAnnotation has succeeded, so m_page and annot are not
// null here.
void AnnotationCreator::removeEngineAnnotation(const PdfAutoPtr<IPDFPageAnnot>& annot)
{
    const PdfAutoPtr<IPDFDocPage> page = m_page->pdfDocPage(true);
    const PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
    if (!annots)
        return;
    const PdfAutoPtr<IPDFPageAnnotIterator> it(annots->End());
    // New annotations go on top: the search starts there.
    while (it && it->MovePrevious()) {
        const PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
        // Entries are matched by id, so the search does not depend on the engine giving the same
        // object for the same annotation twice.
        if (entry && entry->GetId() == annot->GetId()) {
            // The iterator stands at the matched entry and tells the engine what to remove. The
            // search ends here, so the iterator is not moved after the removal.
            annots->RemoveAnnot(it.get());
            return;
        }
    }
}

// The annotation must have a markup description, which is used here without a check; create leaves
// this step out for links.
void AnnotationCreator::initCommonProperties(const std::shared_ptr<Annotation>& annotation)
{
    const auto markup = annotation->markupDescription();
    markup->setAuthor(currentUserName());
    markup->setSubject(Annotation::typeName(annotation->type()));
    markup->setCreationDate(currentPdfDateString());
}

PageAnnotation::Ptr AnnotationCreator::create(int engineSubtype, const Make& make, const Geometry& geometry,
                                              bool withMarkup, Finish finish, AnnotatedPage* page)
{
    const PdfAutoPtr<IPDFPageAnnot> engine = createEngineAnnotation(engineSubtype);
    if (!engine)
        return nullptr;
    const auto pageAnnotation = std::make_shared<PageAnnotation>(engine, m_document);
    // A given page changes only the page item of the wrapper: the engine annotation has been added
    // to m_page in either case.
    pageAnnotation->setPageItem(page ? page : m_page);
    const std::shared_ptr<Annotation> annotation = make(*pageAnnotation);
    // The style comes first, so that it never changes the geometry the user drew.
    if (annotation)
        annotation->loadDefault();
    const auto appearance = annotation ? annotation->appearance() : nullptr;
    if (!appearance) {
        // The engine made an annotation of another kind than asked: leave nothing behind.
        removeEngineAnnotation(engine);
        return nullptr;
    }
    // The geometry may depend on the style loaded above, as with the endings of a line or the
    // margins of a cloudy rectangle.
    geometry(*appearance);
    // Refitting comes before drawing, so that the form is drawn for the final rectangle. DrawOnly
    // keeps the rectangle that the geometry function set, and NoDrawing skips both steps.
    if (finish == FitAndDraw)
        appearance->fitRect();
    // A false answer does not undo the creation: the annotation is still returned, only without a
    // newly drawn form.
    if (finish != NoDrawing)
        appearance->updateAppearanceStream();
    // Links get this date too; only the author, subject and creation date depend on withMarkup.
    annotation->setModifiedDate(currentPdfDateString());
    if (withMarkup)
        initCommonProperties(annotation);
    return pageAnnotation;
}

// The caret is about 1.3 times as wide as the text is high. For a text rectangle at x 100 that is
// 40 wide and 10 high, c is 13 and the left edge is 100 + 40 - 6.5 = 133.5, so the caret spans
// 133.5 to 146.5 around the text's right edge at 140.
QRectF AnnotationCreator::caretRect(const QRectF& textRect)
{
    const double c = textRect.height() * static_cast<double>(1.3f);
    return QRectF(textRect.x() + textRect.width() - 0.5 * c, textRect.y(), c, textRect.height());
}

PageAnnotation::Ptr AnnotationCreator::createLink(const QVector<QRectF>& rects)
{
    return create(
        LinkSubtype, [](PageAnnotation& p) { return p.createLinkAnnotation(); },
        [&](IAnnotationAppearance& appearance) {
            // The quads keep the rectangles apart while the bounding rectangle unites them: a link
            // over two lines of text has two quads inside one rectangle.
            appearance.asLinkAppearance()->setPoints(rectsToQuadPoints(rects));
            appearance.setBoundingRect(unitedRect(rects));
        },
        false);
}

PageAnnotation::Ptr AnnotationCreator::createInk(const QVector<QVector<QPointF>>& strokes)
{
    // No rectangle is set here, unlike for a polyline: that is left to setInkList and to the
    // fitRect call in create.
    return create(
        InkSubtype, [](PageAnnotation& p) { return p.createInkAnnotation(); },
        [&](IAnnotationAppearance& appearance) { appearance.asInkAppearance()->setInkList(strokes); });
}

PageAnnotation::Ptr AnnotationCreator::createInsertCaret(const QRectF& textRect)
{
    return create(
        CaretSubtype, [](PageAnnotation& p) { return p.createInsertCaretAnnotation(); },
        [&](IAnnotationAppearance& appearance) { appearance.setBoundingRect(caretRect(textRect)); });
}

PageAnnotation::Ptr AnnotationCreator::createCloud(const QPolygonF& polygon)
{
    return create(
        CloudSubtype, [](PageAnnotation& p) { return p.createCloudAnnotation(); },
        [&](IAnnotationAppearance& appearance) { appearance.asCloudAppearance()->setPolygon(polygon); });
}

PageAnnotation::Ptr AnnotationCreator::createPolyline(const QPolygonF& polygon)
{
    return create(
        PolylineSubtype, [](PageAnnotation& p) { return p.createPolylineAnnotation(); },
        [&](IAnnotationAppearance& appearance) {
            // The rectangle starts as the bounds of the bare points; fitRect runs after this and
            // can still change it.
            appearance.asPolylineAppearance()->setPolygon(polygon);
            appearance.setBoundingRect(polygon.boundingRect());
        });
}

PageAnnotation::Ptr AnnotationCreator::createPolygon(const QPolygonF& polygon)
{
    return create(
        PolygonSubtype, [](PageAnnotation& p) { return p.createPolygonAnnotation(); },
        [&](IAnnotationAppearance& appearance) { appearance.asPolygonAppearance()->setPolygon(polygon); });
}

PageAnnotation::Ptr AnnotationCreator::createOval(const QRectF& rect)
{
    return create(
        OvalSubtype, [](PageAnnotation& p) { return p.createOvalAnnotation(); },
        [&](IAnnotationAppearance& appearance) { appearance.setBoundingRect(rect); });
}

PageAnnotation::Ptr AnnotationCreator::createRectangle(const QRectF& rect)
{
    // Uses setRegionRect where the oval sets its bounding rectangle, because a cloudy border needs
    // margins around the region. This relies on create having loaded the default style before.
    return create(
        RectangleSubtype, [](PageAnnotation& p) { return p.createRectangleAnnotation(); },
        [&](IAnnotationAppearance& appearance) { appearance.asRegionAppearance()->setRegionRect(rect); });
}

PageAnnotation::Ptr AnnotationCreator::createArrow(const QLineF& line)
{
    return create(
        ArrowSubtype, [](PageAnnotation& p) { return p.createArrowAnnotation(); },
        [&](IAnnotationAppearance& appearance) { setLineGeometry(appearance, line); });
}

PageAnnotation::Ptr AnnotationCreator::createLine(const QLineF& line)
{
    return create(
        LineSubtype, [](PageAnnotation& p) { return p.createLineAnnotation(); },
        [&](IAnnotationAppearance& appearance) { setLineGeometry(appearance, line); });
}

PageAnnotation::Ptr AnnotationCreator::createTextMarkup(int markupKind, const QVector<QRectF>& rects)
{
    const bool area = markupKind == TextMarkupAreaHighlight;
    return create(
        textMarkupPdfSubtype(markupKind), [area](PageAnnotation& p) { return p.createTextMarkupAnnotation(area); },
        [&](IAnnotationAppearance& appearance) {
            appearance.asTextMarkupAppearance()->setPoints(rectsToQuadPoints(rects));
            appearance.setBoundingRect(unitedRect(rects));
        });
}

PageAnnotation::Ptr AnnotationCreator::createAreaHighlight(const QRectF& rect)
{
    // The single rectangle becomes a list of one, so an area highlight takes the same path as text
    // markup and differs only in its kind.
    return createTextMarkup(TextMarkupAreaHighlight, {rect});
}

int AnnotationCreator::pageRotation() const
{
    const PdfAutoPtr<IPDFDocPage> page = m_page ? m_page->pdfDocPage(true) : PdfAutoPtr<IPDFDocPage>();
    return page ? page->GetRotation() : 0;
}

// The annotation takes over the page's rotation value unchanged, which is 0 when the page cannot
// be had.
void AnnotationCreator::makeUpright(IAnnotationAppearance& appearance) const
{
    if (const std::shared_ptr<Annotation> annotation = appearance.annotation())
        annotation->setRotation(pageRotation());
}

// NoDrawing leaves the rectangle exactly as given and draws no form, so the caller has to call
// updateAppearanceStream once the text is set.
PageAnnotation::Ptr AnnotationCreator::createTextBox(const QRectF& rect, AnnotatedPage* page)
{
    return create(
        TextBoxSubtype, [](PageAnnotation& p) { return p.createTextBoxAnnotation(); },
        [&](IAnnotationAppearance& appearance) {
            makeUpright(appearance);
            appearance.setBoundingRect(rect);
        },
        true, NoDrawing, page);
}

PageAnnotation::Ptr AnnotationCreator::createTypeWriter(const QRectF& rect, AnnotatedPage* page)
{
    return create(
        TypeWriterSubtype, [](PageAnnotation& p) { return p.createTypeWriterAnnotation(); },
        [&](IAnnotationAppearance& appearance) {
            makeUpright(appearance);
            appearance.setBoundingRect(rect);
        },
        true, NoDrawing, page);
}

PageAnnotation::Ptr AnnotationCreator::createStamp(const QString& stampName, const QPointF& centre, const QRectF& area)
{
    return create(
        StampSubtype, [](PageAnnotation& p) { return p.createStampAnnotation(); },
        [&](IAnnotationAppearance& appearance) {
            const auto stamp = appearance.asStampAppearance();
            const StampProvider* provider = StampProvider::instance();
            // Text stamps take their template's colour; image stamps keep the default style's.
            if (provider->isPathStamp(stampName)) {
                if (const auto pathStamp = provider->stampPainterPath(stampName, false)) {
                    // The first item that is not null decides the colour: an outline gives its
                    // pen's colour, any other kind its brush's. With a null, a filled and an
                    // outlined item in this order, the filled item's brush colour is taken.
                    for (const auto& item : pathStamp->items) {
                        if (!item)
                            continue;
                        stamp->setColor(item->kind == StampPathItem::Outline ? item->pen.color() : item->brush.color());
                        break;
                    }
                }
            }
            stamp->setStampName(stampName);
            makeUpright(appearance);
            // Placing comes last, when the name, which decides the natural size, and the rotation
            // are set. DrawOnly then keeps this rectangle, since fitRect is not called.
            stamp->placeAt(centre, area);
        },
        true, DrawOnly);
}
