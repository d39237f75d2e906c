#pragma once

#include "annotation/PageAnnotation.h"

#include <QList>
#include <QPoint>

class AnnotationContextMenu;
class DocumentDetail;
class PageGraphicsItem;
class QGraphicsSceneContextMenuEvent;
class SelectModeCursorHandler;

// The right-click menus of the select family: the annotation, seal, link, text-selection and
// empty-area menus, chosen from what is picked or under the pointer.
class SelectToolContextMenus {
public:
    explicit SelectToolContextMenus(SelectModeCursorHandler* tool);

    // Shows at most one menu, modally.
    void show(QGraphicsSceneContextMenuEvent* event);
    void showTextSelectionMenu(const QPoint& screenPos);

    // The annotation menu's entries for the list (AnnotationContextMenu flags).
    static int menuFlags(const QList<PageAnnotation::Ptr>& list);
    static int menuFlagsOfTypes(const QList<int>& types);

private:
    static void showSealMenu(AnnotationContextMenu* menu, DocumentDetail* document, PageGraphicsItem* page,
                             const PageAnnotation::Ptr& seal, const QPoint& screenPos);

    SelectModeCursorHandler* m_tool;
};
