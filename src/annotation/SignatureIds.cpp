/*
 * Recognises seals among annotations by the stamp subtype and a custom value that parses as a
 * decimal integer.
 */
#include "annotation/SignatureIds.h"

#include "document/PdfConversions.h"

using namespace nsKestrum;

namespace {

constexpr int kStampSubtype = 17;

} // namespace

bool SignatureIds::signIdOf(const PdfAutoPtr<IPDFAnnot>& annot, int* id)
{
    if (id)
        *id = 0;
    if (!annot)
        return false;
    const QString text =
        toQString(PdfAutoPtr<IPDFByteString>(annot->GetCustomValue(toPdfByteString(QStringLiteral("SignId")).get())));
    if (text.isEmpty())
        return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // A value such as "12a" fails and leaves 0, but "0" succeeds with 0 too, so callers must go by
    // the result, not the id.
    if (id)
        *id = ok ? value : 0;
    return ok;
}

bool SignatureIds::isSignature(const PdfAutoPtr<IPDFPageAnnot>& annot)
{
    return annot && annot->GetSubtype() == kStampSubtype && signIdOf(PdfAutoPtr<IPDFAnnot>(annot->GetAnnot()), nullptr);
}

bool SignatureIds::signIdOfPageAnnot(const PdfAutoPtr<IPDFPageAnnot>& annot, int* id)
{
    // The id is left untouched when the annotation is no seal.
    if (!isSignature(annot))
        return false;
    return signIdOf(PdfAutoPtr<IPDFAnnot>(annot->GetAnnot()), id);
}
