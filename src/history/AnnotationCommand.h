// The base of the annotation undo commands. Every redo and undo queues an engine step on the
// document's worker (priority Normal, at the back, so commands take effect in push order) and
// a view step that the worker posts back to the GUI thread: the view update, the annotation
// list notification and one journal operation, reserved when redo or undo ran.
//
// The steps share a Target with the command instead of the command itself: the stack may
// delete a command while its steps are still queued.
#pragma once

#include "annotation/PageAnnotation.h"
#include "document/AnnotsChangedEventArgs.h"
#include "document/DocumentChange.h"
#include "history/AutoSaveAnnotItems.h"

#include <kestrum/document.h>

#include <QUndoCommand>

#include <functional>
#include <memory>

class DocumentDetail;

class AnnotationCommand : public QUndoCommand, public DocumentChange {
public:
    enum AnnotAction {
        kUpdatePage = 0,
        kRefreshLayer = 1,
        kSelectAnnotation = 2,
    };

    // The document and annotation a command acts on, with the engine list operations.
    struct Target {
        DocumentDetail* document = nullptr; // not owned
        PageAnnotation::Ptr annotation;
        // Where the annotation was last taken out of (or found in) its page's list.
        int position = -1;

        // The engine list of the annotation's page; null without one. Worker thread.
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> pageAnnots() const;
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> enginePage() const;
        // Position in the list (every element counting), -1 when absent.
        int annotationIndex(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const;
        // Puts the annotation in at index (the end when the list is shorter); -1 inserts nothing.
        bool insertAnnotation(int index, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const;
        // The position it was removed from; -1 on refusal; the list's length when absent.
        int removeAnnotation(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const;
    };
    using TargetPtr = std::shared_ptr<Target>;

    AnnotationCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation, QUndoCommand* parent);
    ~AnnotationCommand() override;

    DocumentDetail* document() const { return m_target->document; }
    int documentId() const;
    PageAnnotation::Ptr annotation() const { return m_target->annotation; }

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> pageAnnots() const { return m_target->pageAnnots(); }
    int annotationIndex(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const
    {
        return m_target->annotationIndex(annot);
    }
    bool insertAnnotation(int index, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const
    {
        return m_target->insertAnnotation(index, annot);
    }
    int removeAnnotation(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const
    {
        return m_target->removeAnnotation(annot);
    }

    // The GUI-thread update of the annotation's page for action, announced on the document
    // (annotationPageChanged) for its view to follow.
    std::function<void()> createUpdateViewFunctor(AnnotAction action) const;

    // Drops the journal's last record.
    void undo() override;

    // Annotations are changed under the right to annotate.
    DocumentPermission::Permissions requiredPermissions() const override { return DocumentPermission::kAnnot; }

    // A record of kind T for the annotation as it is now (page, position, serialisation); null
    // when the serialisation is wanted and the engine makes none (an appearance too large).
    template <class T>
    static std::shared_ptr<T> recordOf(const Target& target, bool withBuffer);

protected:
    // What an engine step hands its view step.
    struct StepResult {
        // Written to the journal; a Journal::Write step without one pauses the journal.
        AutoSaveAnnotItem::Ptr record;
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page;
    };
    enum class Journal { Write, RemoveLast, None };

    const TargetPtr& target() const { return m_target; }
    // Queues engineStep, then on the GUI thread: the view update for action,
    // annotationListChanged with listAction and the journal operation.
    void schedule(std::function<StepResult(const TargetPtr&)> engineStep, AnnotAction action, int listAction,
                  Journal journal);
private:
    TargetPtr m_target;
};

template <class T>
std::shared_ptr<T> AnnotationCommand::recordOf(const Target& target, bool withBuffer)
{
    auto record = std::make_shared<T>(nullptr, AutoSaveBlock());
    record->setPageIndex(target.annotation->pageIndex());
    record->setAnnotIndex(target.annotationIndex(target.annotation->pdfAnnot()));
    if (withBuffer) {
        const QByteArray buffer = target.annotation->exportData();
        if (buffer.isEmpty())
            return nullptr;
        record->setBuffer(buffer);
    }
    return record;
}
