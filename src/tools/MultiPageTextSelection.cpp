/*
 * Holds a text selection as two points per page, an anchor and a focus, and turns them into
 * character indexes only when a text, its rectangles or its tag ids are asked for. A press goes
 * through begin, which sets up the anchor page's part, and each drag through extendTo, which
 * rebuilds the parts of the other pages. Points stay in page-item coordinates and are mapped to
 * page space for the engine's text selector. The selector is fetched anew in each query, so a page
 * that is gone or has no selector yields an empty result. A change of points is followed by a
 * repaint of the page's selection layer.
 */
#include "tools/MultiPageTextSelection.h"

#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "view/TextSelectionGraphicsItem.h"

#include <QGraphicsView>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace nsKestrum;

PageTextSelection::PageTextSelection(PageGraphicsItem* page) : m_pageItem(page) {}

PageGraphicsItem* PageTextSelection::pageItem() const
{
    return m_pageItem.get();
}

// The point is mapped to page space before the engine is asked, with a tolerance of 2.5 in both
// directions. Every negative engine answer is folded into -1, so callers need only test the sign.
int PageTextSelection::charIndexAt(const QPointF& point, int mode) const
{
    PageGraphicsItem* page = pageItem();
    if (!page)
        return -1;
    PdfAutoPtr<IPDFTextSelector> selector = page->pdfTextSelector(true);
    QSharedPointer<PageTransform> context = page->pageContext();
    if (!selector || !context)
        return -1;
    const int index = selector->GetCharIndexAtPoint(context->mapPointToPage(point), mode, 2.5f, 2.5f);
    return index < 0 ? -1 : index;
}

// A direct hit keeps the pressed point as it is. Beside a line both points move to the centre of
// the nearest character, because selectedRange looks up the anchor without a nearest-character
// fallback and would find nothing at the raw point. When -1 is returned, both points stay at the
// pressed point.
int PageTextSelection::start(const QPointF& point)
{
    m_anchor = point;
    m_focus = point;
    const int index = charIndexAt(point, 1);
    if (index >= 0)
        return index;
    // Beside a line (in the margin or a gap): the selection starts at its nearest character.
    const int beside = charIndexBeside(point);
    QPointF centre;
    if (beside < 0 || !charCentre(beside, &centre))
        return -1;
    m_anchor = centre;
    m_focus = centre;
    return beside;
}

void PageTextSelection::setFocusPoint(const QPointF& point)
{
    m_focus = point;
    repaint();
}

// Answers 0 without a page or selector. Callers that pass charCount() - 1 to charCentre then pass
// -1, which it rejects.
int PageTextSelection::charCount() const
{
    PageGraphicsItem* page = pageItem();
    PdfAutoPtr<IPDFTextSelector> selector = page ? page->pdfTextSelector(true) : PdfAutoPtr<IPDFTextSelector>();
    return selector ? selector->GetCharCount() : 0;
}

// The engine gives the character box in page space; its centre is mapped back to item coordinates
// so that it can serve as an anchor or focus. On false, centre is left unwritten.
bool PageTextSelection::charCentre(int index, QPointF* centre) const
{
    PageGraphicsItem* page = pageItem();
    if (!page || index < 0)
        return false;
    PdfAutoPtr<IPDFTextSelector> selector = page->pdfTextSelector(true);
    QSharedPointer<PageTransform> context = page->pageContext();
    if (!selector || !context || index >= selector->GetCharCount())
        return false;
    *centre = context->mapPointFromPage(toQRectF(selector->GetCharBox(index)).center());
    return true;
}

// The edge is the centre of a character, not a corner of the page, so that charIndexAt finds text
// there later. The order of the two points does not matter for the range, as selectedRange sorts
// the indexes.
void PageTextSelection::extendToPageEdge(int direction, const QPointF& point)
{
    QPointF edge;
    if (charCentre(direction == 0 ? 0 : charCount() - 1, &edge)) {
        m_anchor = direction == 0 ? edge : point;
        m_focus = direction == 0 ? point : edge;
    }
    repaint();
}

void PageTextSelection::selectAll()
{
    QPointF first;
    QPointF last;
    // Both ends are looked up before either member is written, so a page without characters keeps
    // its old points instead of a half-changed pair.
    if (!charCentre(0, &first) || !charCentre(charCount() - 1, &last))
        return;
    m_anchor = first;
    m_focus = last;
    repaint();
}

