// One verification of a document's signatures on the document worker: of the user's file as
// stored (opened or last saved), opened anew, not of the unsaved edits. While it runs the window
// stays usable; when it lasts, the progress dialog of long work shows how far it is and lets the
// user cancel it. The verdict, with the seal report of one signature, comes back as a signal.
#pragma once

#include <kestrum/security.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class DocumentDetail;
class ProgressDialog;

class SignatureVerification : public QObject {
    Q_OBJECT
public:
    // The revisions saved after a verified PDF signature, which only added or removed others and
    // changed the document information or metadata: how many, the signatures they added, each
    // described for the user, and what else they did (GetLaterChanges's bits).
    struct LaterRevisions {
        int count = 0;
        QStringList signatures; // "签名 2（签章人：“…”，第 1 页）"
        int changes = 0;
    };
    struct Verdict {
        bool ok = false;
        bool cancelled = false;
        QString error;  // the engine's text
        QString report; // of one signature (signId not -1) that verified; empty without one
        QStringList uncovered; // parts (package paths) a verified signature does not cover
        LaterRevisions laterRevisions; // after the (first) verified signature
        bool noSignatures = false; // the verified document has none
        // The stored file was verified; false when it did not open and the document in memory was.
        bool ofStoredFile = false;
        // The file on disk was changed by another program since the document last read or wrote
        // it: the document in memory was verified.
        bool fileChanged = false;
    };

    // service: the signatures of the document in memory, verified only when its file does not
    // open (a document without one).
    SignatureVerification(DocumentDetail* document, nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService> service,
                          QObject* parent);
    ~SignatureVerification() override;

    // Queues the verification; finished follows once, unless the document goes first.
    void start(bool online, int signId);
    void cancel();
    bool isRunning() const { return m_running; }
    // The progress dialog, once the verification lasts or has much to check.
    ProgressDialog* progressDialog() const;

    // The report of one signature's seal, as the seal information shows it; a digital signature
    // without a seal is reported by its signer.
    static QString sealReport(nsKestrum::IOFDSealInfo* info);
    // The success text: the whole document, or only its signed parts with those left out; a PDF
    // signature (which leaves no part out) followed by later revisions says how many there were
    // and what they did: the signatures they added by name, signatures removed, the document
    // information or metadata changed.
    static QString successText(const QString& mode, const QStringList& uncovered, const LaterRevisions& later);
    // A later signature as GetLaterSignatures gives it (number, signer, pages, seal), for the
    // user, its signer's name quoted; one without a seal is marked as such, its signer as unchecked.
    static QString laterSignatureText(const QString& line);

signals:
    // Bytes checked so far of the bytes to check.
    void progressed(double done, double total);
    void finished(const SignatureVerification::Verdict& verdict);

private:
    void showProgress(double done, double total);
    void finish(const Verdict& verdict);

    QPointer<DocumentDetail> m_document;
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDSignatureService> m_service;
    std::shared_ptr<std::atomic_bool> m_cancel;
    QPointer<ProgressDialog> m_dialog;
    bool m_running = false;
    bool m_delayPassed = false;
    double m_done = 0;
    double m_total = 0;
};

Q_DECLARE_METATYPE(SignatureVerification::Verdict)
