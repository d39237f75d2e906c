#pragma once

#include "document/AnnotsChangedEventArgs.h"
#include "document/DocumentActions.h"
#include "document/DocumentCodes.h"
#include "document/DocumentWorker.h"
#include "document/PDFFileStream.h"
#include "document/PageNotifiers.h"
#include "document/TaskGuard.h"

#include <kestrum/document.h>

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

class AutoSaveHandler;
struct BlankFileSetting;
class CursorHandler;
class DisplayController;
class DocumentPermission;
class DocumentPrompts;
class DocumentSession;
class DocumentThumbnailModel;
class LayerGraphicsItem;
class PageAnnotation;
class QGraphicsItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsView;
class QSizeF;
class QUndoCommand;
class UndoStack;
class DocumentWindow;
class WindowContext;

// One open document: its engine side (a DocumentSession: the engine document, its files and
// the open and save sequences) and everything the user interface keeps about it (state word,
// undo stack, display state, permissions, current tool). Lives on the GUI thread; engine work
// runs on the document worker.
class DocumentDetail : public QObject, public DocumentCodes {
    Q_OBJECT
public:
    // Bits of the state word.
    enum StateFlag : quint32 {
        NewDocument = 0x40,
        Saving = 0x80,
        Clean = 0x100,
        Changed = 0x200,
        InputBlocked = 0x400,
        ModifiedOutside = 0x800,
        Cancelled = 0x1000,
        AutoSaved = 0x4000,
        Discarded = 0x8000,
        Reopening = 0x10000,
        Replacing = 0x20000,
    };

    explicit DocumentDetail(WindowContext* windowContext);
    // A document that shows one OFD document body of parentDocument's package.
    DocumentDetail(WindowContext* windowContext, nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> body,
                   DocumentDetail* parentDocument);
    ~DocumentDetail() override;

    // The user name under which OFD encryption entries are made and decrypted.
    static QByteArray ofdDecryptionUserName();
    // The installation folder handed to the engine's signature service.
    static QString installationFolder();

