/*
 * Carries annotation data between the note windows and the document. Reading copies the fields out
 * under the read lock. Writing goes from writeContents to submit, which either pushes an undoable
 * command at once or waits for savingFinished and tries again. The annotation itself is changed
 * only inside the setters that the command receives, under the write lock.
 */
#include "widgets/AnnotationNoteBinding.h"

#include "annotation/Annotation.h"
#include "annotation/PageAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"
#include "history/AnnotationCommands.h"

#include <QPointer>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

// The setter owns its text and shares the annotation, so it stays usable for as long as the
// command is kept. It changes nothing if no typed annotation can be made.
std::function<void()> contentsSetter(const PageAnnotation::Ptr& annotation, const QString& text)
{
    return [annotation, text] {
        QWriteLocker locker(annotation->lock());
        if (const std::shared_ptr<Annotation> typed = annotation->createAnnotation()) {
            typed->setContents(text);
            typed->updateModifiedDate();
        }
    };
}

bool pushContents(DocumentDetail* document, const PageAnnotation::Ptr& annotation, const QString& newText,
                  const QString& oldText)
{
    auto* command = new ModifyAnnotationCommand(document, contentsSetter(annotation, newText),
                                                contentsSetter(annotation, oldText), annotation, nullptr, true);
    if (document->pushCommand(command))
        return true;
    // A refused command still belongs to the caller.
    delete command;
    return false;
}

bool isSaving(DocumentDetail* document)
{
    return document->stateWord() & DocumentDetail::Saving;
}

// Pushes the edit, or holds it until the running save has finished.
void submit(DocumentDetail* document, const PageAnnotation::Ptr& annotation, const QString& newText,
            const QString& oldText)
{
    if (!isSaving(document)) {
        pushContents(document, annotation, newText, oldText);
        return;
    }
    // The handle is shared because the lambda must capture it before connect has returned its
    // value. Disconnecting through it makes the wait end after one signal.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<DocumentDetail> guard(document);
    *connection = QObject::connect(
        document, &DocumentDetail::savingFinished, document,
        [guard, connection, annotation, newText, oldText] {
            QObject::disconnect(*connection);
            if (!guard)
                return;
            // A save under a new name continues on another engine document: the annotation
            // the note showed is no longer the document's.
            if (annotation->pdfDocument().get() != guard->pdfDocument().get()) {
                guard->session()->showFailure(
                    AnnotationNoteBinding::tr("保存文档期间对注释内容的修改未能应用，请重新编辑该注释。"));
                return;
            }
            // Goes through submit again, not straight to pushContents: if another save has begun
            // by now, the edit waits once more.
            submit(guard, annotation, newText, oldText);
        },
        Qt::QueuedConnection);
}

} // namespace

PopupNoteBinding::Fields AnnotationNoteBinding::read(const std::shared_ptr<PageAnnotation>& annotation)
{
    Fields fields;
    if (!annotation)
        return fields;
    fields.typeName = annotation->typeName();
    // Held until the return, so date, author and contents come from one state of the annotation.
    // Without a typed annotation, typed stays false and only the type name is filled.
    QReadLocker locker(annotation->lock());
    const std::shared_ptr<Annotation> typed = annotation->createAnnotation();
    if (!typed)
        return fields;
    fields.typed = true;
    fields.modifiedDate = typed->modifiedDate();
    const auto description = typed->markupDescription();
    fields.author = description ? description->author() : QString();
    fields.contents = typed->contents();
    return fields;
}

void AnnotationNoteBinding::writeContents(DocumentDetail* document, const std::shared_ptr<PageAnnotation>& annotation,
                                          const QString& newText, const QString& oldText)
{
    if (document && annotation)
        submit(document, annotation, newText, oldText);
}

void AnnotationNoteBinding::installAsCurrent()
{
    PopupNoteBinding::install(std::make_unique<AnnotationNoteBinding>());
}
