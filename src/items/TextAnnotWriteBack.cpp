#include "items/TextAnnotWriteBack.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/TextAnnotation.h"
#include "history/AnnotationCommands.h"

#include <QWriteLocker>

namespace TextAnnotWriteBack {

void apply(BaseTextAnnotation& annotation, const QString& text, const QRectF& pageRect)
{
    // The font as it is now: the properties panel may have changed it since the item was made.
    annotation.loadFont();
    annotation.setContents(text);
    annotation.updateRichText();
    const auto appearance = annotation.appearance();
    if (!appearance)
        return;
    appearance->setBoundingRect(pageRect);
    appearance->updateAppearanceStream();
}

std::function<void()> step(const PageAnnotation::Ptr& annotation, const QString& text, const QRectF& pageRect)
{
    return [annotation, text, pageRect] {
        if (!annotation)
            return;
        QWriteLocker locker(annotation->lock());
        const int type = annotation->type();
        if (type != AnnotationType::TypeWriter && type != AnnotationType::TextBox)
            return;
        if (const std::shared_ptr<BaseTextAnnotation> typed = annotation->createBaseTextAnnotation())
            apply(*typed, text, pageRect);
    };
}

bool empties(const QString& oldText, const QString& text)
{
    return text.trimmed().isEmpty() && !oldText.trimmed().isEmpty();
}

QUndoCommand* editCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation, const QString& oldText,
                          const QRectF& oldRect, const QString& text, const QRectF& pageRect, bool select)
{
    if (!empties(oldText, text))
        return new ModifyAnnotationCommand(document, step(annotation, text, pageRect),
                                           step(annotation, oldText, oldRect), annotation, nullptr, select);
    // The annotation leaves its page with the text it had before the edit (an edit in place has
    // drawn the blank one already), so that undo puts that text back.
    auto* removal = new QUndoCommand;
    const std::function<void()> restore = step(annotation, oldText, oldRect);
    new ModifyAnnotationCommand(document, restore, restore, annotation, removal, false);
    new RemoveAnnotationCommand(document, annotation, removal);
    return removal;
}

} // namespace TextAnnotWriteBack