    WindowContext* windowContext() const { return m_windowContext; }
    // The same window as the panels, tools and views see it.
    DocumentWindow* window() const;
    void setWindowContext(WindowContext* windowContext);

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }

    // The engine side: engine document, files, open and save sequences.
    DocumentSession* session() const { return m_session.get(); }
    // What the document asks of its user (passwords, save targets, failures); not owned. The
    // window sets its own; without any the fallback prompts are used.
    void setPrompts(DocumentPrompts* prompts);

    QString filePath() const;
    // The working copy the engine document was opened on.
    QString shadowFilePath() const;
    DocumentDetail* rootDocument() const { return m_rootDocument; }

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> pdfDocument() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pdfPages() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocInfo> docInfo() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page(int index) const;

    QSharedPointer<UndoStack> undoStack() const { return m_undoStack; }

    // The scene and view of the document's main view; set by that view, not owned.
    QGraphicsScene* scene() const { return m_scene; }
    void setScene(QGraphicsScene* scene) { m_scene = scene; }
    // Null once the view is gone.
    QGraphicsView* view() const;
    void setView(QGraphicsView* view);

    DisplayController* displayController() const { return m_displayController; }

    // The page item the user last worked on; null when none or when it is gone.
    QGraphicsItem* focusItem() const;
    // A new focus item clears the annotation selection of the previous one's page.
    void setFocusItem(QGraphicsItem* item);
    // The view's current page; -1 without a view.
    int currentPageIndex() const;
    // The select tool's selected text on the page last pressed; empty with any other tool.
    QString selectedText() const;

    DocumentThumbnailModel* thumbnailModel() const { return m_thumbnailModel; }
    void setThumbnailModel(DocumentThumbnailModel* model) { m_thumbnailModel = model; }

    QSharedPointer<CursorHandler> cursorHandler() const { return m_cursorHandler; }
    // Installs the tool (null allowed). A tool of the same kind and sub-kind as the current
    // one is not installed; an outgoing text-annotation tool finishes its input first.
    void setCursorHandler(QSharedPointer<CursorHandler> handler);

    std::shared_ptr<AutoSaveHandler> autoSaveHandler() const { return m_autoSaveHandler; }
    void setAutoSaveHandler(const std::shared_ptr<AutoSaveHandler>& handler) { m_autoSaveHandler = handler; }

    DocumentPermission* permission() const { return m_permission; }

    bool isReadOnly() const;
    bool isOfd() const;
    bool isPdf() const;
    // The stored type; while none is stored, OFD for a path ending in ".ofd" (any case), else PDF.
    int documentType() const;

    quint32 stateWord() const { return m_state; }
    bool isNewDocument() const { return m_state & NewDocument; }
    bool isInputBlocked() const { return m_state & InputBlocked; }
    bool isSaving() const { return m_state & Saving; }
    void setInputBlocked(bool blocked);
    bool isCancelled() const { return m_state & Cancelled; }
    bool isAutoSaved() const { return m_state & AutoSaved; }
    bool isUnsaved() const { return m_state & (NewDocument | AutoSaved); }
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

    // Runs work on the worker under the document's id (the global queue while it has none);
    // onResult then runs on the GUI thread unless the document was cancelled or destroyed.
    template <class T>
    void async(typename DocumentWorker::FunctorLinker<T>::DocumentThreadFunctor work,
               typename DocumentWorker::FunctorLinker<T>::ObjectThreadFunctor onResult,
               DocumentWorker::Priority priority = DocumentWorker::Normal, bool urgent = false,
               DocumentWorker::RequestRole role = DocumentWorker::GeneralRequest);

    // False while a save is under way or when the document's rights forbid the change (the
    // user is told why); the command then stays with the caller, after DocumentChange::refused.
    bool pushCommand(QUndoCommand* command);
    // Whether the document's rights allow a change that needs the given permissions; tells the
    // user when not. A document without a permission object allows everything.
    bool permits(quint32 permissions);
    void beginMacro(const QString& text);
    void endMacro();
    void undo();
    void redo();
    void resetUndoStack();

    void setStateFlag(quint32 bits, bool on);
    void updateCleanState();
    void markAutoSaved();
    void discardChanges();

    // A second document object on the same engine document for tools; it closes nothing.
    std::shared_ptr<DocumentDetail> cloneForSameDocument();
    bool isClone() const { return m_clone; }

    QString fileName() const;
    QString autoSaveName() const;
    QString effectivePath() const;
    QString displayName() const;
    QString displayPath() const;
    // The folder the document's file dialogs start in: that of its file; for a new document that
    // of the document it was made from (setSourceFolder); else the user's documents folder, else
    // home. Always an existing folder.
    QString dialogFolder() const;
    void setSourceFolder(const QString& folder) { m_sourceFolder = folder; }

    // OFD document bodies.
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> docBody() const { return m_docBody; }
    QString docBodyPath(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body) const;
    QString currentDocBodyPath() const;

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
    // Replaces the engine document and reloads every view of it.
    void setPdfDocument(nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> document);

    // Saving. Every write goes to a staged file that replaces its target only when complete.
    // In place: asynchronous with progress (progressChanged, progressFinished), blocking without.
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
    // Writes the document back to its file after signing, blocking; true when written.
    bool saveOriginOFD();

    int openSourceStream();
    bool checkFileFormat(const QString& path, nsKestrum::IPDFStream* stream);
    int openShadowFileStreamWithinPassword();
    int openShadowFileStreamSync();
    void initSignatureService();
    void registerDocBodies();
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

    // Document information. Setters of OFD-only fields do nothing for a PDF document.
    QString creatorVersion() const;
    void setCreatorVersion(const QString& value);
    QString author() const;
    void setAuthor(const QString& value);
    QString creationDate() const;
    void setCreationDate(const QString& value);
    QString creator() const;
    QString keywords() const;
    void setKeywords(const QString& value);
    QString modDate() const;
    void setModDate(const QString& value);
    QString producer() const;
    QString subject() const;
    void setSubject(const QString& value);
    QString title() const;
    void setTitle(const QString& value);
    QString ofdCreatorVersion() const;
    QString docId() const;
    QString abstract() const;
    void setAbstract(const QString& value);
    QString docUsage() const;
    void setDocUsage(const QString& value);
    QString cover() const;
    void setCover(const QString& value);
    int customDataCount() const;
    // (name, value) of the entry.
    QPair<QString, QString> customData(int index) const;
    // An index equal to the count adds an entry.
    void setCustomData(int index, const QPair<QString, QString>& entry);
    void removeCustomData(int index);
    // Access by key ("Title", "Author", ...) for page scripts; unknown keys read empty.
    QString documentInfo(const QString& key) const;
    void setDocumentInfo(const QString& key, const QString& value);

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

    // Overlap print markers per page: the marker item and its creation time (ms since epoch).
    using OverlapPrintArea = QPair<QGraphicsRectItem*, qint64>;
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
    // The page of an annotation changed; action as AnnotationCommand::AnnotAction.
    void annotationPageChanged(const std::shared_ptr<PageAnnotation>& annotation, int action);

