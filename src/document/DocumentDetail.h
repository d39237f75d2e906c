#pragma once

#include "document/AnnotsChangedEventArgs.h"
#include "document/DocumentActions.h"
#include "document/DocumentCodes.h"
#include "document/DocumentInfoFields.h"
#include "document/DocumentState.h"
#include "document/DocumentTasks.h"
#include "document/OverlapPrintAreas.h"
#include "document/PDFFileStream.h"
#include "document/PageNotifiers.h"

#include <kestrum/document.h>

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class AutoSaveHandler;
struct BlankFileSetting;
class CursorHandler;
class DisplayController;
class DocumentPermission;
class DocumentPrompts;
class DocumentSession;
class DocumentThumbnailModel;
class OFDDocBodyState;
class PDFProgress;
class PageAnnotation;
class QGraphicsItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QSizeF;
class QUndoCommand;
class UndoStack;
class WatermarkInfo;
class DocumentWindow;
class WindowContext;

// One open document: its engine side (a DocumentSession: the engine document, its files and
// the open and save sequences) and everything the user interface keeps about it (state word,
// undo stack, display state, permissions, current tool). Lives on the GUI thread; engine work
// runs on the document worker. Its information fields are those of DocumentInfoFields.
class DocumentDetail : public QObject, public DocumentCodes, public DocumentStateFlags, public DocumentInfoFields {
    Q_OBJECT
public:
    explicit DocumentDetail(WindowContext* windowContext);
    // A document that shows one OFD document body of parentDocument's package.
    DocumentDetail(WindowContext* windowContext, nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> body,
                   DocumentDetail* parentDocument);
    ~DocumentDetail() override;

    // The user name under which OFD encryption entries are made and decrypted.
    static QByteArray ofdDecryptionUserName();
    // The user's seal store handed to the engine's signature service (made, mode 0700).
    static QString sealStoreFolder();

    WindowContext* windowContext() const;
    // The same window as the panels, tools and views see it.
    DocumentWindow* window() const;
    void setWindowContext(WindowContext* windowContext);

    int id() const;
    void setId(int id);

    // The engine side: engine document, files, open and save sequences.
    DocumentSession* session() const;
    // What the document asks of its user (passwords, save targets, failures); not owned. The
    // window sets its own; without any the fallback prompts are used.
    void setPrompts(DocumentPrompts* prompts);

    QString filePath() const;
    // The working copy the engine document was opened on.
    QString shadowFilePath() const;
    DocumentDetail* rootDocument() const;

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> pdfDocument() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pdfPages() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocInfo> docInfo() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page(int index) const;

    QSharedPointer<UndoStack> undoStack() const;

    // The scene and view of the document's main view; set by that view, not owned.
    QGraphicsScene* scene() const;
    void setScene(QGraphicsScene* scene);
    // Null once the view is gone.
    QGraphicsView* view() const;
    void setView(QGraphicsView* view);

    DisplayController* displayController() const;

    // The page item the user last worked on; null when none or when it is gone.
    QGraphicsItem* focusItem() const;
    // A new focus item clears the annotation selection of the previous one's page.
    void setFocusItem(QGraphicsItem* item);
    // The view's current page; -1 without a view.
    int currentPageIndex() const;
    // The select tool's selected text on the page last pressed; empty with any other tool.
    QString selectedText() const;

    DocumentThumbnailModel* thumbnailModel() const;
    void setThumbnailModel(DocumentThumbnailModel* model);

    QSharedPointer<CursorHandler> cursorHandler() const;
    // Installs the tool (null allowed). A tool of the same kind and sub-kind as the current
    // one is not installed; an outgoing text-annotation tool finishes its input first.
    void setCursorHandler(QSharedPointer<CursorHandler> handler);

    std::shared_ptr<AutoSaveHandler> autoSaveHandler() const;
    void setAutoSaveHandler(const std::shared_ptr<AutoSaveHandler>& handler);

    DocumentPermission* permission() const;

    bool isReadOnly() const;
    bool isOfd() const;
    bool isPdf() const;

