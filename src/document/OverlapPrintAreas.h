// Overlap print markers per page: the marker item and its creation time (ms since epoch).
#pragma once

#include <QHash>
#include <QPair>
#include <QSet>

class QGraphicsRectItem;

class OverlapPrintAreas {
public:
    using Area = QPair<QGraphicsRectItem*, qint64>;

    void add(int pageIndex, const Area& area);
    void remove(int pageIndex, QGraphicsRectItem* item);
    void clear(int pageIndex);
    QSet<Area> areas(int pageIndex) const;

private:
    QHash<int, QSet<Area>> m_areas;
};
