// The engine side of one open document, without widgets: the engine document with the files it
// works on, the one open sequence, reopening, and the one save pipeline. Every engine write
// goes to a staged file that takes the target's place only when it is complete. The user is
// asked through DocumentPrompts.
#pragma once

#include "document/DocumentCodes.h"
#include "document/DocumentFiles.h"

#include <kestrum/docbody.h>
#include <kestrum/document.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class DocumentPrompts;
class StagedFile;
struct BlankFileSetting;
struct TaskGuard;

class DocumentSession : public QObject, public DocumentCodes {
    Q_OBJECT
public:
    explicit DocumentSession(QObject* parent = nullptr);
    ~DocumentSession() override;

    // Not owned; null uses DocumentPrompts::fallback().
    void setPrompts(DocumentPrompts* prompts) { m_prompts = prompts; }
    DocumentPrompts* prompts() const;

    QString filePath() const { return m_path; }
    QString workingCopyPath() const { return m_files ? m_files->workingCopyPath : QString(); }
    bool isReadOnly() const { return m_readOnly; }
    int storedType() const { return m_type; }
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument>& document() const { return m_document; }
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages>& pages() const { return m_pages; }
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocInfo>& docInfo() const { return m_info; }
    // Whether another session works on the same files (the documents of one package's bodies).
    bool sharesFiles() const { return m_files && m_files.use_count() > 1; }

    // Whether the document was opened with a password (a PDF that asks for one to open).
    bool openedWithPassword() const { return !m_password.isEmpty(); }
    // Whether the engine document is damaged beyond what opening mended (IPDFDocument::IsDamaged):
    // its file is never written over, only another file.
    bool isDamaged() const { return m_damaged; }
    // What the user is told when a damaged file is not written over.
    static QString damagedSaveMessage();
    // What opens the user's file as stored (as opened or last saved) anew: its path, the
    // session's password and the body the session shows (empty: the whole document), with what
    // tells whether another program changed the file since (those bytes are not what the window
    // shows). Empty without files.
    struct StoredFile {
        QString path;
        QString password;
        QString bodyName;
        QString filePath;       // the file itself
        DiskStamp stamp;        // as the session left it
        QByteArray savedDigest; // of the bytes the last save wrote; empty before the first save
        QString openedCopy;     // the bytes it was opened from, when kept
        // Whether the file no longer holds the bytes the session last read or wrote there: its
        // stamp differs and its content too (older bytes written back are a change). Reads the
        // file: not for the GUI thread.
        bool changedOnDisk() const;
    };
    StoredFile storedFile() const;

    // Opening. An open claims its path at once, so an open under way counts as open.
    // Asynchronous: the attempts run on the worker's global queue, prompts and the result on
    // this object's thread; openFinished reports.
    bool open(const QString& path, bool readOnly, const QString& password);
    // The same on the calling thread; true when opened.
    bool openSync(const QString& path);
    // Opens the file itself read-write, without a working copy and without prompts.
    bool openDirect(const QString& path, const QString& password);
    // Opens path with the session's password for the session to continue on, blocking on the
    // worker; the session itself does not change. Null after a failure, which was shown.
    std::shared_ptr<DocumentFiles> openForReopen(const QString& path);
    // Continues on files made by openForReopen (on the worker, or while it waits). The files
    // left behind take no save in place any more: the documents of other bodies still on them
    // hold what went on with this one.
    void switchTo(std::shared_ptr<DocumentFiles> files);
    // Whether other works on the same files: the documents of one package's bodies.
    bool sharesFilesWith(const DocumentSession* other) const
    {
        return m_files && other && m_files == other->m_files;
    }
    // Replaces the engine document; pages and information follow it, the files stay.
    void setDocument(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument>& document);
    // Shows body, a document body of root's package, sharing root's files; blocking on the worker.
    bool openBody(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body, const DocumentSession* root);
    // Worker thread: shows the body of that name of the package the session works on, instead
    // of its document; false, changing nothing, when the package has none.
    bool showBodyNamed(const QString& name);
    // The name of the one body of its package the session shows; empty when it shows the
    // package's own document.
    QString bodyName() const { return m_bodyName; }
    // Works on other's engine document and pages, owning no files (the copies tools make).
    void shareDocumentOf(const DocumentSession& other);
    // A new blank document of the given kind (0 OFD, else PDF) written to the new-document
    // folder and opened directly from there; the file goes with the session.
    bool createBlank(int kind, const BlankFileSetting& setting);

    // The steps of the open sequence on the session's own path (the document's shared steps).
    int openSourceStream();
    bool checkFileFormat(const QString& path, nsKestrum::IPDFStream* stream);
    // Working copy and engine document with the session's password; with prompts, asks while a
    // password is required.
    int openWorkingCopy(bool prompt);
    void initSignatureService(const QString& storeFolder);

