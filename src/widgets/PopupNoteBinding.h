#pragma once

#include <QString>

#include <memory>

class DocumentDetail;
class PageAnnotation;

// What the pop-up note needs of an annotation: its texts, and a way to write new contents
// back as one undoable change. The program installs the implementation with
// PopupNoteBinding::install; without one, notes show nothing and write nothing.
class PopupNoteBinding {
public:
    struct Fields {
        QString typeName;
        // False when no typed annotation could be made; the fields below are then unset.
        bool typed = false;
        // As stored: "D:" followed by yyyyMMddhhmmss and a time-zone part, or empty.
        QString modifiedDate;
        QString author;
        QString contents;
    };

    virtual ~PopupNoteBinding() = default;

    virtual Fields read(const std::shared_ptr<PageAnnotation>& annotation) = 0;
    // Pushes one command on the document's undo stack that sets newText (redo) or oldText
    // (undo) as the contents and stamps the modification date, under the annotation's lock.
    virtual void writeContents(DocumentDetail* document, const std::shared_ptr<PageAnnotation>& annotation,
                               const QString& newText, const QString& oldText) = 0;

    // Takes ownership; replaces an earlier binding.
    static void install(std::unique_ptr<PopupNoteBinding> binding);
    static PopupNoteBinding* current();
};
