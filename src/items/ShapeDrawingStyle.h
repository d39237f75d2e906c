// What the shape items share beyond their base: the stored default style that drawing-time
// previews paint with, and the push of one geometry change of an annotation.
#pragma once

#include "annotation/PageAnnotation.h"

#include <QColor>
#include <QJsonObject>
#include <QVector>

#include <functional>

class QGraphicsItem;

namespace ShapeDrawingStyle {

// The type's stored style, read anew on every call; empty without a file or key.
QJsonObject load(int type);
// "StrokeColor" as an opaque colour (the stored alpha is ignored); red 255, green 1, blue 1
// by default.
QColor strokeColor(const QJsonObject& style);
// "BorderWidth" truncated toward zero; 1 by default.
int borderWidth(const QJsonObject& style);
// "BorderDashs" as a dash pattern; empty when absent.
QVector<qreal> dashPattern(const QJsonObject& style);

} // namespace ShapeDrawingStyle

// Pushes a modification whose functions run on the worker under the annotation's write lock
// and select the annotation again. Nothing happens off a page item or without an annotation;
// false also when the document refuses the command (it is then dropped).
bool pushAnnotationChange(QGraphicsItem* item, const PageAnnotation::Ptr& annotation, std::function<void()> redo,
                          std::function<void()> undo);
