#pragma once

#include <QRect>

class QObject;

// A rectangle of the size centred on the primary screen's available area (its offset is not
// added); (0, 0) and the size without a primary screen.
QRect centeredRect(const QSize& size);

// The topmost QObject ancestor of object (object itself when it has no parent).
QObject* rootAncestor(QObject* object);