    quint32 stateWord() const;
    bool isNewDocument() const;
    bool isInputBlocked() const;
    bool isSaving() const;
    void setInputBlocked(bool blocked);
    bool isCancelled() const;
    bool isAutoSaved() const;
    bool isUnsaved() const;
    // Whether the document differs from its file: the undo stack away from its clean state or a
    // change the stack does not hold (a page deletion, an import).
    bool isModified() const;
    bool needsSave() const;
    // !isModified().
    bool isClean() const;
    bool canUndo() const;
    bool canRedo() const;

    int pageMode() const;
    void setPageMode(int mode);
    int pageLayout() const;
    void setPageLayout(int layout);

    int pageCount();
    void setPageCount(int count);

    // A page drawn or read (in the view, its thumbnails or a preview) that a bound of what the
    // engine parses, or a part the package holds more than one entry of, left in part
    // (IPDFDocPage::IsIncomplete): the user is told, once for the document, why it is not shown
    // wholly. unshown: the bound left all of the page out (IPDFDocPage::IsUnshown), which is told
    // once more after pages shown in part. Any thread; the telling is queued to the GUI thread.
    void tellIncomplete(bool unshown = false);
    // What the user is told: that the document is too large for pages to be shown wholly, or at
    // all when unshown, or, when the engine names a part the package holds more than one entry of
    // (IPDFDocument::GetAmbiguousPart), that one.
    static QString incompleteMessage(const QString& ambiguousPart, bool unshown = false);

    // Runs work on the worker under the document's id (the global queue while it has none);
    // onResult then runs on the GUI thread unless the document was cancelled or destroyed.
    template <class T>
    void async(typename DocumentWorker::FunctorLinker<T>::DocumentThreadFunctor work,
               typename DocumentWorker::FunctorLinker<T>::ObjectThreadFunctor onResult,
               DocumentWorker::Priority priority = DocumentWorker::Normal, bool urgent = false,
               DocumentWorker::RequestRole role = DocumentWorker::GeneralRequest);
    // For worker tasks queued elsewhere that use the document: they run under this guard while
    // it is open; the document closes it first when it goes, waiting for one that runs.
    std::shared_ptr<TaskGuard> taskGuard() const;

    // False while a save is under way or when the document's rights forbid the change (the
    // user is told why); the command then stays with the caller, after DocumentChange::refused.
    bool pushCommand(QUndoCommand* command);
    // Whether the document's rights allow a change that needs the given permissions; tells the
    // user when not. A document without a permission object allows everything.
    bool permits(quint32 permissions);
    // Whether the document's content may change now: its rights allow editing (as permits
    // judges them) and no save runs. For enabling controls; permits tells a refusal.
    bool mayEdit() const;
    // False, after telling the user, while a save is under way: a change made now would be
    // counted as saved without being in the file. For changes made outside the undo history.
    bool acceptsChanges();
    // A change the undo history does not hold and cannot take back (no undo step is pushed for
    // it): the document stays modified until it is saved, wherever the undo stack goes; the
    // auto-save journal, which holds no record of it, is told (modifiedOutsideHistory).
    void markModifiedOutside();
    void beginMacro(const QString& text);
    void endMacro();
    void undo();
    void redo();
    void resetUndoStack();

    void setStateFlag(quint32 bits, bool on);
    void updateCleanState();
    void markAutoSaved();
    void discardChanges();
    // Holds nothing its file lacks: the file was written from another document of its package,
    // or what it held left the package. The undo stack keeps its steps, at its clean state.
    void markClean();
    // Takes back the undo steps made since the file was written; false when changes the undo
    // history does not hold remain.
    bool revertToClean();

    // A second document object on the same engine document for tools; it closes nothing.
    std::shared_ptr<DocumentDetail> cloneForSameDocument();
    bool isClone() const;

    QString fileName() const;
    QString autoSaveName() const;
    QString effectivePath() const;
    QString displayName() const;
    QString displayPath() const;
    // The folder the document's file dialogs start in: that of its file; for a new document that
    // of the document it was made from, for a restored one that of the document it restores
    // (setSourceFolder); else the user's documents folder, else home. Always an existing folder.
    QString dialogFolder() const;
    void setSourceFolder(const QString& folder);

    // OFD document bodies.
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> docBody() const;
    QString docBodyPath(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body) const;
    QString currentDocBodyPath() const;
    // Whether the document shows the body: one of its package, with the same root document.
    bool showsBody(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body) const;
    // The name of the one body of its package the document shows on its own (a body's tab, or
    // one that went on in another file); empty when it shows its package.
    QString shownBodyName() const;
    // The state of the body the document shows, as registered when it was loaded; null without.
    QSharedPointer<OFDDocBodyState> docBodyState() const;

