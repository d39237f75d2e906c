/*
 * Implements adding, removing and modifying an annotation as commands that can be undone. Each
 * redo and undo passes schedule an engine step, so the change itself happens later on the worker.
 * A redo asks for a journal record and an undo drops one, which keeps the journal in step with the
 * undo stack. Adding and removing mirror each other through the position in the Target: a removal
 * stores it and an insertion uses it.
 */
#include "history/AnnotationCommands.h"

#include "annotation/Annotation.h"

#include <QWriteLocker>

namespace {

// The annotation's modification date, now; the record of its state after that when wanted.
AutoSaveAnnotItem::Ptr stampModified(const AnnotationCommand::Target& target, bool record)
{
    // The write lock is held until the record is made, so the recorded state carries the new date
    // and nothing another lock holder changed in between.
    QWriteLocker locker(target.annotation->lock());
    if (const std::shared_ptr<Annotation> annotation = target.annotation->createAnnotation())
        annotation->updateModifiedDate();
    if (!record)
        return nullptr;
    return AnnotationCommand::recordOf<AutoSaveModifyAnnotItem>(target, true);
}

} // namespace

AddAnnotationCommand::AddAnnotationCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation,
                                           QUndoCommand* parent, bool select)
    : AnnotationCommand(document, annotation, parent), m_select(select)
{
    target()->position = annotationIndex(annotation ? annotation->pdfAnnot() : nullptr);
}

void AddAnnotationCommand::redo()
{
    // Copied now, because the step runs later, when the member may have changed or the command may
    // be gone.
    const bool undone = m_undone;
    schedule(
        [undone](const TargetPtr& t) {
            // The first redo finds the annotation where its creator put it.
            if (undone)
                t->insertAnnotation(t->position, t->annotation->pdfAnnot());
            // Recorded after any insertion, so the index is the one the annotation has now.
            return StepResult{recordOf<AutoSaveAddAnnotItem>(*t, true), t->enginePage()};
        },
        m_select ? kSelectAnnotation : kUpdatePage, AnnotsChangedEventArgs::Added, Journal::Write);
}

void AddAnnotationCommand::undo()
{
    // Set here rather than in the step, so a redo queued before the worker gets there already
    // knows it must insert.
    m_undone = true;
    schedule(
        [](const TargetPtr& t) {
            const int at = t->annotationIndex(t->annotation->pdfAnnot());
            if (at >= 0 && t->removeAnnotation(t->annotation->pdfAnnot()) == at)
                t->position = at; // redo puts it back where it was taken from
            return StepResult{nullptr, t->enginePage()};
        },
        kRefreshLayer, AnnotsChangedEventArgs::Removed, Journal::RemoveLast);
}

void AddAnnotationCommand::refused()
{
    // An undo has already queued the removal.
    if (m_undone)
        return;
    schedule(
        [](const TargetPtr& t) {
            t->removeAnnotation(t->annotation->pdfAnnot());
            return StepResult{nullptr, t->enginePage()};
        },
        kRefreshLayer, AnnotsChangedEventArgs::Removed, Journal::None);
}

RemoveAnnotationCommand::RemoveAnnotationCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation,
                                                 QUndoCommand* parent)
    : AnnotationCommand(document, annotation, parent)
{
    target()->position = annotationIndex(annotation ? annotation->pdfAnnot() : nullptr);
}

// The record names the position the annotation was really removed from, which in a group of
// removals of one page accounts for its siblings removed before it; undo puts it back there.
void RemoveAnnotationCommand::redo()
{
    schedule(
        [](const TargetPtr& t) {
            // With siblings at 2 and 5, the first is removed from 2 and the second, which has
            // moved up, from 4. Undone in reverse order, they go back in at 4 and then at 2, which
            // pushes the other to 5 again.
            const int at = t->annotationIndex(t->annotation->pdfAnnot());
            const int removed = at >= 0 && t->removeAnnotation(t->annotation->pdfAnnot()) == at ? at : -1;
            if (removed >= 0)
                t->position = removed;
            // Built by hand, because recordOf would look the annotation up in the list it has just
            // left.
            auto record = std::make_shared<AutoSaveRemoveAnnotItem>(nullptr, AutoSaveBlock());
            record->setPageIndex(t->annotation->pageIndex());
            record->setAnnotIndex(removed);
            return StepResult{record, t->enginePage()};
        },
        kRefreshLayer, AnnotsChangedEventArgs::Removed, Journal::Write);
}

void RemoveAnnotationCommand::undo()
{
    schedule(
        [](const TargetPtr& t) {
            t->insertAnnotation(t->position, t->annotation->pdfAnnot());
            return StepResult{nullptr, t->enginePage()};
        },
        kSelectAnnotation, AnnotsChangedEventArgs::Added, Journal::RemoveLast);
}

// Both functions are called on the worker, possibly after the command is deleted, so they must not
// depend on it.
ModifyAnnotationCommand::ModifyAnnotationCommand(DocumentDetail* document, const std::function<void()>& redo,
                                                 const std::function<void()>& undo,
                                                 const PageAnnotation::Ptr& annotation, QUndoCommand* parent,
                                                 bool select)
    : AnnotationCommand(document, annotation, parent), m_redo(redo), m_undo(undo), m_select(select)
{
}

void ModifyAnnotationCommand::redo()
{
    const std::function<void()> apply = m_redo;
    schedule(
        [apply](const TargetPtr& t) {
            // An empty function is skipped, but the date is still stamped and a record still made.
            if (apply)
                apply();
            return StepResult{stampModified(*t, true), t->enginePage()};
        },
        m_select ? kSelectAnnotation : kUpdatePage, AnnotsChangedEventArgs::Modified, Journal::Write);
}

void ModifyAnnotationCommand::undo()
{
    const std::function<void()> restore = m_undo;
    schedule(
        [restore](const TargetPtr& t) {
            if (restore)
                restore();
            // The date becomes the current one, not the one from before the edit. No record is
            // asked for, since undo drops one.
            stampModified(*t, false);
            return StepResult{nullptr, t->enginePage()};
        },
        m_select ? kSelectAnnotation : kUpdatePage, AnnotsChangedEventArgs::Modified, Journal::RemoveLast);
}
