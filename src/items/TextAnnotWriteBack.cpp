#include "items/TextAnnotWriteBack.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/TextAnnotation.h"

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

} // namespace TextAnnotWriteBack
