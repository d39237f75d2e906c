// The process-wide manager of the electronic seals of the current document (SignatureIds tells
// which annotations are seals). It answers the annotations' SignatureActivity from its creation.
#pragma once

#include "annotation/SignatureActivity.h"
#include "app/MixinSingleton.h"

#include <kestrum/annots.h>

#include <QList>
#include <QMap>
#include <QObject>

class DocumentDetail;

class SignatureManager : public QObject, public MixinSingleton<SignatureManager>, public SignatureActivity {
    Q_OBJECT
    friend class MixinSingleton<SignatureManager>;

public:
    // The document the signature services work on; may be null.
    void setDocument(DocumentDetail* document);
    DocumentDetail* document() const { return m_document; }

    // A signature not removed from the current document since it was last signed.
    bool isActiveSignature(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const override;

private:
    SignatureManager();
    ~SignatureManager() override;

    DocumentDetail* m_document = nullptr; // not owned
    QMap<DocumentDetail*, QList<int>> m_removedSignIds;
};