    // Opening (asynchronous: the outcome is reported by openResultNotify).
    bool openDocument(const QString& path, bool readOnly);
    bool openDocument(const QString& path, bool readOnly, const QString& password, bool finish);
    // The whole open on the calling thread; password prompts run on the GUI thread.
    bool openDocumentSync(const QString& path);
    // Opens path read-write as it is, without a working copy.
    bool openDirect(const QString& path, const QString& password);
    // Continues the document on the file at path (a fresh working copy of it, the old one
    // released). On failure the document stays as it was and the failure is shown; the answer
    // tells whether the document moved.
    bool reopenDocument(const QString& path, bool flag);
    // Replaces the engine document and reloads every view of it; the undo stack starts empty.
    void setPdfDocument(nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> document);

    // Saving. Every write goes to a staged file that replaces its target only when complete.
    // In place: asynchronous with progress (progressChanged, progressFinished), blocking without;
    // nothing at all (no signal) when the document does not need a save.
    void save(bool showProgress);
    // Asks for a target, writes the document there (converted by the target's suffix) and
    // continues on it.
    void saveAs();
    // Writes the document to path and waits; success leaves the state word exactly Clean.
    void syncSaveAs(const QString& path);
    // First save of a document restored from the auto-save journal: written to the chosen
    // target in the format of its suffix, and continued there.
    void saveAsWithName(const QString& suggestedPath);
    // First save of a blank document, likewise; false when it was not saved.
    bool saveNewDocument();
    // Writes the document back to its file after signing, blocking, showing nothing; true when
    // written. On failure *failure (when given) holds what the user is to be told, empty when
    // the caller's own words do.
    bool saveOriginOFD(QString* failure = nullptr);

    int openSourceStream();
    bool checkFileFormat(const QString& path, nsKestrum::IPDFStream* stream);
    int openShadowFileStreamWithinPassword();
    int openShadowFileStreamSync();
    void initSignatureService();
    // Registers a fresh state for every body of an OFD document; the one loaded (the first, or
    // the one the session shows on its own) is active (open when the document is in the
    // background).
    void registerDocBodies(bool background = false);
    void linkDocBodyState();
    void closeDocBodyState();
    // Whether another open document reads the same source stream (the documents of one
    // package's bodies).
    bool isStreamShared() const;

    // A new blank document of the given kind (0 OFD, else PDF) written to the new-document
    // folder and opened from there; false when it could not be made.
    bool createNewDocument(int kind, const BlankFileSetting& setting);

    // Loads the engine document of the held OFD document body.
    bool loadByDocBody();

    // The view state kept per file in "Settings/Document/DisplayState.json".
    void saveDisplayState();
    void restoreDisplayState();

    // Actions. The open action is null when the document has none.
    DocumentOpenAction::Ptr documentOpenAction() const;
    void setDocumentOpenAction(const DocumentOpenAction& action);
    // Reads the page's open actions on the worker, then runs them on this thread (a go-to moves
    // the view) and hands the record to onResult, null when the page has none. Never waits.
    void pageOpenAction(int pageIndex, std::function<void(PageOpenAction::Ptr)> onResult);
    // Runs the last action of a clicked link and emits sigPageClickAction.
    void performAnnotationAction(nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> actions);

    // Watermarks. A watermark record in XML (the "WatermarkInfo" fields, distances in points,
    // "FilePath" ignored: a picture never comes from a file named by the record) is added as one
    // undoable step; a text that is no XML is refused with a message.
    void importWatermarks(const QString& xml);
    // Removes every watermark the engine lists for the document in one undoable step; tells the
    // user when there is none. Needs the document's view.
    void removeWatermarks();
    // A new engine watermark for this document as the description says, built on the calling
    // thread (the worker); not yet part of the document.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark> createWatermark(const WatermarkInfo& info);

