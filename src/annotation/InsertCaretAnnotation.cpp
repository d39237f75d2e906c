/*
 * Draws the insert caret and gives access to its colour. The shape has no points of its own: it is
 * rebuilt from the bounding rectangle on each request, so a changed rectangle is enough to move or
 * resize it. Drawing and painting share that path, while hit testing uses the plain rectangle.
 */
#include "annotation/InsertCaretAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "document/AnnotationShapes.h"
#include "document/PdfConversions.h"

#include <QDebug>

using namespace nsKestrum;

std::shared_ptr<IAnnotationAppearance> InsertCaretAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPCaret>();
    if (!ap)
        return nullptr;
    return std::make_shared<InsertCaretAppearance>(shared_from_this(), ap);
}

void InsertCaretAnnotation::saveAsDefault()
{
    saveStyle(QJsonObject());
}

void InsertCaretAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    const auto caret = appearance();
    if (!caret)
        return;
    // These fallbacks apply per key: a style without "Color" gives opaque 0xFFFE0505, and one
    // without "Opacity" gives 1.0.
    caret->asInsertCaretAppearance()->setColor(AnnotationStyles::color(style, QStringLiteral("Color"), 0xFFFE0505));
    caret->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
}

std::shared_ptr<InsertCaretAppearance> InsertCaretAppearance::asInsertCaretAppearance()
{
    return self<InsertCaretAppearance>();
}

QColor InsertCaretAppearance::color() const
{
    return toQColor(PdfAutoPtr<IPDFColor>(ap()->GetColor()));
}

void InsertCaretAppearance::setColor(const QColor& color)
{
    ap()->SetColor(toPdfColor(color).get());
}

QPainterPath InsertCaretAppearance::painterPath() const
{
    const QRectF r = boundingRect();
    qDebug() << "Insert caret over" << r;
    QPainterPath path;
    addCaretPath(path, r.x(), r.y(), r.width(), r.height());
    return path;
}

QPainterPath InsertCaretAppearance::hitPath() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void InsertCaretAppearance::drawContent(IPDFContentBuilder* builder)
{
    // The engine's colour object is passed on directly, without the conversion through QColor that
    // color() makes. If the colour cannot be set, nothing is drawn.
    if (!AppearanceDrawing::setColor(builder, PdfAutoPtr<IPDFColor>(ap()->GetColor()), true))
        return;
    builder->SetLineWidth(0.8f);
    AppearanceDrawing::drawPath(builder, 2, painterPath());
}
