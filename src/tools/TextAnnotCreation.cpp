#include "tools/TextAnnotCreation.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"

using namespace nsKestrum;

namespace TextAnnotCreation {

PageAnnotation::Ptr create(AnnotationCreator& creator, const PdfAutoPtr<IPDFDocPage>& page, const Request& request)
{
    const bool typeWriter = request.kind == 1;
    // The creator applies the type's stored frame, fill and opacity before anything else.
    const PageAnnotation::Ptr created = typeWriter ? creator.createTypeWriter(request.pageRect, nullptr)
                                                   : creator.createTextBox(request.pageRect, nullptr);
    if (!created)
        return nullptr;
    const std::shared_ptr<BaseTextAnnotation> text = typeWriter
        ? std::static_pointer_cast<BaseTextAnnotation>(created->createTypeWriterAnnotation())
        : std::static_pointer_cast<BaseTextAnnotation>(created->createTextBoxAnnotation());
    if (!text)
        return created;
    text->loadFont();
    text->setContents(request.text);
    // The font the text was typed in, so that the annotation lays it out as the item showed it.
    request.style.applyTo(*text);
    text->updateRichText();
    const auto appearance = text->appearance();
    if (!appearance)
        return created;
    if (typeWriter && page) {
        if (const auto writer = appearance->asTypeWriterAppearance())
            writer->setDisplayMatrix(page->GetDisplayMatrix(0, 0, TypingAreaWidth, TypingAreaHeight, 0));
    }
    appearance->updateAppearanceStream();
    return created;
}

} // namespace TextAnnotCreation
