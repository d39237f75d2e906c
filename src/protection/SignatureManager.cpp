/*
 * Places, verifies and removes electronic seals in the current document through the engine's
 * signature service, which is fetched anew for each action. setDocument has to come first, as the
 * actions do nothing without a document. Signing goes from the prompts to the engine and on to a
 * save, and a failed save in place takes the new seal out again. Removing a seal changes only the
 * document in memory, so the removed ids are kept per document, under one mutex, until a save or
 * the document's end. Prompts and message boxes run event loops, which is why document, engine and
 * page items are checked or looked up again after them.
 */
#include "protection/SignatureManager.h"

#include "protection/SignatureVerification.h"

#include "annotation/SignatureIds.h"
#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentPrompts.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentSession.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "document/PdfImageBuilder.h"
#include "document/SaveTargetChooser.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/MessageBoxes.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>

using namespace nsKestrum;

namespace {

// Listeners re-render the listed pages (the thumbnails among them).
constexpr int kRenderAgain = 5;

// 300 dpi for a seal turned into a picture, its longer side at most 3000 pixels.
double sealImageScale(const QSizeF& points)
{
    // A side of 113 points gets the full factor 300/72, about 4.17. From 720 points on the pixel
    // limit decides: 1440 points give 3000/1440, about 2.08.
    const double longer = qMax(points.width(), points.height());
    // Written as a negation so that a NaN size ends here too, as zero and negative sizes do,
    // before the division below.
    if (!(longer > 0))
        return 1.0;
    return qMin(300.0 / 72.0, 3000.0 / longer);
}

// One mutex guards m_documentId and m_removedSignIds. It is not recursive, so removedIds and
// setRemoved must not be called while it is held.
QMutex& removedMutex()
{
    static QMutex mutex;
    return mutex;
}

// Sorts each pair, so callers may give the edges in either order. The result is filled as smaller
// x, larger x, smaller y, larger y, the order in which asArray hands the floats to the engine.
PdfRectF rectOf(float x0, float x1, float y0, float y1)
{
    return {std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
}

// The pointer leads into the rectangle passed in and is valid only as long as that lives. The
// assertion notices a changed size but not reordered members, which would silently swap edges.
const float* asArray(const PdfRectF& rect)
{
    static_assert(sizeof(PdfRectF) == 4 * sizeof(float), "PdfRectF is four floats");
    return &rect.left;
}

// Null for a null document and for a view of another type. Callers rely on the first when they
// pass a QPointer whose document may have gone.
DocumentGraphicsView* documentView(DocumentDetail* document)
{
    return document ? qobject_cast<DocumentGraphicsView*>(document->view()) : nullptr;
}

DocumentGraphicsScene* documentScene(DocumentDetail* document)
{
    return document ? qobject_cast<DocumentGraphicsScene*>(document->scene()) : nullptr;
}

void announce(DocumentDetail* document, const QList<int>& pages)
{
    if (DisplayController* controller = document->displayController())
        emit controller->pageAppearanceUpdate(pages, kRenderAgain);
}

// The page's engine objects and image are dropped and it is drawn again.
void refreshPage(PageGraphicsItem* item)
{
    item->releasePageContext();
    item->clearCache();
    item->update();
}

} // namespace

SignatureManager::SignatureManager()
{
    // Registered for as long as the object exists; the destructor withdraws it so that no dangling
    // pointer stays installed.
    SignatureActivity::install(this);
}

SignatureManager::~SignatureManager()
{
    SignatureActivity::install(nullptr);
}

// Spreads one seal over the right edges of all pages, each showing the next vertical strip. For a
// seal of 120 x 60 on three pages of 600 x 800 a strip is 40 wide. The seal lies at x 560 to 680,
// then 520 to 640, then 480 to 600, at y 370 to 430, and the visible slice is x 560 to 600 on each
// page. The pieces come in the order of the pages.
QList<SignatureManager::CrossPagePiece> SignatureManager::crossPagePieces(const QList<PageShape>& pages, float w,
                                                                          float h)
{
    QList<CrossPagePiece> pieces;
    if (pages.isEmpty() || w <= 0 || h <= 0)
        return pieces;
    const float slice = w / float(pages.size());
    float offset = 0;
    for (const PageShape& page : pages) {
        float width = float(page.size.width());
        float height = float(page.size.height());
        // An odd number of quarter turns, 90 or 270 degrees, exchanges the sides, because the
        // strip belongs on the right edge of the page as displayed.
        if ((page.rotation / 90) % 2 != 0)
            std::swap(width, height);
        // Item space (y down) to page space: y' = H - y.
        const float left = width - slice - offset;
        // Centres the seal vertically on each page by itself, so pages of different heights get it
        // at different y values.
        const float top = height / 2 - h / 2;
        CrossPagePiece piece;
        piece.place = rectOf(left, left + w, height - top, height - (top + h));
        // The part of the seal from offset to offset + slice: the page's last slice-width.
        piece.slice = rectOf(left + offset, left + offset + slice, height - top, height - (top + h));
        pieces << piece;
        // Moves the seal one more strip to the left on the next page, which brings its next part
        // to the edge.
        offset += slice;
    }
    return pieces;
}

void SignatureManager::setDocument(DocumentDetail* document)
{
    if (document == m_document)
        return;
    m_document = document;
    // The id is taken now and kept in m_watched, because when destroyed is emitted the object is
    // no longer a DocumentDetail and cannot be asked for it.
    const int id = document ? document->id() : -1;
    {
        // removedIds and setRemoved read m_documentId under the same mutex, so it is changed under
        // it as well. The block releases the lock before the connections are made.
        QMutexLocker locker(&removedMutex());
        m_documentId = id;
    }
    // The connections are made once per document; switching back to one already watched must not
    // add a second set.
    if (document && !m_watched.contains(document)) {
        // What was removed from a document goes with it: another document never inherits it.
        m_watched.insert(document, id);
        connect(document, &QObject::destroyed, this, &SignatureManager::forgetDocument);
        // Once saved, the file no longer holds what was removed: its verdict stands again.
        const auto saved = [this, id] {
            // Uses the captured id and not m_documentId, since a document may be saved while
            // another one is current.
            QMutexLocker locker(&removedMutex());
            m_removedSignIds.remove(id);
        };
        connect(document, &DocumentDetail::savedNotify, this, saved);
        connect(document, &DocumentDetail::savedAsNotify, this, saved);
    }
}

void SignatureManager::forgetDocument(QObject* document)
{
    // The pointer serves only as a key. The entry has to go, or a later document created at the
    // same address would count as watched and never be connected.
    const int id = m_watched.take(document);
    QMutexLocker locker(&removedMutex());
    m_removedSignIds.remove(id);
}

DocumentDetail* SignatureManager::document() const
{
    return m_document;
}

// Null when there is no document, no engine document or no signature service, so each caller tests
// the result before using it.
PdfAutoPtr<IOFDSignatureService> SignatureManager::service() const
{
    const PdfAutoPtr<IPDFDocument> engine = m_document ? m_document->pdfDocument() : PdfAutoPtr<IPDFDocument>();
    return PdfAutoPtr<IOFDSignatureService>(engine ? engine->GetSignatureService() : nullptr);
}

bool SignatureManager::hasSignatures() const
{
    const PdfAutoPtr<IOFDSignatureService> signatures = service();
    return signatures && signatures->HasSignatures();
}

bool SignatureManager::canSign() const
{
    const PdfAutoPtr<IOFDSignatureService> signatures = service();
    return signatures && signatures->IsOnline();
}

// Asks the document's rights, whereas canSign asks whether the signature service is online.
// removeSignature and signatureToImage test this right themselves before changing anything.
bool SignatureManager::isSignaturable() const
{
    DocumentPermission* permission = m_document ? m_document->permission() : nullptr;
    return permission && permission->isSignaturable();
}

QList<SignatureInfo::Ptr> SignatureManager::sealList() const
{
    QList<SignatureInfo::Ptr> seals;
    // A page that embeds the plug-in may narrow the list to one seal.
    const QString sealId = JavaScriptWorker::instance()->sealId();
    const PdfAutoPtr<IOFDSignatureService> signatures = service();
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDSeal*>> store(signatures ? signatures->GetSeals() : nullptr);
    if (!store || store->GetCount() == 0)
        return seals;
    const PdfAutoPtr<IPDFIterator<IOFDSeal*>> it(store->Begin());
    // The iterator starts before the first seal, so MoveNext comes before each Current.
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDSeal> seal(it->Current());
        if (!seal)
            continue;
        auto info = SignatureInfo::Ptr::create();
        info->setName(toQString(seal->GetName()));
        info->groupName = toQString(seal->GetGroupName());
        info->imagePath = toQString(seal->GetImagePath());
        info->id = toQString(seal->GetId());
        info->width = seal->GetWidth();
        info->height = seal->GetHeight();
        // With a seal id set, only the matching seal is kept, and the list is empty when none
        // matches. Without one all seals are listed.
        if (!sealId.isEmpty() && info->id != sealId)
            continue;
        seals << info;
    }
    return seals;
}