// Scans all character boxes in page space and keeps the best one so far, measuring the vertical
// distance first and the horizontal one second. The cost grows with the number of characters on
// the page.
int PageTextSelection::nearestCharIndex(const QPointF& point) const
{
    PageGraphicsItem* page = pageItem();
    PdfAutoPtr<IPDFTextSelector> selector = page ? page->pdfTextSelector(true) : PdfAutoPtr<IPDFTextSelector>();
    QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    if (!selector || !context)
        return -1;
    const QPointF at = context->mapPointFToPage(point);
    // The nearest line first, then the nearest character on it; boxes of one line differ a little.
    const double sameLine = 0.5;
    int best = -1;
    double bestDy = 0;
    double bestDx = 0;
    const int count = selector->GetCharCount();
    for (int i = 0; i < count; ++i) {
        // Normalizing guarantees top <= bottom and left <= right, which the distances below rely
        // on.
        const QRectF box = toQRectF(selector->GetCharBox(i)).normalized();
        // The distance is 0 inside the box's span, else the gap to the closer edge: for a box from
        // 100 to 110, y = 115 gives 5 and y = 104 gives 0.
        const double dy = std::max({0.0, box.top() - at.y(), at.y() - box.bottom()});
        const double dx = std::max({0.0, box.left() - at.x(), at.x() - box.right()});
        // A box wins outright when it is more than 0.5 closer vertically; within 0.5 it counts as
        // the same line and must be closer horizontally. With a best of dy 4, dx 30, a box at dy
        // 3.4 wins whatever its dx, one at dy 4.3 wins with dx 10 but not with dx 40. On equal
        // distances the lower index stays.
        if (best < 0 || dy < bestDy - sameLine || (dy <= bestDy + sameLine && dx < bestDx)) {
            best = i;
            bestDy = dy;
            bestDx = dx;
        }
    }
    return best;
}

// Takes the nearest character and accepts it only if the point's y lies within that character's
// own box, both edges included. A press above or below the text thus starts no selection, while
// one in the margin at a line's height does.
int PageTextSelection::charIndexBeside(const QPointF& point) const
{
    const int index = nearestCharIndex(point);
    PageGraphicsItem* page = pageItem();
    PdfAutoPtr<IPDFTextSelector> selector = page ? page->pdfTextSelector(true) : PdfAutoPtr<IPDFTextSelector>();
    QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    if (index < 0 || !selector || !context)
        return -1;
    const double y = context->mapPointFToPage(point).y();
    const QRectF box = toQRectF(selector->GetCharBox(index)).normalized();
    return y >= box.top() && y <= box.bottom() ? index : -1;
}

// An anchor that hits no character makes the range empty; only the focus falls back to the nearest
// one. The count includes both ends: an anchor at 7 and a focus at 3 give (3, 5), the characters 3
// to 7, and equal indexes give a count of 1.
std::pair<int, int> PageTextSelection::selectedRange() const
{
    const int from = charIndexAt(m_anchor, 1);
    // A focus off the text ends at the character nearest to it.
    int to = charIndexAt(m_focus, 2);
    if (to < 0 && from >= 0)
        to = nearestCharIndex(m_focus);
    if (from < 0 || to < 0)
        return {0, 0};
    return {std::min(from, to), std::abs(to - from) + 1};
}

QString PageTextSelection::selectedText() const
{
    const auto range = selectedRange();
    if (range.second == 0)
        return QString();
    PdfAutoPtr<IPDFTextSelector> selector = pageItem() ? pageItem()->pdfTextSelector(true) : PdfAutoPtr<IPDFTextSelector>();
    return selector ? toQString(selector->GetText(range.first, range.second)) : QString();
}

QVector<QRectF> PageTextSelection::selectedRects() const
{
    QVector<QRectF> rects;
    const auto range = selectedRange();
    if (range.second == 0)
        return rects;
    PdfAutoPtr<IPDFTextSelector> selector = pageItem() ? pageItem()->pdfTextSelector(true) : PdfAutoPtr<IPDFTextSelector>();
    if (!selector)
        return rects;
    const int count = selector->CountRects(range.first, range.second);
    for (int i = 0; i < count; ++i)
        rects.append(toQRectF(selector->GetRect(i)));
    return rects;
}

// Answers false until the page's image is ready, before any character lookup is made.
bool PageTextSelection::isOverText(const QPointF& point) const
{
    return pageItem() && pageItem()->isImageReady() && charIndexAt(point, 0) >= 0;
}

