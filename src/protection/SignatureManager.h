// The process-wide manager of the electronic seals of the current document. A signature is an
// engine stamp (subtype 17) whose custom value "SignId" holds a decimal integer: its id in the
// engine's signature service.
#pragma once

#include "app/MixinSingleton.h"

#include <kestrum/annots.h>

#include <QList>
#include <QMap>
#include <QObject>

class DocumentDetail;

class SignatureManager : public QObject, public MixinSingleton<SignatureManager> {
    Q_OBJECT
    friend class MixinSingleton<SignatureManager>;

public:
    // The document the signature services work on; may be null.
    void setDocument(DocumentDetail* document);
    DocumentDetail* document() const { return m_document; }

    // Reads "SignId": false when it is empty or no number (id then 0).
    static bool signIdOf(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFAnnot>& annot, int* id);
    static bool isSignature(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot);
    static bool signIdOfPageAnnot(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot, int* id);
    // A signature not removed from the current document since it was last signed.
    bool isActiveSignature(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const;

private:
    SignatureManager() = default;
    ~SignatureManager() override = default;

    DocumentDetail* m_document = nullptr; // not owned
    QMap<DocumentDetail*, QList<int>> m_removedSignIds;
};