// Keeps a size whose two sides are positive and otherwise replaces it with the stored size of the
// seal. False when the seal is unknown or its stored size is not positive either; signatures must
// not be null.
bool SignatureManager::settleSize(const PdfAutoPtr<IOFDSignatureService>& signatures, const QString& sealId,
                                  QSizeF* size) const
{
    if (size->width() > 0 && size->height() > 0)
        return true;
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDSeal*>> store(signatures->GetSeals());
    const PdfAutoPtr<IPDFIterator<IOFDSeal*>> it(store ? store->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDSeal> seal(it->Current());
        if (seal && toQString(seal->GetId()) == sealId) {
            *size = QSizeF(seal->GetWidth(), seal->GetHeight());
            break;
        }
    }
    return size->width() > 0 && size->height() > 0;
}

// Hands the typed password to the engine for the Sign call that follows. A cancelled prompt and an
// empty password both end the signing.
bool SignatureManager::unlockSeal(const PdfAutoPtr<IOFDSignatureService>& signatures, const QString& sealId)
{
    DocumentPrompts* prompts = m_document->session()->prompts();
    QString password;
    if (!prompts || !prompts->askPassword(tr("请输入印章密码"), false, &password) || password.isEmpty())
        return false;
    signatures->SetSealPassword(toPdfByteString(sealId).get(), toPdfByteString(password).get());
    // Has to follow SetSealPassword, which would otherwise receive the overwritten characters.
    password.fill(QLatin1Char('\0'));
    return true;
}

