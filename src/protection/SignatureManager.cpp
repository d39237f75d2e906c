#include "protection/SignatureManager.h"

#include "document/PdfConversions.h"

using namespace nsKestrum;

namespace {

constexpr int kStampSubtype = 17;

} // namespace

void SignatureManager::setDocument(DocumentDetail* document)
{
    m_document = document;
}

bool SignatureManager::signIdOf(const PdfAutoPtr<IPDFAnnot>& annot, int* id)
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
    if (id)
        *id = ok ? value : 0;
    return ok;
}

bool SignatureManager::isSignature(const PdfAutoPtr<IPDFPageAnnot>& annot)
{
    return annot && annot->GetSubtype() == kStampSubtype && signIdOf(PdfAutoPtr<IPDFAnnot>(annot->GetAnnot()), nullptr);
}

bool SignatureManager::signIdOfPageAnnot(const PdfAutoPtr<IPDFPageAnnot>& annot, int* id)
{
    if (!isSignature(annot))
        return false;
    return signIdOf(PdfAutoPtr<IPDFAnnot>(annot->GetAnnot()), id);
}

bool SignatureManager::isActiveSignature(const PdfAutoPtr<IPDFPageAnnot>& annot) const
{
    int id = 0;
    if (!signIdOfPageAnnot(annot, &id))
        return false;
    return !m_removedSignIds.value(m_document).contains(id);
}