// Walks the page's content objects and compares the bounds of each text object with the selected
// rectangles, both in page space. An object counts as a whole even if only part of it is selected.
QList<int> PageTextSelection::customTagIds() const
{
    QList<int> ids;
    PageGraphicsItem* page = pageItem();
    const QVector<QRectF> rects = selectedRects();
    if (!page || rects.isEmpty())
        return ids;
    const PdfAutoPtr<IPDFPageObjects> objects = page->pdfPageContentList(true);
    if (!objects)
        return ids;
    const PdfAutoPtr<IPDFByteString> key(toPdfByteString(QStringLiteral("OFDCustom")));
    PdfAutoPtr<IPDFPageObjectIterator> it(objects->Begin());
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IPDFPageObject> object(it->Current());
        if (!object || object->GetType() != PageObjectText)
            continue;
        const QRectF bounds = toQRectF(object->GetBounds()).normalized();
        // The overlap needs an area: rectangles that merely share an edge do not intersect.
        const bool touched = std::any_of(rects.begin(), rects.end(),
                                         [&bounds](const QRectF& r) { return r.normalized().intersects(bounds); });
        if (!touched)
            continue;
        const PdfAutoPtr<IPDFObjectData> extensions(object->GetCustomData());
        const PdfAutoPtr<IPDFObjectValue> entry(extensions ? extensions->GetValue(key.get()) : nullptr);
        // -1 stands for no id: a missing entry, one that is not an integer and a stored -1 are all
        // skipped.
        const int id = entry && entry->GetType() == ObjectValueInteger ? entry->GetInteger() : -1;
        if (id != -1)
            ids << id;
    }
    return ids;
}

void PageTextSelection::repaint()
{
    if (PageGraphicsItem* page = pageItem())
        page->textSelectionItem()->update();
}

MultiPageTextSelection::MultiPageTextSelection(QGraphicsView* view) : m_view(view) {}

// The parts are copied before the members are emptied, since the copies keep them alive for the
// repaint that removes their highlight.
void MultiPageTextSelection::clear()
{
    std::vector<std::shared_ptr<PageTextSelection>> parts = pageSelections();
    m_anchorPart.reset();
    m_otherParts.clear();
    m_state = 0;
    for (const auto& part : parts)
        part->repaint();
}

std::vector<std::shared_ptr<PageTextSelection>> MultiPageTextSelection::pageSelections() const
{
    std::vector<std::shared_ptr<PageTextSelection>> parts;
    if (m_anchorPart)
        parts.push_back(m_anchorPart);
    parts.insert(parts.end(), m_otherParts.begin(), m_otherParts.end());
    return parts;
}

std::shared_ptr<PageTextSelection> MultiPageTextSelection::findPageSelection(PageGraphicsItem* page) const
{
    if (m_anchorPart && m_anchorPart->pageItem() == page)
        return m_anchorPart;
    for (const auto& part : m_otherParts) {
        if (part->pageItem() == page)
            return part;
    }
    return nullptr;
}

// A new part has both points at (0, 0) until the caller sets them. It joins the other parts, which
// the next extendTo on a valid anchor page replaces.
std::shared_ptr<PageTextSelection> MultiPageTextSelection::pageSelection(PageGraphicsItem* page)
{
    if (std::shared_ptr<PageTextSelection> part = findPageSelection(page))
        return part;
    m_otherParts.push_back(std::make_shared<PageTextSelection>(page));
    return m_otherParts.back();
}

QString MultiPageTextSelection::pageText(PageGraphicsItem* page) const
{
    std::shared_ptr<PageTextSelection> part = findPageSelection(page);
    return part ? part->selectedText() : QString();
}

