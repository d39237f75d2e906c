#include "protection/SignatureManager.h"

#include "annotation/SignatureIds.h"

using namespace nsKestrum;

SignatureManager::SignatureManager()
{
    SignatureActivity::install(this);
}

SignatureManager::~SignatureManager()
{
    SignatureActivity::install(nullptr);
}

void SignatureManager::setDocument(DocumentDetail* document)
{
    m_document = document;
}

bool SignatureManager::isActiveSignature(const PdfAutoPtr<IPDFPageAnnot>& annot) const
{
    int id = 0;
    if (!SignatureIds::signIdOfPageAnnot(annot, &id))
        return false;
    return !m_removedSignIds.value(m_document).contains(id);
}