    // Saving. Every write goes to a staged file that the engine opens again, with the
    // session's password, before it takes the target's place: what does not open is dropped
    // and the target left as it was (SaveUnreadable, or UnreadableOutput as the cause).
    // Worker thread: the document into its own file (OFD files as OFD, others in the
    // document's own format), written once beside it; the working copy is not touched. Nothing
    // is written over a file changed on disk since it was opened or last saved (FileInUse), nor
    // into a file the document's package left by a save under a new name (SaveFailed with
    // MovedAway). On SaveFailed *error (when given) holds the errno value of the cause, 0 when
    // not known.
    int saveInPlace(nsKestrum::IPDFProgress* progress, int* error = nullptr);
    // Worker thread: the document written to target, as OFD for an ".ofd" target (any case),
    // else as PDF; the session does not move. With underNewName (另存为), names another tool
    // stored in an OFD package without the UTF-8 flag are written in the reading they are found
    // in (IPDFDocument::SaveUnderNewName). On failure *error (when given) holds the errno value of
    // the cause, 0 when it is not known.
    bool writeTo(const QString& target, nsKestrum::IPDFProgress* progress, int* error = nullptr,
                 bool underNewName = false);
    // Sets the document's modification date, unless a signature covers the part holding it
    // (the signature would fail). Runs on the worker.
    void stampModDate(const QString& date);
    // The same, blocking on the worker.
    bool writeToAndWait(const QString& target, int* error = nullptr, bool underNewName = false);
    // What the user is told when writing to target failed with the errno value error (or
    // UnreadableOutput).
    static QString writeFailureMessage(int error, const QString& target);
    // What the user is told when what a save wrote did not open again.
    static QString unreadableMessage();
    // Signing: the next in-place save or write to a target also checks that signature signId (the
    // engine's number of the signature just made) verifies in what it wrote, opened again with the
    // session's password; when it does not, nothing takes the file's place and sealFailure() tells
    // the engine's reason. Called on the GUI thread before the save; 0 asks for no check.
    // Until the document's own file holds a signature made in a PDF, every write of it to a PDF
    // keeps the earlier bytes and puts the update after them, as the signing's own save does.
    void checkSignatureOnSave(int signId);
    // Why the signature the last save checked did not verify; empty when it did or none was
    // checked.
    QString sealFailure() const { return m_sealFailure; }
    // Tests: runs on the worker over each staged output once it is written, before the check
    // that it opens again.
    using StagedOutputHook = std::function<void(nsKestrum::IPDFStream*)>;
    static void setStagedOutputHook(StagedOutputHook hook);
    // Whether target may be written by this session: it is its own file or no open file.
    bool mayWriteTo(const QString& target) const;
    // Whether the session's package went on in another file by a save under a new name: its own
    // file takes no save any more, in place or under its name.
    bool isMovedAway() const { return m_files && !m_files->movedTo.isEmpty(); }

    // Asks for a save target with the prompts (see SaveTargetChooser); empty when cancelled.
    QString chooseSaveTarget(const QString& startPath, const QString& filter) const;
    void showFailure(const QString& message) const;

    // The user name under which OFD encryption entries are made and decrypted.
    static QByteArray ofdUserName();
    // 0 OFD, 1 PDF, -1 when the file is neither (by its suffix; an OFD must be a ZIP package).
    static int fileFormat(const QString& path, nsKestrum::IPDFStream* stream);
    static QString openFailureMessage(int result, const QString& path);
    // Why the file at path cannot be read, as the user is told: missing, a folder, not readable.
    static QString openFailureReason(const QString& path);
    // Asks with prompts until an encryption entry of the OFD document not yet decrypted takes
    // the password: a wrong one is said and asked for again. False when none is left to decrypt
    // or the asking ended (*wrong tells whether a wrong password was given).
    static bool decryptOfd(DocumentPrompts* prompts, nsKestrum::IPDFDocument* document, bool* wrong = nullptr);

signals:
    // The outcome of open(), after every prompt.
    void openFinished(bool success);

private:
    struct Request;
    struct Attempt;
    enum class Outcome { Opened, Failed, Retry };

    static Attempt attempt(const Request& request);
    Outcome resolve(Attempt& attempt, Request& request);
    void queueAttempt(const std::shared_ptr<Request>& request);
    bool askPassword(const QString& title, bool wrong, QString* password) const;
    void install(const std::shared_ptr<DocumentFiles>& files);
    // signId > 0: that signature must verify in the output too, else *unsealed gets the reason.
    // digest (when given) gets the MD5 digest of what took the target's place.
    bool writeStaged(StagedFile& staged, int format, nsKestrum::IPDFProgress* progress, int* error = nullptr,
                     int signId = 0, QString* unsealed = nullptr, QByteArray* digest = nullptr) const;
    bool opensAgain(nsKestrum::IPDFStream* stream, int signId, QString* unsealed) const;
    QString signatureFailure(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument>& document, int signId) const;
    bool fileChangedOnDisk() const;

    DocumentPrompts* m_prompts = nullptr;
    QString m_path;
    QString m_password;
    bool m_readOnly = false;
    int m_type = UnknownDocument;
    bool m_damaged = false;
    std::shared_ptr<DocumentFiles> m_files;
    // The name of the body the session shows when it was opened as one body of a package; empty
    // otherwise.
    QString m_bodyName;
    int m_signatureToCheck = 0; // by the next in-place save; 0: none
    std::atomic<bool> m_signedSinceWritten{false}; // read on the worker
    QString m_sealFailure;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> m_document;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> m_pages;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocInfo> m_info;
    std::shared_ptr<TaskGuard> m_guard;
};
