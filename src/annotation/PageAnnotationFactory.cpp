// The typed-annotation factory of PageAnnotation: every call builds a new typed annotation
// that shares the page annotation.
#include "annotation/PageAnnotation.h"

#include "annotation/InkAnnotation.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/LinkAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/SignatureIds.h"
#include "annotation/StampAnnotation.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "annotation/UnknownAnnotation.h"

// Chooses the class from type() at the moment of the call. An object handed out earlier keeps its
// class, and two calls give two separate objects over the same page annotation.
std::shared_ptr<Annotation> PageAnnotation::createAnnotation()
{
    switch (type()) {
    case AnnotationType::Highlight:
    case AnnotationType::Underline:
    case AnnotationType::Strikeout:
    case AnnotationType::SquigglyUnderline:
        // Passing false keeps the subtype in charge: the factory behind it picks the class from
        // type(). The area highlight has its own case below and never comes this way.
        return createTextMarkupAnnotation(false);
    case AnnotationType::AreaHighlight:
        return createAreaHighlightAnnotation();
    case AnnotationType::InsertCaret:
        return createInsertCaretAnnotation();
    case AnnotationType::Rectangle:
        return createRectangleAnnotation();
    case AnnotationType::Oval:
        return createOvalAnnotation();
    case AnnotationType::Arrow:
        return createArrowAnnotation();
    case AnnotationType::Line:
        return createLineAnnotation();
    case AnnotationType::Polygon:
        return createPolygonAnnotation();
    case AnnotationType::PolyLine:
        return createPolylineAnnotation();
    case AnnotationType::Cloud:
        return createCloudAnnotation();
    case AnnotationType::TypeWriter:
        return createTypeWriterAnnotation();
    case AnnotationType::TextBox:
        return createTextBoxAnnotation();
    case AnnotationType::Link:
        return createLinkAnnotation();
    case AnnotationType::Stamp:
        // A second choice follows inside: the stamp subtype alone does not tell a seal from a
        // plain stamp.
        return createStampAnnotation();
    case AnnotationType::Ink:
        return createInkAnnotation();
    default:
        // Notes, callouts, file attachments, watermarks and redactions have no class of their
        // own.
        return createUnknownAnnotation();
    }
}

// With area set, type() is not looked at, so even an underline comes back as an area highlight
// object. Without it, the result can be null, and callers have to test it.
std::shared_ptr<TextMarkupAnnotation> PageAnnotation::createTextMarkupAnnotation(bool area)
{
    if (area)
        return createAreaHighlightAnnotation();
    return TextMarkupAnnotation::create(type(), shared_from_this());
}

// The caller gets the common base class and need not know whether it holds a rectangle or an oval.
// createRectangleAnnotation and createOvalAnnotation skip this test of the type.
std::shared_ptr<RegionAnnotation> PageAnnotation::createRegionAnnotation()
{
    return RegionAnnotation::create(type(), shared_from_this());
}

std::shared_ptr<BaseTextAnnotation> PageAnnotation::createBaseTextAnnotation()
{
    auto annotation = BaseTextAnnotation::create(shared_from_this());
    // The object is built without being told its type, so the type is handed over here, before the
    // caller sees it.
    annotation->setAnnotationType(type());
    return annotation;
}

std::shared_ptr<StampAnnotation> PageAnnotation::createStampAnnotation()
{
    // Tested on every call, so a stamp that becomes a seal later is seen as one only by objects
    // made after that. The seal is returned through the plain stamp's pointer type.
    if (SignatureIds::isSignature(m_annot))
        return std::make_shared<SignatureAnnotation>(shared_from_this());
    return std::make_shared<StampAnnotation>(shared_from_this());
}

std::shared_ptr<TypeWriterAnnotation> PageAnnotation::createTypeWriterAnnotation()
{
    // shared_from_this() needs a shared pointer that already owns this object; on a PageAnnotation
    // made on the stack it would throw std::bad_weak_ptr. The same holds for the other methods
    // here.
    return std::make_shared<TypeWriterAnnotation>(shared_from_this());
}

std::shared_ptr<TextBoxAnnotation> PageAnnotation::createTextBoxAnnotation()
{
    return std::make_shared<TextBoxAnnotation>(shared_from_this());
}

std::shared_ptr<InkAnnotation> PageAnnotation::createInkAnnotation()
{
    return std::make_shared<InkAnnotation>(shared_from_this());
}

std::shared_ptr<CloudAnnotation> PageAnnotation::createCloudAnnotation()
{
    // A cloud and a polygon read the same engine appearance interface, so either wrapper can be
    // put on such an annotation. They differ in the type they report and in the style defaults
    // they load.
    return std::make_shared<CloudAnnotation>(shared_from_this());
}

std::shared_ptr<ArrowAnnotation> PageAnnotation::createArrowAnnotation()
{
    return std::make_shared<ArrowAnnotation>(shared_from_this());
}

std::shared_ptr<PolylineAnnotation> PageAnnotation::createPolylineAnnotation()
{
    // Its appearance asks for the engine's polyline interface, not the polygon one, so this
    // wrapper cannot stand in for the two closed shapes.
    return std::make_shared<PolylineAnnotation>(shared_from_this());
}

std::shared_ptr<LineAnnotation> PageAnnotation::createLineAnnotation()
{
    return std::make_shared<LineAnnotation>(shared_from_this());
}

std::shared_ptr<PolygonAnnotation> PageAnnotation::createPolygonAnnotation()
{
    return std::make_shared<PolygonAnnotation>(shared_from_this());
}

std::shared_ptr<LinkAnnotation> PageAnnotation::createLinkAnnotation()
{
    return LinkAnnotation::create(shared_from_this());
}

std::shared_ptr<InsertCaretAnnotation> PageAnnotation::createInsertCaretAnnotation()
{
    return std::make_shared<InsertCaretAnnotation>(shared_from_this());
}

std::shared_ptr<UnknownAnnotation> PageAnnotation::createUnknownAnnotation()
{
    // The fallback of createAnnotation, which therefore gives a usable object for types without a
    // class too.
    return std::make_shared<UnknownAnnotation>(shared_from_this());
}

std::shared_ptr<OvalAnnotation> PageAnnotation::createOvalAnnotation()
{
    return std::make_shared<OvalAnnotation>(shared_from_this());
}

std::shared_ptr<AreaHighlightAnnotation> PageAnnotation::createAreaHighlightAnnotation()
{
    return std::make_shared<AreaHighlightAnnotation>(shared_from_this());
}

std::shared_ptr<RectangleAnnotation> PageAnnotation::createRectangleAnnotation()
{
    return std::make_shared<RectangleAnnotation>(shared_from_this());
}
