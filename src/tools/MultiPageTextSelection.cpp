#include "tools/MultiPageTextSelection.h"

#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/PageGraphicsItem.h"
#include "view/TextSelectionGraphicsItem.h"

#include <QStringList>

#include <algorithm>

using namespace nsKestrum;

PageTextSelection::PageTextSelection(PageGraphicsItem* page) : m_pageItem(page) {}

int PageTextSelection::charIndexAt(const QPointF& point, int mode) const
{
    if (!m_pageItem)
        return -1;
    PdfAutoPtr<IPDFTextSelector> selector = m_pageItem->pdfTextSelector(true);
    QSharedPointer<PageTransform> context = m_pageItem->pageContext();
    if (!selector || !context)
        return -1;
    const int index = selector->GetCharIndexAtPoint(context->mapPointToPage(point), mode, 2.5f, 2.5f);
    return index < 0 ? -1 : index;
}

int PageTextSelection::start(const QPointF& point)
{
    m_anchor = point;
    m_focus = point;
    return charIndexAt(point, 1);
}

void PageTextSelection::setFocusPoint(const QPointF& point)
{
    m_focus = point;
    repaint();
}

QPointF PageTextSelection::charCentre(int index) const
{
    PdfAutoPtr<IPDFTextSelector> selector = m_pageItem ? m_pageItem->pdfTextSelector(true) : PdfAutoPtr<IPDFTextSelector>();
    QSharedPointer<PageTransform> context = m_pageItem ? m_pageItem->pageContext() : QSharedPointer<PageTransform>();
    if (!selector || !context)
        return QPointF();
    const QRectF box = toQRectF(selector->GetCharBox(index));
    return context->mapPointFromPage(box.center());
}

void PageTextSelection::selectAll()
{
    PdfAutoPtr<IPDFTextSelector> selector = m_pageItem ? m_pageItem->pdfTextSelector(true) : PdfAutoPtr<IPDFTextSelector>();
    if (selector && selector->GetCharCount() > 0) {
        m_anchor = charCentre(0);
        m_focus = charCentre(selector->GetCharCount() - 1);
    }
    repaint();
}

std::pair<int, int> PageTextSelection::selectedRange() const
{
    const int from = charIndexAt(m_anchor, 1);
    const int to = charIndexAt(m_focus, 2);
    if (from < 0 || to < 0)
        return {0, 0};
    return {std::min(from, to), std::abs(to - from) + 1};
}

QString PageTextSelection::selectedText() const
{
    const auto range = selectedRange();
    if (range.second == 0)
        return QString();
    PdfAutoPtr<IPDFTextSelector> selector = m_pageItem->pdfTextSelector(true);
    return selector ? toQString(selector->GetText(range.first, range.second)) : QString();
}

QVector<QRectF> PageTextSelection::selectedRects() const
{
    QVector<QRectF> rects;
    const auto range = selectedRange();
    if (range.second == 0)
        return rects;
    PdfAutoPtr<IPDFTextSelector> selector = m_pageItem->pdfTextSelector(true);
    if (!selector)
        return rects;
    const int count = selector->CountRects(range.first, range.second);
    for (int i = 0; i < count; ++i)
        rects.append(toQRectF(selector->GetRect(i)));
    return rects;
}

bool PageTextSelection::isOverText(const QPointF& point) const
{
    return m_pageItem && m_pageItem->isImageReady() && charIndexAt(point, 0) >= 0;
}

void PageTextSelection::repaint()
{
    if (m_pageItem)
        m_pageItem->textSelectionItem()->update();
}

MultiPageTextSelection::MultiPageTextSelection(QGraphicsView* view) : m_view(view) {}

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
    for (const auto& part : pageSelections())
        texts << part->selectedText();
    return texts.join(QLatin1Char(' '));
}

bool MultiPageTextSelection::hasSelectedText() const
{
    return !selectedText().isEmpty();
}
