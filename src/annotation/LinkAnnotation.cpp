/*
 * Implements link annotations: where a link leads, how that is described to the user, and how its
 * frame is drawn. A target can be an action list or a destination set on the annotation itself,
 * and the getters consult the list first. The engine annotation is fetched anew in each accessor,
 * and a missing one gives a null, empty or zero result. The frame is built from the link's quads,
 * or from its rectangle when it has none.
 */
#include "annotation/LinkAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "document/PdfConversions.h"

#include <QCoreApplication>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

using namespace nsKestrum;

// ---- annotation

std::shared_ptr<LinkAnnotation> LinkAnnotation::create(const PageAnnotation::Ptr& pageAnnotation)
{
    return std::make_shared<LinkAnnotation>(pageAnnotation);
}

std::shared_ptr<IAnnotationAppearance> LinkAnnotation::appearance()
{
    const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot();
    if (!annot)
        return nullptr;
    const PdfAutoPtr<IPDFAPLink> ap(annot->GetLinkAP());
    if (!ap)
        return nullptr;
    return std::make_shared<LinkAppearance>(shared_from_this(), ap);
}

void LinkAnnotation::saveAsDefault()
{
    // The read lock is held until the method returns, so no writer using the same lock can change
    // the link between reading its first and last property.
    QReadLocker locker(lock());
    const auto base = appearance();
    if (!base)
        return;
    const auto link = base->asLinkAppearance();
    const auto border = link->border();
    QJsonObject style{{QStringLiteral("Opacity"), double(link->opacity())},
                      {QStringLiteral("HighlightMode"), link->highlightMode()}};
    AnnotationStyles::writeBorderEffect(style, *border, QStringLiteral("EffectKind"), QStringLiteral("CloudIntent"));
    AnnotationStyles::writeBorder(style, *border);
    saveStyle(style);
}

void LinkAnnotation::loadDefault()
{
    // The style is loaded before the write lock is taken, so others do not wait on the lock during
    // the file access.
    const QJsonObject style = loadStyle();
    QWriteLocker locker(lock());
    const auto base = appearance();
    if (!base)
        return;
    const auto link = base->asLinkAppearance();
    link->setHighlightMode(AnnotationStyles::integer(style, QStringLiteral("HighlightMode"), 0));
    link->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
    const auto border = link->border();
    // Without stored values the effect kind becomes 1 and the intent 0. The false in the next call
    // leaves the border's dashes as they are.
    AnnotationStyles::readBorderEffect(style, *border, QStringLiteral("EffectKind"), 1, QStringLiteral("CloudIntent"), 0);
    AnnotationStyles::readBorder(style, *border, 0xFFFF0000, false);
}

PdfAutoPtr<IPDFActionList> LinkAnnotation::actions() const
{
    const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot();
    return annot ? PdfAutoPtr<IPDFActionList>(annot->GetActions()) : PdfAutoPtr<IPDFActionList>();
}

// Gives the first action of the list, or null when the annotation, the list, its iterator or a
// first element is missing.
PdfAutoPtr<IPDFAction> LinkAnnotation::firstAction() const
{
    const PdfAutoPtr<IPDFActionList> list = actions();
    if (!list || list->GetCount() == 0)
        return {};
    PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list->Begin());
    if (!it || !it->MoveNext())
        return {};
    return PdfAutoPtr<IPDFAction>(it->Current());
}

PdfAutoPtr<IPDFDestination> LinkAnnotation::destination() const
{
    const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot();
    if (!annot)
        return {};
    const PdfAutoPtr<IPDFActionList> list = actions();
    // A list with actions takes precedence. If its first action is not a page jump the result is
    // null, and the annotation's own destination is not consulted.
    if (list && list->GetCount() != 0) {
        const PdfAutoPtr<IPDFAction> action = firstAction();
        if (!action || action->GetType() != GoToPage)
            return {};
        return PdfAutoPtr<IPDFDestination>(action->GetDestination());
    }
    return PdfAutoPtr<IPDFDestination>(annot->GetDestination());
}

int LinkAnnotation::setDestination(const PdfAutoPtr<IPDFDestination>& destination)
{
    const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot();
    // 0 is returned when there is no engine annotation; otherwise the engine's own result is
    // passed on.
    return annot ? annot->SetDestination(destination.get()) : 0;
}

void LinkAnnotation::setActionList(const PdfAutoPtr<IPDFActionList>& actions)
{
    if (const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot())
        annot->SetActions(actions.get());
}

void LinkAnnotation::setTarget(const PdfAutoPtr<IPDFActionList>& actions, const PdfAutoPtr<IPDFDestination>& destination)
{
    const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot();
    if (!annot)
        return;
    // An own destination set after the actions would replace them.
    annot->SetActions(actions.get());
    // The destination is used only with a null or empty action list. When a list holds an action,
    // a destination passed along with it is ignored.
    if ((!actions || actions->GetCount() == 0) && destination)
        annot->SetDestination(destination.get());
}

int LinkAnnotation::destinationPageIndex() const
{
    // The engine counts page numbers from 1; 0 or less is no page.
    const PdfAutoPtr<IPDFDestination> target = destination();
    const int64_t number = target ? target->GetPageIndex() : 0;
    // Page number 3 becomes index 2, and a missing target is treated as 0 and becomes -1.
    return number > 0 ? static_cast<int>(number - 1) : -1;
}