bool SignatureManager::askToSign(const PdfAutoPtr<IOFDSignatureService>& signatures, const QString& sealId)
{
    // Each question's loop runs script calls and timers: the document may have gone, another
    // become current, or its save under a new name have put another engine document (and other
    // page items) in place of the one asked about.
    const QPointer<DocumentDetail> document(m_document);
    const PdfAutoPtr<IPDFDocument> engine = document->pdfDocument();
    const auto mayGoOn = [&] {
        return document && document == m_document && document->pdfDocument().get() == engine.get();
    };
    // The order matters: the user agrees to break signatures before typing a password, and mayGoOn
    // stands between the prompts because unlockSeal dereferences m_document. The last check covers
    // the loop of the password prompt.
    return mayBreakSignatures(signatures) && mayGoOn() && unlockSeal(signatures, sealId) && mayGoOn();
}

bool SignatureManager::mayBreakSignatures(const PdfAutoPtr<IOFDSignatureService>& signatures)
{
    const QString ids = toQString(PdfAutoPtr<IPDFWideString>(signatures->GetSignaturesBrokenBySigning()));
    // No existing signature would be broken, so there is nothing to ask.
    if (ids.isEmpty())
        return true;
    // The engine separates the ids by line feeds; "3\n7" is shown as "3、7".
    QStringList named = ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    named.replaceInStrings(QStringLiteral("?"), tr("(无法读取的签名)"));
    const QString text = tr("文档中已有的签名 %1 保护了签章要修改的文件，签章后这些签名将验证失败。是否继续签章？")
                             .arg(named.join(QStringLiteral("、")));
    // Any answer other than Yes counts as a refusal, and nothing has been changed at this point.
    return WarningMessageBox::question(tr("电子签章"), text, tr("取消"), tr("继续签章")) == MessageBoxBase::Yes;
}

// Returns the engine's text even after showing it, because signAt compares it with
// kSealPasswordWrong. An empty text opens no message box.
QString SignatureManager::showSignError(const PdfAutoPtr<IOFDSignatureService>& signatures, const QString& sealId)
{
    const QString error = toQString(PdfAutoPtr<IPDFWideString>(signatures->GetSignError(toPdfByteString(sealId).get())));
    if (!error.isEmpty())
        report(error);
    return error;
}

