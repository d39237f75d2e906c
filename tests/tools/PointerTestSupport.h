// The pointer on a document view for the tool tests: mouse events on the viewport, the
// characters of a page, and right clicks with the menu they open.
#pragma once

#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"

#include <QApplication>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <functional>

namespace pointertest {

inline void mouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// The centre of the page's character in page-item coordinates.
inline QPointF charCentre(PageGraphicsItem* page, int index)
{
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSelector> selector = page->pdfTextSelector(true);
    return page->pageContext()->mapPointFromPage(toQRectF(selector->GetCharBox(index)).center());
}

inline QString entryText(QAction* action)
{
    auto* styled = qobject_cast<StyledWidgetAction*>(action);
    return styled ? styled->textLabel()->text() : action->text();
}

inline QAction* entryNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && entryText(action) == text)
            return action;
    }
    return nullptr;
}

// Right-clicks the view's window at the viewport point; `inside` runs on the menu that opens
// (null when none opened), after which the menu is closed unless `inside` chose an entry.
inline void rightClick(QGraphicsView* view, QPoint viewportPoint, const std::function<void(QMenu*)>& inside)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || ran)
            return;
        ran = true;
        inside(menu);
        if (menu->isVisible())
            menu->close();
    });
    poll.start();
    QWidget* window = view->window();
    const QPoint inWindow = window->mapFromGlobal(view->viewport()->mapToGlobal(viewportPoint));
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
    if (!ran)
        inside(nullptr);
}

} // namespace pointertest
