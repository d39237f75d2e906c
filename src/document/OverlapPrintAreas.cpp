/*
 * Keeps a set of marker and time pairs for each page; it stores bare pointers and never deletes
 * the markers.
 */
#include "document/OverlapPrintAreas.h"

void OverlapPrintAreas::add(int pageIndex, const Area& area)
{
    m_areas[pageIndex].insert(area);
}

void OverlapPrintAreas::remove(int pageIndex, QGraphicsRectItem* item)
{
    // Looked up with find, so an unknown page is not created.
    const auto page = m_areas.find(pageIndex);
    if (page == m_areas.end())
        return;
    for (auto it = page->begin(); it != page->end(); ++it) {
        // Entries hash by item and time together, so the item alone needs a search.
        if (it->first == item) {
            page->erase(it);
            return;
        }
    }
}

void OverlapPrintAreas::clear(int pageIndex)
{
    m_areas.remove(pageIndex);
}

QSet<OverlapPrintAreas::Area> OverlapPrintAreas::areas(int pageIndex) const
{
    return m_areas.value(pageIndex);
}
