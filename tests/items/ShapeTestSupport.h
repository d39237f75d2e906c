// Shared steps of the shape tests: pointer events on the view and the scene, waiting for the
// document's annotation commands, and reading an annotation's rectangle.
#pragma once

#include "TestWaits.h"
#include "../view/ViewTestSupport.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationHitTester.h"
#include "view/PageSpace.h"

#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QReadLocker>

namespace shapetest {

inline void viewMouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// A left click at the viewport point.
inline void viewClick(QWidget* viewport, QPoint at)
{
    viewMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A left double click at the viewport point, as the window system delivers it: a click, then
// the second press as a double click.
inline void viewDoubleClick(QWidget* viewport, QPoint at)
{
    viewClick(viewport, at);
    viewMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The viewport point that shows the page item point.
inline QPoint viewPoint(QGraphicsView* view, PageGraphicsItem* page, const QPointF& point)
{
    return view->mapFromScene(pageGraphicsOf(page)->mapToScene(point));
}

// A left drag on the viewport from a to b (page item points).
inline void viewDrag(QGraphicsView* view, PageGraphicsItem* page, const QPointF& a, const QPointF& b,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* viewport = view->viewport();
    const QPoint from = viewPoint(view, page, a);
    const QPoint to = viewPoint(view, page, b);
    viewMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    viewMouse(viewport, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
    viewMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    viewMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

inline void sceneMouse(QGraphicsScene* scene, QEvent::Type type, const QPointF& at, const QPointF& down,
                       Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(at);
    event.setLastScenePos(at);
    event.setButtonDownScenePos(Qt::LeftButton, down);
    event.setButton(Qt::LeftButton);
    event.setButtons(buttons);
    QApplication::sendEvent(scene, &event);
}

// A left drag on the scene from `from` through `via` to `to` (scene points): the item under
// `from` takes it, as a body drag of an annotation item.
inline void sceneDrag(QGraphicsScene* scene, const QPointF& from, const QPointF& via, const QPointF& to)
{
    sceneMouse(scene, QEvent::GraphicsSceneMousePress, from, from, Qt::LeftButton);
    sceneMouse(scene, QEvent::GraphicsSceneMouseMove, via, from, Qt::LeftButton);
    sceneMouse(scene, QEvent::GraphicsSceneMouseMove, to, from, Qt::LeftButton);
    sceneMouse(scene, QEvent::GraphicsSceneMouseRelease, to, from, Qt::NoButton);
}

// A scene point on the item's hit shape at least 10 units away from every vertex handle: where
// a press drags the body.
inline QPointF bodyGrip(QGraphicsItem* item, const QPainterPath& hitShape)
{
    QList<QPointF> handles;
    for (QGraphicsItem* other : item->scene()->items()) {
        if (other->type() == 65537 && other->isVisible())
            handles << other->mapToScene(other->boundingRect().center());
    }
    for (int i = 0; i <= 200; ++i) {
        const QPointF at = item->mapToScene(hitShape.pointAtPercent(i / 200.0));
        bool clear = hitShape.contains(item->mapFromScene(at)) && item->contains(item->mapFromScene(at));
        for (const QPointF& handle : handles)
            clear = clear && QLineF(at, handle).length() > 10;
        if (clear)
            return at;
    }
    return QPointF();
}

// Counts the document's finished annotation command steps.
class CommandSteps {
public:
    explicit CommandSteps(DocumentDetail* document)
    {
        QObject::connect(document, &DocumentDetail::annotationListChanged, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }
    // Waits until `steps` more steps have finished.
    bool wait(int steps = 1)
    {
        m_expected += steps;
        return QTest::qWaitFor([this] { return m_count >= m_expected; }, testwait::kStateTimeout);
    }
    void sync() { m_expected = m_count; }

private:
    QObject m_context;
    int m_count = 0;
    int m_expected = 0;
};

inline QList<PageAnnotation::Ptr> annotationsOf(PageGraphicsItem* page, int type)
{
    return AnnotationHitTester(annotatedPageOf(page)).findAll([type](const PageAnnotation::Ptr& a) { return a->type() == type; });
}

// The annotation's rectangle in page space, normalised; read under its lock.
inline QRectF pageRectOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->boundingRect().normalized() : QRectF();
}

inline bool nearlyEqual(const QRectF& a, const QRectF& b, double tolerance = 1e-3)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
        && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

} // namespace shapetest
