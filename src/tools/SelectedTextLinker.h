#pragma once

#include "annotation/PageAnnotation.h"

#include <QList>

class SelectModeCursorHandler;

// Links made from the select tool's selected text (one a page, one undo step named
// "multiPageLink") and the link editor run on existing links.
class SelectedTextLinker {
public:
    explicit SelectedTextLinker(SelectModeCursorHandler* tool);

    void annotateSelectedLink();
    // Runs the editor on the first link; on confirmation applies it to every link now. True
    // when applied.
    bool openLinkAnnotEditDialog(const QList<PageAnnotation::Ptr>& links);
    // The link menu's edit: the editor's settings applied as one undoable modification.
    bool editLink(const PageAnnotation::Ptr& link);

private:
    // The editor's record for the first link, with its destination preset; null when the
    // editor was not confirmed.
    std::shared_ptr<struct LinkAnnotationCache> runEditor(const QList<PageAnnotation::Ptr>& links);

    SelectModeCursorHandler* m_tool;
};
