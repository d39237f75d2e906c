// The undo commands of annotations: adding one that its creator has put into its page's
// engine list, removing one, and changing one through a pair of functions.
#pragma once

#include "history/AnnotationCommand.h"

class AddAnnotationCommand : public AnnotationCommand {
public:
    // The annotation is already in its page's engine list; select: whether redo selects it.
    AddAnnotationCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation, QUndoCommand* parent,
                         bool select);

    void redo() override;
    void undo() override;
    // Takes the annotation out of its page again: its creator had put it there.
    void refused() override;

private:
    bool m_select;
    bool m_undone = false;
};

class RemoveAnnotationCommand : public AnnotationCommand {
public:
    RemoveAnnotationCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation, QUndoCommand* parent);

    void redo() override;
    void undo() override;
};

class ModifyAnnotationCommand : public AnnotationCommand {
public:
    // redo applies the new state, undo the old; both run on the worker and take the
    // annotation's write lock themselves. select: whether the view selects the annotation again.
    ModifyAnnotationCommand(DocumentDetail* document, const std::function<void()>& redo,
                            const std::function<void()>& undo, const PageAnnotation::Ptr& annotation,
                            QUndoCommand* parent, bool select);

    void redo() override;
    void undo() override;

private:
    std::function<void()> m_redo;
    std::function<void()> m_undo;
    bool m_select;
};
