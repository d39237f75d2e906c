#include "items/TextAnnotWriteBack.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/TextAnnotation.h"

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

} // namespace TextAnnotWriteBack
