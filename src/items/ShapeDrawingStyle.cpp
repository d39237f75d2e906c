/*
 * Turns the stored style of an annotation type into pen values for previews, and wraps a geometry
 * change into an undoable command. The style readers are stateless and work on the object that
 * load returns. The push adds the annotation's write lock around both functions before the
 * document gets the command.
 */
#include "items/ShapeDrawingStyle.h"

#include "annotation/AnnotationStyles.h"
#include "document/DocumentDetail.h"
#include "history/AnnotationCommands.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageSpace.h"

#include <QGraphicsItem>
#include <QWriteLocker>

namespace ShapeDrawingStyle {

QJsonObject load(int type)
{
    return AnnotationStyles::load(type);
}

QColor strokeColor(const QJsonObject& style)
{
    // The stored number is a signed ARGB value; -65279 has the bits 0xFFFF0101.
    const int value = AnnotationStyles::integer(style, QStringLiteral("StrokeColor"), -65279);
    return QColor(QRgb(static_cast<quint32>(value)));
}

int borderWidth(const QJsonObject& style)
{
    // A width of 0.5 becomes 0, which QPen draws as a one-pixel line.
    return static_cast<int>(AnnotationStyles::number(style, QStringLiteral("BorderWidth"), 1.0));
}

QVector<qreal> dashPattern(const QJsonObject& style)
{
    QVector<qreal> pattern;
    // QPen measures dashes in pen widths: a dash of 3 at width 2 is 6 long.
    for (int dash : AnnotationStyles::dashes(style, QStringLiteral("BorderDashs")))
        pattern.append(dash);
    return pattern;
}

} // namespace ShapeDrawingStyle

bool pushAnnotationChange(QGraphicsItem* item, const PageAnnotation::Ptr& annotation, std::function<void()> redo,
                          std::function<void()> undo)
{
    if (!pageItemAbove(item) || !annotation)
        return false;
    auto* scene = qobject_cast<DocumentGraphicsScene*>(item->scene());
    DocumentDetail* document = scene ? scene->documentDetail() : nullptr;
    if (!document)
        return false;
    // The lock is taken anew at each run, so redo and undo need not take it.
    const auto locked = [annotation](const std::function<void()>& apply) {
        return [annotation, apply] {
            QWriteLocker locker(annotation->lock());
            apply();
        };
    };
    auto* command = new ModifyAnnotationCommand(document, locked(redo), locked(undo), annotation, nullptr, true);
    if (!document->pushCommand(command)) {
        // A refused command still belongs to this function.
        delete command;
        return false;
    }
    return true;
}
