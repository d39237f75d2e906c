// The process-wide manager of the electronic seals of the current document (SignatureIds tells
// which annotations are seals). It lists the seals of the user's store, signs (at a place or
// across all pages), verifies, removes seals and turns them into page images; the engine's
// signature service does the work, the manager passes, saves, reports and refreshes. It
// answers the annotations' SignatureActivity from its creation. GUI thread only.
#pragma once

#include "annotation/SignatureActivity.h"
#include "app/MixinSingleton.h"
#include "widgets/SignatureInfo.h"

#include <kestrum/annots.h>
#include <kestrum/security.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

class DocumentDetail;
class PageGraphicsItem;
class SignatureVerification;

class SignatureManager : public QObject, public MixinSingleton<SignatureManager>, public SignatureActivity {
    Q_OBJECT
    friend class MixinSingleton<SignatureManager>;

public:
    // Where one page shows its part of a cross-page seal: the whole seal's place and the part
    // of the seal shown there, both in page space (y up).
    struct CrossPagePiece {
        nsKestrum::PdfRectF place;
        nsKestrum::PdfRectF slice;
    };
    // A page's size in points and its rotation in degrees.
    struct PageShape {
        QSizeF size;
        int rotation = 0;
    };
    // The seal (w x h) cut into one equal slice per page; page i shows slice i at its right
    // edge, vertically centred. A quarter-turned page has its width and height exchanged.
    static QList<CrossPagePiece> crossPagePieces(const QList<PageShape>& pages, float w, float h);

    // The document the signature services work on; may be null. Every window hands over its
    // active document.
    void setDocument(DocumentDetail* document);
    DocumentDetail* document() const;

    // The seal chosen in the seal list for the placing tool.
    void setCurrentSeal(const SignatureInfo::Ptr& seal) { m_currentSeal = seal; }
    SignatureInfo::Ptr currentSeal() const { return m_currentSeal; }

    // The document carries signatures (offline verification is possible).
    bool hasSignatures() const;
    // Online verification is available (there is no online service: false).
    bool canSign() const;
    // The document's rights allow seals to be added or removed.
    bool isSignaturable() const;

    // The seals of the user's store, ordered by group.
    QList<SignatureInfo::Ptr> sealList() const;

    // Signs the item's page (null: the view's current page) at rect, in the page item's
    // coordinates; a rect without size takes the seal's size at (0, 0). Asks for the seal's
    // password, then saves the document (in place; a page's document where the user picks), the
    // new seal verified in what the save wrote; a failed save, or a seal that does not verify
    // there, takes the signature back.
    void signAt(const QString& sealId, PageGraphicsItem* item, const QRectF& rect);
    // One seal across every page; only the rectangle's size is used.
    void signCrossPageSeal(const QString& sealId, const QRectF& rect);

    // signId -1 verifies every signature, on the document worker; the result is shown to the
    // user when it is there. A verification asked for while one runs is dropped.
    void verify(bool online, int signId);
    bool isVerifying() const;
    // The verification running, null when none is.
    SignatureVerification* verification() const;
    void verifyAnnotation(bool online, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot);

    // Removal and conversion need the document's signing right; without it nothing changes.
    void removeSignature(PageGraphicsItem* item, int signId);
    void removeSignature(PageGraphicsItem* item, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot);
    // Draws the seal into the page's content and removes the signature once the picture is in
    // place; otherwise the seal stays and the user is told why.
    void signatureToImage(PageGraphicsItem* item, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot);

    // A signature not removed from the current document since it was last signed.
    bool isActiveSignature(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const override;

signals:
    // A report shown to the user (verification results and failures).
    void reported(const QString& text);
    // Signing at a place failed only because the seal's password was wrong: the placing tool
    // stays for another try.
    void sealPasswordRefused(const QString& sealId);

private:
    SignatureManager();
    ~SignatureManager() override;

    void forgetDocument(QObject* document);
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService> service() const;
    // The seal's size when size is not positive; false when it still is not.
    bool settleSize(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>& service, const QString& sealId,
                    QSizeF* size) const;
    // Asks the user for the seal's password and hands it to the engine; false when cancelled.
    bool unlockSeal(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>& service, const QString& sealId);
    // Asks what signing asks first (whether to break signatures, the seal's password); true when
    // it may go on with the current document as it was before the questions.
    bool askToSign(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>& signatures, const QString& sealId);
    // Whether signing may go on: when a signature the document holds would fail afterwards (it
    // covers a part signing changes), the user is asked first.
    bool mayBreakSignatures(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>& service);
    // Shows the engine's text of the failed signing, and answers it.
    QString showSignError(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>& service, const QString& sealId);
    // The SignId of the newest annotation of the item's page when it is a seal (the one signing
    // just placed there); 0 otherwise.
    int newSignId(PageGraphicsItem* item) const;
    // Saves the document just signed in place, the new seal (the newest one on the item's page)
    // checked in what the save wrote. On failure the user is told why (the seal's verdict, the
    // save's failure, or that the file is in use or damaged) and the new seal goes again.
    // A page's document (in the plug-in's download folder) is saved where the user picks, as any
    // save of it, and continues there; without a place (cancelled, or the save failed and said
    // why) the seal stays unsaved and the document modified. True while the seal stays.
    bool saveSigned(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>& service, PageGraphicsItem* item);
    bool saveSignedElsewhere(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService>& service,
                             PageGraphicsItem* item, int signId);
    // success: the box shows the information icon, else the warning icon.
    void report(const QString& text, bool success = false);
    // removed false forgets every removal from the current document.
    void setRemoved(int signId, bool removed);
    QList<int> removedIds() const;

    SignatureInfo::Ptr m_currentSeal;
    QPointer<SignatureVerification> m_verification;
    QPointer<DocumentDetail> m_document;
    int m_documentId = -1;
    // SignIds removed since the last signing, by document id; dropped when the document goes.
    QHash<int, QList<int>> m_removedSignIds;
    // The documents whose end drops their list, with their ids.
    QHash<QObject*, int> m_watched;
};