QString LinkAnnotation::filePath() const
{
    // The action's type is not checked, so callers decide by actionKind() whether a file path is
    // meaningful.
    const PdfAutoPtr<IPDFAction> action = firstAction();
    return action ? toQString(PdfAutoPtr<IPDFWideString>(action->GetFilePath())) : QString();
}

QString LinkAnnotation::uri() const
{
    PdfAutoPtr<IPDFAction> action = firstAction();
    if (!action) {
        // When the list yields nothing, the annotation's single action is tried as well;
        // filePath() has no such fallback.
        if (const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot())
            action.reset(annot->GetAction());
    }
    return action ? toQString(PdfAutoPtr<IPDFByteString>(action->GetURI())) : QString();
}

int LinkAnnotation::actionKind()
{
    // Types beyond OtherAction are capped to it. When there is no action, the member is left alone
    // and its earlier value is returned.
    if (const PdfAutoPtr<IPDFAction> action = firstAction())
        m_actionKind = std::min(action->GetType(), int(OtherAction));
    return m_actionKind;
}

QString LinkAnnotation::actionDescription()
{
    switch (actionKind()) {
    case GoToPage:
        // The zero-based index is turned back into a page number, so index 2 is shown as 3 and a
        // missing page (-1) as 0.
        return QCoreApplication::translate("LinkAnnotation", "跳转到页面: ") + QString::number(destinationPageIndex() + 1);
    case OpenFile:
        return QCoreApplication::translate("LinkAnnotation", "打开文档: ") + filePath();
    case OpenWebPage:
        return QCoreApplication::translate("LinkAnnotation", "打开网页: ") + uri();
    default:
        return QString();
    }
}

// ---- appearance

std::shared_ptr<LinkAppearance> LinkAppearance::asLinkAppearance()
{
    return self<LinkAppearance>();
}

int LinkAppearance::highlightMode() const
{
    return ap()->GetHighlightMode();
}

void LinkAppearance::setHighlightMode(int mode)
{
    ap()->SetHighlightMode(mode);
}

std::shared_ptr<AnnotationBorder> LinkAppearance::border() const
{
    return std::make_shared<AnnotationBorder>(PdfAutoPtr<IPDFAPBorder>(ap()->GetBorder()));
}

QVector<QPointF> LinkAppearance::points() const
{
    QVector<QPointF> quads = toQPointVector(PdfAutoPtr<IPDFPointCollection>(ap()->GetQuadPoints()),
                                            [](const TPDFPoint<float>& p) { return QPointF(p.x, p.y); });
    if (!quads.isEmpty())
        return quads;
    const QRectF r = boundingRect();
    const qreal w = border()->width();
    // The corners run around the rectangle, moved inwards by the border width at left and right
    // only. A rectangle at (10, 20) of size 100 x 30 with width 2 gives (12, 20), (108, 20), (108,
    // 50), (12, 50).
    return {QPointF(r.x() + w, r.y()), QPointF(r.x() + r.width() - w, r.y()),
            QPointF(r.x() + r.width() - w, r.y() + r.height()), QPointF(r.x() + w, r.y() + r.height())};
}

void LinkAppearance::setPoints(const QVector<QPointF>& points)
{
    ap()->SetQuadPoints(toPdfPointCollection(points).get());
}

QPainterPath LinkAppearance::painterPath() const
{
    const QVector<QPointF> quads = points();
    const qreal w = border()->width();
    const qreal h = w / 2;
    QPainterPath path;
    // Points are taken in fours, and an incomplete group at the end is skipped: 6 points make one
    // box.
    for (int i = 0; i + 3 < quads.size(); i += 4) {
        const QPointF& p2 = quads[i + 1];
        const QPointF& p3 = quads[i + 2];
        const QPointF& p4 = quads[i + 3];
        // The third and fourth points give the horizontal span, the second and fourth the vertical
        // one. With w = 2, p2 (110, 20), p3 (10, 50) and p4 (110, 50) give a box from (11, 19) to
        // (109, 51). The corners that points() derives from a rectangle have p3 on the right, so
        // the width is negative, yet for the rectangle (10, 20, 100, 30) the box covers the same
        // area.
        path.addRect(QRectF(p3.x() + h, p2.y() - h, (p4.x() - p3.x()) - w, (p4.y() - p2.y()) + w));
        path.closeSubpath();
    }
    return path;
}

QPainterPath LinkAppearance::hitPath() const
{
    return AppearanceDrawing::quadBoxes(points());
}

bool LinkAppearance::contains(const QPointF& point) const
{
    // Tests the whole rectangle, not the quads, so a point between the boxes of a link over
    // several lines also counts as inside.
    return boundingRect().contains(point);
}

void LinkAppearance::drawContent(IPDFContentBuilder* builder)
{
    const auto frame = border();
    // The frame takes the border's colour; if it cannot be set, the content stays empty.
    if (!AppearanceDrawing::setColor(builder, toPdfColor(frame->color()), false))
        return;
    builder->SetLineWidth(frame->width());
    // Dashes are applied for border style code 1 alone.
    if (frame->style() == 1)
        AppearanceDrawing::setDash(builder, frame->dashes());
    AppearanceDrawing::drawPath(builder, 1, painterPath());
}