// Takes the last annotation of the page for the seal just added and reads the id from it. 0 means
// that it could not be identified, and callers remove a seal only for an id above 0.
int SignatureManager::newSignId(PageGraphicsItem* item) const
{
    const PdfAutoPtr<IPDFPageAnnots> annots(item ? item->pdfPageAnnots(true) : nullptr);
    const PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots ? annots->End() : nullptr);
    int signId = 0;
    if (it && it->MovePrevious() && SignatureIds::signIdOfPageAnnot(PdfAutoPtr<IPDFPageAnnot>(it->Current()), &signId))
        return signId;
    return 0;
}

bool SignatureManager::saveSigned(const PdfAutoPtr<IOFDSignatureService>& signatures, PageGraphicsItem* item)
{
    // Fetched before saving, while the new seal is still the page's last annotation. A positive id
    // implies that item is not null, which the refresh after a rollback depends on.
    const int signId = newSignId(item);
    DocumentSession* session = m_document->session();
    // Has to precede the save, since it tells the session which signature to check in the file
    // being written. The outcome is read from sealFailure afterwards.
    session->checkSignatureOnSave(signId);
    if (SaveTargetChooser::isInDownloadFolder(m_document->filePath()))
        return saveSignedElsewhere(signatures, item, signId);
    QString failure;
    if (m_document->saveOriginOFD(&failure))
        return true;
    // A seal that failed its check is the more precise reason and replaces whatever text the save
    // returned.
    if (!session->sealFailure().isEmpty())
        failure = tr("签章后的文件未能通过验证：%1，签章失败，文件未被修改").arg(session->sealFailure());
    // The new seal goes again, before the report's loop; nothing marked the document modified.
    if (signId > 0 && signatures->RemoveSignature(signId))
        refreshPage(item);
    report(failure.isEmpty() ? tr("文件被占用或者有损坏数据，签章失败！") : failure);
    return false;
}

bool SignatureManager::saveSignedElsewhere(const PdfAutoPtr<IOFDSignatureService>& signatures,
                                           PageGraphicsItem* item, int signId)
{
    // The save dialog runs an event loop in which the document can be deleted; the QPointer is
    // then null.
    const QPointer<DocumentDetail> document(m_document);
    const QString before = document->filePath();
    document->saveAsWithName(before);
    // Gone with the document while the dialog was open: nothing is left to take back.
    if (!document)
        return false;
    DocumentSession* session = document->session();
    // Read before checkSignatureOnSave is called again, so that the text is that of this save
    // whatever the call resets.
    const QString unsealed = session->sealFailure();
    session->checkSignatureOnSave(0);
    // The call above gives no result, so success is recognised by the path: it has changed and
    // does not lie in a download folder.
    if (document->filePath() != before && !SaveTargetChooser::isInDownloadFolder(document->filePath()))
        return true;
    // Only a failed check takes the seal back. A cancelled dialog leaves this text empty and the
    // seal in place.
    if (!unsealed.isEmpty()) {
        if (signId > 0 && signatures->RemoveSignature(signId))
            refreshPage(item);
        report(tr("签章后的文件未能通过验证：%1，签章失败，文件未被修改").arg(unsealed));
        return false;
    }
    // No place chosen, or the save failed and said why: the seal stays unsaved, and closing the
    // document asks.
    document->markModifiedOutside();
    // True although nothing may have been written: the seal is in the document in memory, so the
    // callers must still refresh and announce the page.
    return true;
}

