/*
 * Draws rectangle and oval annotations from an engine appearance and saves and restores their
 * default style. An annotation makes an appearance object around the engine's, and the save and
 * load methods reach its fill, opacity, margins and border through that object. The outlines
 * derive from the bounding rectangle and the border: painterPath is the centre line of the border,
 * fillPath the interior, and the stroke and hit paths are widened from painterPath. A cloudy
 * border replaces the plain rectangle with a cloud built inside the bounding rectangle, so the
 * border's effect and width must be set before setRegionRect sizes that rectangle.
 */
#include "annotation/RegionAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "app/Json.h"
#include "document/CloudyBorder.h"
#include "document/GraphicsPath.h"
#include "document/PdfConversions.h"

#include <algorithm>
#include <cmath>

using namespace nsKestrum;

// ---- annotations

std::shared_ptr<RegionAnnotation> RegionAnnotation::create(int type, const PageAnnotation::Ptr& pageAnnotation)
{
    if (type == AnnotationType::Rectangle)
        return std::make_shared<RectangleAnnotation>(pageAnnotation);
    if (type == AnnotationType::Oval)
        return std::make_shared<OvalAnnotation>(pageAnnotation);
    return nullptr;
}

std::shared_ptr<IAnnotationAppearance> RectangleAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPRegion>();
    if (!ap)
        return nullptr;
    // shared_from_this needs the annotation to be held by a shared_ptr already, as create makes
    // it. Each call returns a new appearance object.
    return std::make_shared<RegionAppearance>(shared_from_this(), ap);
}

std::shared_ptr<IAnnotationAppearance> OvalAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPRegion>();
    if (!ap)
        return nullptr;
    return std::make_shared<OvalAppearance>(shared_from_this(), ap);
}

// Does nothing when the engine gives no appearance. The keys written here are the ones loadDefault
// reads, so a renamed key must change in both.
void RegionAnnotation::saveAsDefault()
{
    const auto base = appearance();
    if (!base)
        return;
    const auto region = base->asRegionAppearance();
    const auto border = region->border();
    QJsonObject style{{QStringLiteral("FillColor"), AnnotationStyles::colorValue(region->fillColor())},
                      {QStringLiteral("Opacity"), double(region->opacity())},
                      {QStringLiteral("Margins"), marginsToJson(region->margins())}};
    AnnotationStyles::writeBorder(style, *border);
    AnnotationStyles::writeBorderEffect(style, *border, QStringLiteral("Effect"), QStringLiteral("Intent"));
    saveStyle(style);
}

void RegionAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    const auto base = appearance();
    if (!base)
        return;
    const auto region = base->asRegionAppearance();
    region->setFillColor(AnnotationStyles::color(style, QStringLiteral("FillColor"), 0));
    region->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
    region->setMargins(AnnotationStyles::margins(style, QStringLiteral("Margins")));
    const auto border = region->border();
    AnnotationStyles::readBorder(style, *border, 0xFFFF0000, true);
    AnnotationStyles::readBorderEffect(style, *border, QStringLiteral("Effect"), 1, QStringLiteral("Intent"), 0);
}

// ---- appearances

std::shared_ptr<RegionAppearance> RegionAppearance::asRegionAppearance()
{
    return self<RegionAppearance>();
}

QColor RegionAppearance::fillColor() const
{
    return toQColor(PdfAutoPtr<IPDFColor>(ap()->GetFillColor()));
}

void RegionAppearance::setFillColor(const QColor& color)
{
    // The temporary engine colour lives until the end of the full statement, so the pointer stays
    // valid during the call.
    ap()->SetFillColor(toPdfColor(color).get());
}

QMarginsF RegionAppearance::margins() const
{
    return toQMarginsF(ap()->GetMargins());
}

void RegionAppearance::setMargins(const QMarginsF& margins)
{
    ap()->SetMargins(toPdfMargins(margins));
}

QMarginsF RegionAppearance::cloudMargins(const QRectF& rect) const
{
    const float width = border()->width();
    const double margin = width / 2.0 + cloudyBorderSize(1, width);
    // Capped at half the side so that taking the margins off cannot turn the rectangle inside out:
    // with a margin of 8, a side of 10 gives 5 and shrinks to nothing, not to -6.
    const double dx = std::min(margin, std::abs(rect.width()) / 2);
    const double dy = std::min(margin, std::abs(rect.height()) / 2);
    return QMarginsF(dx, dy, dx, dy);
}

