/*
 * Wraps the engine's plain appearance in an UnknownAppearance, and answers null when the engine
 * annotation or its appearance is missing.
 */
#include "annotation/UnknownAnnotation.h"

using namespace nsKestrum;

std::shared_ptr<IAnnotationAppearance> UnknownAnnotation::appearance()
{
    const PdfAutoPtr<IPDFAnnot> annot = pdfAnnot();
    if (!annot)
        return nullptr;
    const PdfAutoPtr<IPDFAP> ap(annot->GetAP());
    if (!ap)
        return nullptr;
    return std::make_shared<UnknownAppearance>(shared_from_this(), ap);
}

std::shared_ptr<UnknownAppearance> UnknownAppearance::asUnknownAppearance()
{
    return self<UnknownAppearance>();
}