QString MultiPageTextSelection::selectedText() const
{
    QStringList texts;
    for (const auto& part : pageSelections()) {
        const QString text = part->selectedText();
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(QLatin1Char(' '));
}

// Keys are the engine page's own index, with the page item's index as the fallback when no engine
// page is available. The set drops ids that repeat on a page.
std::map<int, std::set<int>> MultiPageTextSelection::customTagIds() const
{
    std::map<int, std::set<int>> ids;
    for (const auto& part : pageSelections()) {
        PageGraphicsItem* page = part->pageItem();
        const QList<int> found = part->customTagIds();
        if (!page || found.isEmpty())
            continue;
        const PdfAutoPtr<IPDFDocPage> enginePage = page->pdfDocPage(true);
        const int index = enginePage ? enginePage->GetIndex() : page->pageIndex();
        ids[index].insert(found.begin(), found.end());
    }
    return ids;
}

bool MultiPageTextSelection::hasSelectedText() const
{
    return !selectedText().isEmpty();
}

// The earlier selection is cleared before the new point is tested, so a press away from text also
// deselects. The part is stored only after start succeeds; otherwise the state stays 0 and
// extendTo has no anchor to work from.
int MultiPageTextSelection::begin(PageGraphicsItem* page, const QPointF& point)
{
    clear();
    auto part = std::make_shared<PageTextSelection>(page);
    // Index 0 is the page's first character: a selection starts there too.
    if (part->start(point) < 0)
        return 0;
    m_anchorPart = part;
    m_state = 1;
    return 1;
}

namespace {

// The item's scene position serves as the top left corner; the bounding rectangle supplies only
// the size.
QRectF sceneRectOf(QGraphicsItem* item)
{
    return QRectF(item->scenePos(), item->boundingRect().size());
}

// The scene point kept inside the item, truncated to whole units, in the item's coordinates.
QPointF clampToPageItem(QGraphicsItem* item, const QPointF& scenePoint)
{
    const QRectF r = sceneRectOf(item);
    // For a page from x = 20 to 620, a pointer at 700.6 gives 620 and one at 300.7 gives 300.
    const double x = std::trunc(qBound(r.left(), scenePoint.x(), r.right()));
    const double y = std::trunc(qBound(r.top(), scenePoint.y(), r.bottom()));
    return item->mapFromScene(QPointF(x, y));
}

} // namespace

// Rebuilds the selection for the current pointer position instead of adjusting the previous one,
// so pages the pointer has left again drop out. Without an anchor part, its page or a document
// scene nothing changes.
void MultiPageTextSelection::extendTo(const QPoint& viewPoint)
{
    PageGraphicsItem* anchorPage = m_anchorPart ? m_anchorPart->pageItem() : nullptr;
    auto* scene = m_view ? dynamic_cast<DocumentGraphicsScene*>(m_view->scene()) : nullptr;
    if (!anchorPage || !scene)
        return;
    const QPointF scenePoint = m_view->mapToScene(viewPoint);
    const int anchorIndex = scene->indexOfPageItem(anchorPage);
    if (anchorIndex < 0)
        return;
    PageGraphicsItem* pointerPage = nullptr;
    // The view lists items topmost first, so the first page found is the uppermost one under the
    // pointer.
    for (QGraphicsItem* item : m_view->items(viewPoint)) {
        if (item->type() == PageGraphicsItem::Type) {
            pointerPage = static_cast<PageGraphicsItem*>(item);
            break;
        }
    }
    std::vector<std::shared_ptr<PageTextSelection>> dropped;
    // The old parts leave the member but stay alive in dropped, so their pages can still be
    // repainted.
    dropped.swap(m_otherParts);
    for (const auto& part : dropped)
        part->repaint();
    // Over the gap between pages the other parts are already gone, while the anchor part keeps the
    // points it had.
    if (!pointerPage)
        return;
    if (pointerPage == anchorPage) {
        m_anchorPart->setFocusPoint(clampToPageItem(anchorPage, scenePoint));
        return;
    }
    const QRectF anchorRect = sceneRectOf(anchorPage);
    // Past the anchor page's end the part runs to its last character (the page's corner
    // itself is seldom on text).
    if (anchorRect.right() < scenePoint.x() || anchorRect.bottom() < scenePoint.y())
        m_anchorPart->extendToPageEdge(1, m_anchorPart->anchor());
    else if (anchorRect.left() > scenePoint.x() || anchorRect.top() > scenePoint.y())
        m_anchorPart->extendToPageEdge(0, m_anchorPart->anchor());
    const int pointerIndex = scene->indexOfPageItem(pointerPage);
    // Both ends are excluded, as the anchor and pointer pages have their own parts: indexes 2 and
    // 5 select pages 3 and 4 in full, neighbours none.
    for (int i = std::min(anchorIndex, pointerIndex) + 1; i < std::max(anchorIndex, pointerIndex); ++i) {
        auto part = std::make_shared<PageTextSelection>(scene->pageItem(i));
        part->selectAll();
        m_otherParts.push_back(part);
    }
    auto last = std::make_shared<PageTextSelection>(pointerPage);
    // On a page after the anchor page the selection runs from the first character to the pointer,
    // on an earlier one from the pointer to the last character.
    last->extendToPageEdge(anchorIndex < pointerIndex ? 0 : 1, clampToPageItem(pointerPage, scenePoint));
    m_otherParts.push_back(last);
}
