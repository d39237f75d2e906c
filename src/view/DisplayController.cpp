/*
 * Keeps the view state and announces changes to it. Setters ignore a value that changes nothing,
 * which also stops views that echo a signal back from looping. Zoom steps go through setScale and
 * page steps through setPageIndex, so the limits are applied there. The main view and thumbnail
 * ranges are merged into a total range whenever one of them is set.
 */
#include "view/DisplayController.h"

#include <QtGlobal>

#include <algorithm>

IndexRange IndexRange::united(const IndexRange& other) const
{
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    // A gap between the two is covered as well: (2, 3) and (7, 9) give (2, 9).
    return IndexRange(std::min(first, other.first), std::max(last, other.last));
}

DisplayController::DisplayController(QObject* parent) : QObject(parent)
{
    // Queued connections can carry an IndexRange only once its type is registered by name.
    qRegisterMetaType<IndexRange>("IndexRange");
}

const QVector<int>& DisplayController::presetScales()
{
    static const QVector<int> presets{10, 25, 50, 75, 100, 125, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
    return presets;
}

void DisplayController::setScale(ScaleMode mode, int factor)
{
    if (mode == m_scaleMode && (factor == 0 || factor == m_scaleFactor))
        return;
    // Zero must be replaced before clamping, which would turn it into 10 instead of 100.
    if (factor == 0)
        factor = 100;
    factor = qBound(kMinScale, factor, kMaxScale);
    m_scaleMode = mode;
    m_scaleFactor = factor;
    emit scaleChanged(m_scaleMode, m_scaleFactor);
}

void DisplayController::zoomIn()
{
    if (m_scaleFactor == kMaxScale)
        return;
    const QVector<int>& presets = presetScales();
    // Finds the first preset strictly above the factor: both 100 and 110 go to 125.
    auto it = std::upper_bound(presets.begin(), presets.end(), m_scaleFactor);
    if (it != presets.end())
        setScale(0, *it);
}

void DisplayController::zoomOut()
{
    if (m_scaleFactor == kMinScale)
        return;
    const QVector<int>& presets = presetScales();
    // Finds the first preset not below the factor, then takes the one before it: 110 finds 125 and
    // goes to 100, while 100 finds itself and goes to 75.
    auto it = std::lower_bound(presets.begin(), presets.end(), m_scaleFactor);
    if (it != presets.begin())
        setScale(0, *(it - 1));
}

void DisplayController::setPageIndex(int index)
{
    // With a page count of 0 every index is refused, so the count has to be set first.
    if (index < 0 || index >= m_pageCount || index == m_pageIndex)
        return;
    m_pageIndex = index;
    emit pageIndexChanged(index);
}

void DisplayController::previousPage()
{
    if (m_pageIndex > 0 && m_pageIndex - 1 < m_pageCount)
        setPageIndex(m_pageIndex - 1);
}

void DisplayController::nextPage()
{
    if (m_pageIndex < m_pageCount - 1)
        setPageIndex(m_pageIndex + 1);
}

void DisplayController::setPageCount(int count)
{
    if (count == m_pageCount)
        return;
    m_pageCount = count;
    emit pageCountChanged(count);
}

void DisplayController::setPageMode(PageMode mode)
{
    // Mapped before the comparison, so that asking for 1 while in 3 emits nothing.
    if (mode == 1)
        mode = 3;
    if (mode == m_pageMode)
        return;
    m_pageMode = mode;
    emit pageModeChanged(mode);
}

void DisplayController::setAnnotationVisible(bool visible)
{
    if (visible == m_annotationVisible)
        return;
    m_annotationVisible = visible;
    emit annotationVisibleChanged(visible);
}

IndexRange DisplayController::mainViewVisibleRange() const
{
    QMutexLocker locker(&m_rangeMutex);
    return m_mainViewRange;
}

void DisplayController::setMainViewVisibleRange(const IndexRange& range)
{
    const IndexRange old = mainViewVisibleRange();
    if (range == old)
        return;
    // Emitted before the new range is stored: a directly connected slot that calls
    // mainViewVisibleRange() still gets the old one and must use the argument.
    emit mainViewVisibleIndexRangeChanged(old, range);
    {
        // The lock ends with this block because updateTotalVisibleRange() takes the same
        // non-recursive mutex through the getter and would deadlock.
        QMutexLocker locker(&m_rangeMutex);
        m_mainViewRange = range;
    }
    updateTotalVisibleRange();
}

void DisplayController::setThumbnailVisibleRange(const IndexRange& range)
{
    m_thumbnailRange = range;
    updateTotalVisibleRange();
}

void DisplayController::updateTotalVisibleRange()
{
    const IndexRange total = mainViewVisibleRange().united(m_thumbnailRange);
    if (total == m_totalRange)
        return;
    const IndexRange old = m_totalRange;
    // Here too the signal precedes the store, so totalVisibleRange() returns the old range during
    // the emission.
    emit totalVisibleIndexRangeChanged(old, total);
    m_totalRange = total;
}
