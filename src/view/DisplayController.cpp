#include "view/DisplayController.h"

#include <QtGlobal>

DisplayController::DisplayController(QObject* parent) : QObject(parent) {}

void DisplayController::setScale(ScaleMode mode, int factor)
{
    if (mode == m_scaleMode && (factor == 0 || factor == m_scaleFactor))
        return;
    if (factor == 0)
        factor = 100;
    factor = qBound(kMinScale, factor, kMaxScale);
    m_scaleMode = mode;
    m_scaleFactor = factor;
    emit scaleChanged(m_scaleMode, m_scaleFactor);
}

void DisplayController::setPageIndex(int index)
{
    if (index < 0 || index >= m_pageCount || index == m_pageIndex)
        return;
    m_pageIndex = index;
    emit pageIndexChanged(index);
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
    if (mode == 1)
        mode = 3;
    if (mode == m_pageMode)
        return;
    m_pageMode = mode;
    emit pageModeChanged(mode);
}