// Signs one page. Without an item the view's current page is taken, and without a usable rectangle
// the seal gets its stored size at the page's origin.
void SignatureManager::signAt(const QString& sealId, PageGraphicsItem* item, const QRectF& rect)
{
    if (!m_document)
        return;
    if (!item) {
        DocumentGraphicsView* view = documentView(m_document);
        item = view ? view->currentPageItem() : nullptr;
        if (!item)
            return;
    }
    const PdfAutoPtr<IOFDSignatureService> signatures = service();
    if (!signatures)
        return;
    QSizeF size = rect.size();
    QRectF place = rect;
    if (!(size.width() > 0 && size.height() > 0)) {
        if (!settleSize(signatures, sealId, &size))
            return;
        place = QRectF(QPointF(0, 0), size);
    }
    const PdfAutoPtr<IPDFDocPage> page = item->pdfDocPage(true);
    if (!page)
        return;
    // Position and index are worked out before the prompts, because the item may be replaced while
    // they are open. Only these plain values are carried across.
    const PdfRectF pageRect = PageTransform(page).mapRectToPdfRect(place);
    const int pageIndex = item->pageIndex();
    const QPointer<DocumentDetail> document(m_document);
    if (!askToSign(signatures, sealId))
        return;
    // The page is the document's still, its item may not be.
    DocumentGraphicsScene* shown = documentScene(document);
    item = shown ? shown->pageItem(pageIndex) : nullptr;
    if (!item)
        return;
    if (!signatures->Sign(pageIndex, asArray(pageRect), toPdfByteString(sealId).get())) {
        // A refused password is also signalled with the seal's id, after its message has been
        // shown; other errors are only reported.
        if (showSignError(signatures, sealId) == QString::fromUtf8(kSealPasswordWrong))
            emit sealPasswordRefused(sealId);
        return;
    }
    // Saving can open dialogs too, so even after success the document may be gone or no longer
    // current.
    if (!saveSigned(signatures, item) || !document || document != m_document)
        return;
    // A save to another file loaded the pages anew.
    DocumentGraphicsScene* scene = documentScene(document);
    if (PageGraphicsItem* shown = scene ? scene->pageItem(pageIndex) : nullptr)
        refreshPage(shown);
    // With false the id is ignored and the whole list of the current document is dropped.
    setRemoved(-1, false);
    announce(document, {pageIndex});
}

// Signs all pages with one seal cut into strips. Of rect only the size counts, as crossPagePieces
// determines the position.
void SignatureManager::signCrossPageSeal(const QString& sealId, const QRectF& rect)
{
    if (!m_document)
        return;
    const PdfAutoPtr<IOFDSignatureService> signatures = service();
    if (!signatures)
        return;
    QSizeF size = rect.size();
    if (!settleSize(signatures, sealId, &size))
        return;
    const PdfAutoPtr<IOFDCrossPageSeal> seal(signatures->CreateCrossPageSeal());
    if (!seal)
        return;
    seal->SetSeal(toPdfByteString(sealId).get());
    DocumentGraphicsScene* scene = documentScene(m_document);
    if (!scene)
        return;
    // Built in the order of pageItems, so that piece i belongs to page item i in the loop below. A
    // page that cannot be loaded counts as not rotated.
    QList<PageShape> shapes;
    for (PageGraphicsItem* item : scene->pageItems()) {
        const PdfAutoPtr<IPDFDocPage> page = item->pdfDocPage(true);
        shapes << PageShape{item->pageSize(), page ? page->GetRotation() : 0};
    }
    const QList<CrossPagePiece> pieces = crossPagePieces(shapes, float(size.width()), float(size.height()));
    for (int i = 0; i < pieces.size(); ++i)
        seal->AddPage(scene->pageItems().at(i)->pageIndex(), asArray(pieces.at(i).place), asArray(pieces.at(i).slice));
    const QPointer<DocumentDetail> document(m_document);
    if (!askToSign(signatures, sealId))
        return;
    if (!signatures->SignCrossPage(seal.get())) {
        showSignError(signatures, sealId);
        return;
    }
    DocumentGraphicsView* view = documentView(document);
    // The current page serves to find the new signature's id, since every page has received a
    // piece of the seal.
    if (!saveSigned(signatures, view ? view->currentPageItem() : nullptr) || !document || document != m_document)
        return;
    // A save to another file loaded the pages anew.
    scene = documentScene(document);
    view = documentView(document);
    if (!scene)
        return;
    for (PageGraphicsItem* item : scene->pageItems())
        refreshPage(item);
    // All pages have been refreshed, but listeners are told only of those on screen.
    QList<int> visible;
    if (view) {
        view->viewport()->update();
        for (PageGraphicsItem* item : view->visiblePageItems())
            visible << item->pageIndex();
    }
    announce(m_document, visible);
    setRemoved(-1, false);
}

