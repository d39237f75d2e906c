/*
 * Gathers one removal command per non-null annotation under a single parent command, so that the
 * document undoes and redoes them together.
 */
#include "view/AnnotationRemoval.h"

#include "document/DocumentDetail.h"
#include "history/AnnotationCommands.h"

#include <QUndoCommand>

#include <memory>

bool pushRemoveAnnotations(DocumentDetail* document, const QList<PageAnnotation::Ptr>& annotations)
{
    if (!document)
        return false;
    // The parent owns its children, so deleting it on any path frees the removal commands too.
    auto parent = std::make_unique<QUndoCommand>();
    for (const PageAnnotation::Ptr& annotation : annotations) {
        if (annotation)
            new RemoveAnnotationCommand(document, annotation, parent.get());
    }
    if (parent->childCount() == 0)
        return false;
    // A document being saved refuses the command; it then belongs to nobody.
    QUndoCommand* command = parent.release();
    if (document->pushCommand(command))
        return true;
    delete command;
    return false;
}