void RegionAppearance::setRegionRect(const QRectF& rect)
{
    if (!border()->isCloudy()) {
        setBoundingRect(rect);
        return;
    }
    // Tools pass rectangles drawn in any direction: grow the normalised one outwards.
    const QRectF normalized = rect.normalized();
    // With a margin of 8 a drawn side of 100 is stored as 116, and innerPolygon takes 8 off each
    // end to get 100 back. Both use cloudMargins, so they have to change together.
    setBoundingRect(normalized.marginsAdded(cloudMargins(normalized)));
}

QPolygonF RegionAppearance::innerPolygon() const
{
    const QRectF bounds = boundingRect();
    if (!border()->isCloudy())
        return QPolygonF(bounds);
    const QRectF normalized = bounds.normalized();
    return QPolygonF(normalized.marginsRemoved(cloudMargins(normalized)));
}

std::shared_ptr<GraphicsPath> RegionAppearance::cloudyPath() const
{
    QPainterPath path;
    path.addPolygon(QPolygonF(innerPolygon().boundingRect().normalized()));
    path.closeSubpath();
    // The cloud is built at intensity 1 whatever the stored intensity.
    return std::make_shared<GraphicsPath>(makeCloudyPath(GraphicsPath(path, 1), 1, border()->width()));
}

QRectF RegionAppearance::insetRect(qreal inset) const
{
    // The page-space rectangle keeps a negative height: shrinking moves its top down.
    const QRectF r = boundingRect();
    // For a top of 100, a height of -40 and an inset of 2 this gives a top of 98 and a height of
    // -36: the far edge moves from 60 to 62.
    return QRectF(r.x() + inset, r.y() - inset, r.width() - 2 * inset, r.height() + 2 * inset);
}

QPainterPath RegionAppearance::painterPath() const
{
    if (border()->isCloudy())
        return cloudyPath()->toPainterPath();
    QPainterPath path;
    // Half the width in, so that the stroke, centred on this line, ends at the bounding rectangle.
    // For width 4 the line runs 2 inside and the stroke covers 0 to 4.
    path.addRect(insetRect(border()->width() / 2.0));
    return path;
}

QPainterPath RegionAppearance::fillPath() const
{
    if (border()->isCloudy()) {
        // Works on a copy: the cloud is flattened to points and a closed curve is laid through
        // them.
        GraphicsPath flat = *cloudyPath();
        flat.flatten(nullptr, 0.01f);
        GraphicsPath smooth(QPainterPath(), 1);
        smooth.setFillMode(1);
        smooth.addClosedCurve(flat.points());
        return smooth.toPainterPath();
    }
    QPainterPath path;
    // The full width in, where the border stroke ends, so the interior does not run under the
    // border: for width 4 the fill starts 4 inside.
    path.addRect(insetRect(border()->width()));
    return path;
}

QPainterPath RegionAppearance::strokePath() const
{
    return AppearanceDrawing::stroke(painterPath(), border()->width());
}

QPainterPath RegionAppearance::hitPath() const
{
    // A border thinner than the minimum hit width is widened to it, so that a thin line can still
    // be picked.
    return AppearanceDrawing::stroke(painterPath(), ShapeDrawing::hitWidth(border()->width(), minimumHitWidth()),
                                     hitJoin());
}

bool RegionAppearance::contains(const QPointF& point) const
{
    return fillColor().alpha() != 0 ? fillPath().contains(point) : hitPath().contains(point);
}

bool RegionAppearance::moveBy(const QPointF& offset)
{
    // The stored rectangle already holds any cloud margins, so it is shifted directly; going
    // through setRegionRect would add them again.
    setBoundingRect(boundingRect().translated(offset));
    return updateAppearanceStream();
}

ShapeStrokeSettings RegionAppearance::strokeSettings(const AnnotationBorder& border) const
{
    ShapeStrokeSettings settings;
    // Otherwise the cap stays at -1 and ShapeDrawing::draw leaves the builder's cap alone.
    if (border.isCloudy())
        settings.lineCap = 0;
    return settings;
}

QPainterPath OvalAppearance::painterPath() const
{
    QPainterPath path;
    // Normalised because the page-space rectangle has a negative height.
    path.addEllipse(insetRect(border()->width() / 2.0).normalized());
    return path;
}

QPainterPath OvalAppearance::fillPath() const
{
    QPainterPath path;
    path.addEllipse(insetRect(border()->width()).normalized());
    return path;
}