// Starts a verification and returns; the result is reported when finished arrives. A signId of -1
// stands for the whole document, any other value adds the detailed report to a success.
void SignatureManager::verify(bool online, int signId)
{
    if (!m_document)
        return;
    const PdfAutoPtr<IOFDSignatureService> signatures = service();
    if (!signatures)
        return;
    // The file as stored is verified: edits not saved yet (seals removed among them) are not.
    const bool removed = !removedIds().isEmpty();
    // Captured by value below, so the verdict is judged by the state at the start and not by edits
    // made while it ran.
    const bool clean = !m_document->isModified() && !removed;
    // Signatures reach the file only by signing, which saves: with none in memory and none
    // removed since, the file has none either.
    if (!removed && !signatures->HasSignatures()) {
        report(tr("当前文档没有电子签章"));
        return;
    }
    // One verification at a time; its progress dialog is showing.
    if (isVerifying())
        return;
    const QString mode = online ? tr("在线") : tr("离线");
    auto* run = new SignatureVerification(m_document, signatures, this);
    // Stored before start, so that isVerifying already answers true while the run is working.
    m_verification = run;
    // Connected before start so that a result delivered early is not lost. The run is the sender
    // of this signal, hence deleteLater and not delete.
    connect(run, &SignatureVerification::finished, this,
            [this, run, mode, clean, signId](const SignatureVerification::Verdict& verdict) {
                run->deleteLater();
                if (verdict.cancelled)
                    return;
                if (verdict.noSignatures) {
                    report(tr("当前文档没有电子签章"));
                    return;
                }
                // Another program's bytes on disk: the verdict is that of the document shown, and says so.
                const auto noted = [&verdict](QString text) {
                    if (!verdict.fileChanged)
                        return text;
                    if (!text.endsWith(QLatin1Char('\n')))
                        text += QLatin1Char('\n');
                    return text + tr("文件已被其他程序修改，验证的是窗口中显示的文档\n");
                };
                // Without its file, the document in memory answers only while it has no edits.
                const bool judged = verdict.ofStoredFile || clean;
                // An intact signature can still be refused here: with ok true, ofStoredFile false
                // and unsaved edits, judged is false and the message names the modified document
                // as the reason.
                if (!verdict.ok || !judged) {
                    if (!verdict.error.isEmpty())
                        report(noted(verdict.error));
                    else
                        report(noted(mode + (judged ? tr("验证失败") : tr("验证失败，文档已修改"))));
                    return;
                }
                QString success = SignatureVerification::successText(mode, verdict.uncovered, verdict.laterRevisions);
                if (!clean)
                    success += tr("文档中尚未保存的修改不在验证范围内\n");
                success = noted(success);
                // The second argument selects the information icon; the failure reports above keep
                // the warning icon.
                report(signId == -1 ? success : success + verdict.report, true);
            });
    run->start(online, signId);
}

bool SignatureManager::isVerifying() const
{
    return verification() != nullptr;
}

// A run that has finished but still awaits its deletion counts as none, so a new verification may
// start at once.
SignatureVerification* SignatureManager::verification() const
{
    return m_verification && m_verification->isRunning() ? m_verification.data() : nullptr;
}

// An annotation that carries no signature id is ignored without a message.
void SignatureManager::verifyAnnotation(bool online, const PdfAutoPtr<IPDFPageAnnot>& annot)
{
    int signId = 0;
    if (SignatureIds::signIdOfPageAnnot(annot, &signId))
        verify(online, signId);
}

void SignatureManager::removeSignature(PageGraphicsItem* item, int signId)
{
    // Removing a seal needs the signing right, whichever way it is asked for.
    if (!m_document || !item || !isSignaturable())
        return;
    // Rejects an item of another document or of a scene since rebuilt. The pointer is only
    // compared here, before anything dereferences it.
    DocumentGraphicsScene* scene = documentScene(m_document);
    if (scene && !scene->pageItems().contains(item))
        return;
    const PdfAutoPtr<IOFDSignatureService> signatures = service();
    // The page is touched only after the engine has really removed the signature; a refusal leaves
    // view and list unchanged.
    if (!signatures || !signatures->RemoveSignature(signId))
        return;
    item->releasePageContext();
    if (!item->annotationLayerMissing())
        item->annotationLayerItem()->clearSelection(true);
    item->setLayerMode(0);
    item->clearCache();
    item->update();
    announce(m_document, {item->pageIndex()});
    // Until the next save the file still holds this seal. The entry makes isActiveSignature answer
    // false for it and tells verify that memory and file differ.
    setRemoved(signId, true);
    m_document->markModifiedOutside();
}

void SignatureManager::removeSignature(PageGraphicsItem* item, const PdfAutoPtr<IPDFPageAnnot>& annot)
{
    int signId = 0;
    if (SignatureIds::signIdOfPageAnnot(annot, &signId))
        removeSignature(item, signId);
}

