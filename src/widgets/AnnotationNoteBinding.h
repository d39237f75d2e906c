#pragma once

#include "widgets/PopupNoteBinding.h"

#include <QCoreApplication>

// The note windows' access to annotations: reads the texts under the annotation's lock and
// writes new contents as one modify command. An edit that arrives while the document is
// being saved waits for the end of the save and is pushed then; when the document has
// meanwhile moved to another file, the user is told that the edit was not applied.
class AnnotationNoteBinding : public PopupNoteBinding {
    Q_DECLARE_TR_FUNCTIONS(AnnotationNoteBinding)
public:
    Fields read(const std::shared_ptr<PageAnnotation>& annotation) override;
    void writeContents(DocumentDetail* document, const std::shared_ptr<PageAnnotation>& annotation,
                       const QString& newText, const QString& oldText) override;

    // Installs one instance as the notes' binding.
    static void installAsCurrent();
};