    // Overlap print markers per page: the marker item and its creation time (ms since epoch).
    using OverlapPrintArea = OverlapPrintAreas::Area;
    void addOverlapPrintArea(int pageIndex, const OverlapPrintArea& area);
    void removeOverlapPrintArea(int pageIndex, QGraphicsRectItem* item);
    void clearOverlapPrintAreas(int pageIndex);
    QSet<OverlapPrintArea> overlapPrintAreas(int pageIndex) const;

public slots:
    // Broadcasts a notification of the document's view (notifierChanged).
    void postNotifier(NotifierPtr notifier);

signals:
    void notifierChanged(NotifierPtr notifier);
    void openResultNotify(bool success);
    void cursorHandlerChanged(QSharedPointer<CursorHandler> handler);
    void customTagChanged();
    void addBookmarkRequested();
    // A view entry asks for the print dialog with these pages (1-based; none: all pages).
    void printRequested(const QList<int>& pages);
    void renameSelectedBookmark();
    void beginReopenDocumentNotify();
    void documentReopened();
    void documentPageDeleted();
    void sigPageOpenAction(int index);
    void sigPageClickAction(PageOpenAction::Ptr action);
    void cleanChanged(bool clean);
    void unloadDocumentNotify();
    void reloadDocumentNotify();
    // An in-place save succeeded (the auto-save journal starts afresh).
    void savedNotify();
    // Progress of an in-place save that shows it, and its end.
    void progressChanged(const QString& text, float value, float minimum, float maximum);
    void progressFinished();
    // A save in place or under a new name begins (before anything is written).
    void savingStarted();
    // A save in place or under a new name has ended, well or not: commands are taken again.
    void savingFinished();
    // The document was saved under a new name and continues there.
    void savedAsNotify(const QString& oldPath, const QString& newPath);
    // A change outside the undo history was made (markModifiedOutside).
    void modifiedOutsideHistory();
    // Annotations of a page were added, removed or modified by an undo command.
    void annotationListChanged(AnnotsChangedEventArgs args);

    // What the undo commands announce for the document's view to follow (DocumentViewFollower).
    // Answered in size: the size the first page is shown in; left as it is without a view.
    void firstPageSizeWanted(QSizeF* size);
    // On the worker: the count of pages inserted so far.
    void insertPageProgress(float value);
    // pages: the new indexes, from index on.
    void pagesInserted(int index, const QList<int>& pages);
    void insertedPagesRemoved(const QList<int>& pages);
    // The pages, in page order, moved to insertRow of the list without them. Answered in
    // before: for each position after the move, the index its page had; left as it is
    // without a view.
    void pagesMoved(const QList<int>& pages, int insertRow, QList<int>* before);
    // The move is undone: before as the move answered it.
    void pagesMovedBack(const QList<int>& before, const QList<int>& pages);
    void pagesRotated(const QList<int>& pages);
    void pagesCropped(const QList<int>& pages);
    // Watermarks changed on the pages; their images are stale.
    void watermarkPagesChanged(const QList<int>& pages);
    // A document-wide edit reports its progress through the sink (GUI thread, direct).
    void progressSinkCreated(PDFProgress* progress);
    // The page of an annotation changed; action as AnnotationCommand::AnnotAction.
    void annotationPageChanged(const std::shared_ptr<PageAnnotation>& annotation, int action);

private:
    struct Private;

    void init();
    // A new display controller whose changes are saved, replacing the current one.
    void createDisplayController();
    void applyDestination(int pageNumber, int fitType, float zoom) const;
    void onOpenFinished(bool success, bool finish);
    void finishOpen();
    // Unloads the views, runs switchEngine on the worker while the GUI thread waits, then
    // switched (if any) here, and reloads every view of the new engine document.
    void reload(const std::function<void()>& switchEngine, const std::function<void()>& switched);
    void loadPermission();
    // Runs fn on the document's own thread, waiting for it when called from another thread.
    void runOnOwnThread(const std::function<void()>& fn);
    DocumentTasks& tasks();

    std::unique_ptr<Private> d;
};

template <class T>
void DocumentDetail::async(typename DocumentWorker::FunctorLinker<T>::DocumentThreadFunctor work,
                           typename DocumentWorker::FunctorLinker<T>::ObjectThreadFunctor onResult,
                           DocumentWorker::Priority priority, bool urgent, DocumentWorker::RequestRole role)
{
    tasks().run<T>(std::move(work), std::move(onResult), priority, urgent, role);
}
