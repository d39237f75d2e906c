// One drawn piece of a text stamp's template: an outline stroked with a pen or an area filled
// with a brush, in template coordinates (y down).
#pragma once

#include <QBrush>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QSharedPointer>

struct StampPathItem {
    enum Kind { Outline = 0, Filled = 1 };

    QPainterPath path;
    int kind = Outline; // any value other than Outline is filled
    QPen pen;
    QBrush brush;
};

using StampPathItems = QList<QSharedPointer<StampPathItem>>;
