/*
 * Answers a click on page content with the action list of the object that was hit. hitTest
 * converts the item point to page space and hands it to search on the document worker; search
 * walks the content objects in order and asks regionContains about the first action of those that
 * carry actions. Missing data skips the object or gives a null result.
 */
#include "tools/ContentActionHitTester.h"

#include "document/DocumentWorker.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/ShapeGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <QLineF>
#include <QPainterPath>

using namespace nsKestrum;

namespace {

bool samePoint(const QPointF& a, const QPointF& b)
{
    return fuzzyEqualCoordinate(a.x(), b.x()) && fuzzyEqualCoordinate(a.y(), b.y());
}

} // namespace

bool ContentActionHitTester::regionContains(IPDFPathItems* region, const QPointF& point)
{
    if (!region)
        return false;
    const int n = region->GetCount();
    if (n < 2)
        return false;
    auto at = [region](int i) { return toQPointF(region->GetPoint(i)); };
    // A single point, however often repeated, has no area and no segment: it holds nothing.
    bool distinct = false;
    for (int i = 1; i < n && !distinct; ++i)
        distinct = !samePoint(at(i), at(0));
    if (!distinct)
        return false;

    QPainterPath path;
    QPointF start(0, 0);
    for (int i = 0; i < n;) {
        switch (region->GetType(i)) {
        case PathPointMoveTo:
            start = at(i);
            path.moveTo(start);
            i += 1;
            break;
        case PathPointLineTo:
            path.lineTo(at(i));
            i += 1;
            break;
        case PathPointCurveTo:
            // A cubic segment takes three consecutive CurveTo items: in a list of one MoveTo and
            // three CurveTo, i is 1, 1 + 2 < 4 holds and i moves on to 4.
            if (i + 2 < n) {
                path.cubicTo(at(i), at(i + 1), at(i + 2));
                i += 3;
            } else if (i + 2 == n) {
                path.quadTo(at(i), at(i + 1));
                i += 1; // the last item is looked at once more by its own type
            } else {
                i += 1;
            }
            break;
        default:
            i += 1;
            break;
        }
    }
    QPointF last(0, 0);
    // Steps back over end points that repeat the start. For (0,0), (10,0), (0,0) last becomes
    // (10,0), so a line drawn out and back keeps a segment to test although its path has no area.
    for (int k = n - 1; k >= 1; --k) {
        last = at(k);
        if (!samePoint(last, start))
            break;
    }
    path.lineTo(start);
    path.closeSubpath();
    if (path.contains(point))
        return true;
    // The slack applies to the sum of the two distances, not to the distance from the line.
    // Between (0,0) and (10,0), the point (5,0.1) gives about 10.002 and hits; (5,0.3) gives about
    // 10.018 and misses.
    const double d1 = QLineF(point, start).length();
    const double d2 = QLineF(point, last).length();
    const double d = QLineF(start, last).length();
    return d1 + d2 <= d + 0.01 && d <= d1 + d2;
}

PdfAutoPtr<IPDFActionList> ContentActionHitTester::search(const QPointF& pagePoint) const
{
    const PdfAutoPtr<IPDFPageObjects> contents = m_pageItem->pdfPageContentList(false);
    if (!contents || contents->GetCount() == 0)
        return {};
    const PdfAutoPtr<IPDFByteString> key(toPdfByteString(QStringLiteral("OFDAction")));
    PdfAutoPtr<IPDFPageObjectIterator> it(contents->Begin());
    // MoveNext comes before the first Current. An object without custom data, entry or actions is
    // passed over and the walk goes on.
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IPDFPageObject> object(it->Current());
        const PdfAutoPtr<IPDFObjectData> extensions(object ? object->GetCustomData() : nullptr);
        const PdfAutoPtr<IPDFObjectValue> entry(extensions ? extensions->GetValue(key.get()) : nullptr);
        PdfAutoPtr<IPDFActionList> actions(entry ? entry->GetActions() : nullptr);
        if (!actions || actions->GetCount() == 0)
            continue;
        // Only the first action's region decides; the whole list is the answer.
        PdfAutoPtr<IPDFIterator<IPDFAction*>> first(actions->Begin());
        if (!first || !first->MoveNext())
            continue;
        const PdfAutoPtr<IPDFAction> action(first->Current());
        const PdfAutoPtr<IPDFPathItems> region(action ? action->GetRegion() : nullptr);
        if (regionContains(region.get(), pagePoint))
            return actions;
    }
    return {};
}

PdfAutoPtr<IPDFActionList> ContentActionHitTester::hitTest(const QPointF& point) const
{
    if (!m_pageItem || !m_pageItem->isImageReady())
        return {};
    const PdfAutoPtr<IPDFDocPage> page = m_pageItem->pdfDocPage(true);
    if (!page)
        return {};
    // Regions are in page space, so the point is converted before the job starts.
    const QPointF at = PageTransform(page).mapPointFToPage(point);
    PdfAutoPtr<IPDFActionList> result;
    DocumentWorker::instance()->sync<PdfAutoPtr<IPDFActionList>>(
        [this, at] { return search(at); }, [&result](PdfAutoPtr<IPDFActionList> found) { result = found; });
    return result;
}