private:
    void init();
    // A new undo stack whose clean state is forwarded, replacing the current one.
    void createUndoStack();
    // The undo stack reached or left its clean state: cleanChanged with the document's state.
    void onUndoCleanChanged();
    // Sets or clears Saving and InputBlocked together.
    void setSaving(bool saving);
    // A new display controller whose changes are saved, replacing the current one.
    void createDisplayController();
    void applyDestination(int pageNumber, int fitType, float zoom) const;
    void onOpenFinished(bool success, bool finish);
    void finishOpen();
    // Unloads the views, runs switchEngine on the worker while the GUI thread waits, and
    // reloads every view of the new engine document.
    void reload(const std::function<void()>& switchEngine);
    void handleSaveResult(int result, quint32 previousState);
    // The first save under a chosen name: written to target, then continued there.
    bool saveToChosenTarget(const QString& target, quint32 previousState);
    // The current tool drops the items it shows for unfinished work.
    void clearToolItems();
    void stopOwnTasks();
    void loadPermission();
    // Runs fn on the document's own thread, waiting for it when called from another thread.
    void runOnOwnThread(const std::function<void()>& fn);

    quint32 m_state = 1;
    std::unique_ptr<DocumentSession> m_session;
    WindowContext* m_windowContext = nullptr;
    int m_id = -1;
    DocumentDetail* m_rootDocument = nullptr;
    int m_pageCount = 0;
    QSharedPointer<CursorHandler> m_cursorHandler;
    QSharedPointer<UndoStack> m_undoStack;
    QGraphicsScene* m_scene = nullptr;
    QPointer<QGraphicsView> m_view;
    DisplayController* m_displayController = nullptr;
    // Cleared when the item goes (LayerGraphicsItem::tracker).
    std::weak_ptr<LayerGraphicsItem*> m_focusItem;
    DocumentThumbnailModel* m_thumbnailModel = nullptr;
    bool m_clone = false;
    std::shared_ptr<AutoSaveHandler> m_autoSaveHandler;
    DocumentPermission* m_permission = nullptr;
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> m_docBody;
    std::shared_ptr<TaskGuard> m_taskGuard;
    QString m_sourceFolder;
    QHash<int, QSet<OverlapPrintArea>> m_overlapPrintAreas;
};

template <class T>
void DocumentDetail::async(typename DocumentWorker::FunctorLinker<T>::DocumentThreadFunctor work,
                           typename DocumentWorker::FunctorLinker<T>::ObjectThreadFunctor onResult,
                           DocumentWorker::Priority priority, bool urgent, DocumentWorker::RequestRole role)
{
    // The guard keeps the document alive while the task runs, so the result can be posted to
    // it; Qt drops the posted call if the document dies before it is delivered.
    auto task = [this, guard = m_taskGuard, work = std::move(work), onResult = std::move(onResult)]() {
        QMutexLocker locker(&guard->mutex);
        if (!guard->alive || !work)
            return;
        if constexpr (std::is_void_v<T>) {
            work();
            if (onResult) {
                QMetaObject::invokeMethod(
                    this, [this, onResult]() { if (!isCancelled()) onResult(); }, Qt::QueuedConnection);
            }
        } else {
            T result = work();
            if (onResult) {
                QMetaObject::invokeMethod(
                    this,
                    [this, onResult, result = std::move(result)]() {
                        if (!isCancelled())
                            onResult(result);
                    },
                    Qt::QueuedConnection);
            }
        }
    };
    DocumentWorker::instance()->enqueue(m_id, role, std::move(task), QVariant(), priority, urgent);
}