// Replaces a seal by a picture of itself: a worker renders the appearance and puts it on the page,
// then the callback removes the signature.
void SignatureManager::signatureToImage(PageGraphicsItem* item, const PdfAutoPtr<IPDFPageAnnot>& annot)
{
    int signId = 0;
    if (!m_document || !item || !isSignaturable() || !SignatureIds::signIdOfPageAnnot(annot, &signId))
        return;
    const PdfAutoPtr<IPDFAnnot> engineAnnot(annot->GetAnnot());
    const PdfAutoPtr<IPDFAP> ap(engineAnnot ? engineAnnot->GetAP() : nullptr);
    if (!ap)
        return;
    const PdfRectF apRect = ap->GetRect();
    const PdfAutoPtr<IPDFAPDictionary> dictionary(ap->GetAPDictionary());
    const PdfAutoPtr<IPDFAPStream> normal(dictionary ? dictionary->GetAppearance(0) : nullptr);
    const PdfAutoPtr<IPDFAPForm> form(normal ? normal->GetFormObject() : nullptr);
    // Each step above passes a null on, so this one test covers a missing annotation dictionary,
    // stream or form. The seal is untouched so far.
    if (!form)
        return;
    DocumentDetail* document = m_document;
    // The guard is for the callback, which may run after the document has been closed.
    QPointer<DocumentDetail> guard(document);
    PdfAutoPtr<IPDFDocPage> page = item->pdfDocPage(true);
    const int pageIndex = item->pageIndex();
    enum Placed { PictureInPlace, NoPicture, PictureNotInserted };
    document->async<int>(
        [document, form, page, apRect]() mutable {
            // The picture at print resolution, whatever the view's zoom, placed over the seal.
            DocumentRenderer::AnnotRenderRequest request(form);
            // The picture is rendered from the origin at the seal's size; its position comes in
            // only with apRect at insertion. Page space has y upwards, so the height is top minus
            // bottom.
            request.rect = QRectF(0, 0, apRect.right - apRect.left, apRect.top - apRect.bottom);
            request.scale = sealImageScale(request.rect.size());
            const QImage image = DocumentRenderer().renderAnnotationImage(request);
            const PdfImageBuilder builder(document);
            PdfAutoPtr<IPDFImage> pdfImage = image.isNull() ? PdfAutoPtr<IPDFImage>() : builder.toPdfImage(image);
            if (!pdfImage)
                return int(NoPicture);
            return int(builder.insertImageObject(page, pdfImage, apRect) ? PictureInPlace : PictureNotInserted);
        },
        [this, guard, pageIndex, signId](int placed) {
            // The item is looked up by index only now, since page items may have been replaced
            // while the worker ran. removeSignature returns on a null item.
            DocumentGraphicsScene* scene = documentScene(guard);
            if (!guard || guard != m_document || !scene)
                return;
            // The seal goes only once its picture is on the page.
            if (placed == NoPicture)
                report(tr("印章的图像无法生成，签章未删除"));
            else if (placed == PictureNotInserted)
                report(tr("印章的图像无法放到页面上，签章未删除"));
            else
                removeSignature(scene->pageItem(pageIndex), signId);
        },
        DocumentWorker::High);
}

// True for a signature not removed since the last save; false for an annotation without a
// signature id.
bool SignatureManager::isActiveSignature(const PdfAutoPtr<IPDFPageAnnot>& annot) const
{
    int id = 0;
    if (!SignatureIds::signIdOfPageAnnot(annot, &id))
        return false;
    return !removedIds().contains(id);
}

void SignatureManager::setRemoved(int signId, bool removed)
{
    QMutexLocker locker(&removedMutex());
    // Appending creates the document's list on first use. A repeated id does no harm, as the list
    // is only tested for emptiness and for containing an id.
    if (removed)
        m_removedSignIds[m_documentId] << signId;
    else
        m_removedSignIds.remove(m_documentId);
}

QList<int> SignatureManager::removedIds() const
{
    QMutexLocker locker(&removedMutex());
    // Returns a copy, so callers work on it without the lock. value() gives an empty list for a
    // document without an entry and adds none.
    return m_removedSignIds.value(m_documentId);
}

void SignatureManager::report(const QString& text, bool success)
{
    // Listeners get the text before the message box opens. Its event loop may close the document,
    // so callers do nothing with it after a report unless they check it again.
    emit reported(text);
    TipMessageBox::information(text, success ? TipMessageBox::InformationIcon : TipMessageBox::WarningIcon);
}
