/*
 * Stands for one open document and ties together the parts that do its work: the session holds the
 * engine document, the history its undo stack, the view context the view and the current tool, and
 * the save sequence the writing. Most calls are passed straight to one of these. The history and
 * the save sequence share one state word, in which flags such as Saving, AutoSaved and Cancelled
 * tell each other and the queued tasks what is going on. Changes enter through pushCommand, which
 * checks that state and the document's rights first.
 */
#include "document/DocumentDetailPrivate.h"

#include "app/AppPaths.h"
#include "app/FileUtils.h"
#include "document/CommandPermissions.h"
#include "document/DocumentPermission.h"
#include "document/DocumentNames.h"
#include "document/DocumentSaveSequence.h"
#include "document/PdfConversions.h"
#include "history/BackupRegistry.h"
#include "history/DocumentHistory.h"
#include "history/UndoStack.h"
#include "tools/CursorHandler.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentViewContext.h"
#include "view/DocumentViewFollower.h"
#include "view/DisplayController.h"
#include "window/WindowContext.h"

#include <QFileInfo>
#include <QThread>

using nsKestrum::IOFDDocBody;
using nsKestrum::IPDFDocInfo;
using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocument;
using nsKestrum::PdfAutoPtr;

namespace {
// Qt can carry this type through a queued signal only once it is registered; as a static
// initializer this runs without any document being made.
const int kNotifierPtrType = qRegisterMetaType<NotifierPtr>("NotifierPtr");
}

// The history gets the address of the state word and the tasks a callback to the owner, so both
// see later changes of the flags and not a copy taken here.
DocumentDetail::Private::Private(DocumentDetail* owner, WindowContext* context)
    : session(std::make_unique<DocumentSession>()), windowContext(context),
      viewContext(std::make_unique<DocumentViewContext>()), history(std::make_unique<DocumentHistory>(&state)),
      tasks(owner, [owner] { return owner->isCancelled(); })
{
}

DocumentDetail::Private::~Private() = default;

DocumentDetail::DocumentDetail(WindowContext* windowContext) : d(std::make_unique<Private>(this, windowContext))
{
    init();
}

DocumentDetail::DocumentDetail(WindowContext* windowContext, PdfAutoPtr<IOFDDocBody> body,
                               DocumentDetail* parentDocument)
    : d(std::make_unique<Private>(this, windowContext))
{
    init();
    d->docBody = std::move(body);
    // Follows the chain to its top, so a body opened from a document that itself has a root points
    // to that root and not to the one in between. Without a parent the root stays null.
    DocumentDetail* root = parentDocument;
    while (root && root->d->rootDocument)
        root = root->d->rootDocument;
    d->rootDocument = root;
}

// Shared by both constructors. The save sequence's signals are passed on as this object's own, so
// listeners need not know the sequence exists.
void DocumentDetail::init()
{
    setInfoSession(d->session.get());
    qRegisterMetaType<PageOpenAction::Ptr>();
    qRegisterMetaType<AnnotsChangedEventArgs>();
    connect(d->history.get(), &DocumentHistory::cleanChanged, this, &DocumentDetail::cleanChanged);
    createDisplayController();
    new DocumentViewFollower(this);
    d->saving = new DocumentSaveSequence(this, d->session.get(), &d->state);
    connect(d->saving, &DocumentSaveSequence::savedNotify, this, &DocumentDetail::savedNotify);
    connect(d->saving, &DocumentSaveSequence::progressChanged, this, &DocumentDetail::progressChanged);
    connect(d->saving, &DocumentSaveSequence::progressFinished, this, &DocumentDetail::progressFinished);
    connect(d->saving, &DocumentSaveSequence::savingStarted, this, &DocumentDetail::savingStarted);
    connect(d->saving, &DocumentSaveSequence::savingFinished, this, &DocumentDetail::savingFinished);
    connect(d->saving, &DocumentSaveSequence::savedAsNotify, this, &DocumentDetail::savedAsNotify);
}

// Page selections reach the window through the connection the window makes.
void DocumentDetail::createDisplayController()
{
    if (d->displayController) {
        // The old controller lives until the event loop runs again; cutting its signals first
        // keeps it from triggering saveDisplayState in the meantime.
        disconnect(d->displayController, nullptr, nullptr, nullptr);
        d->displayController->deleteLater();
    }
    d->displayController = new DisplayController(this);
    connect(d->displayController, &DisplayController::scaleChanged, this, &DocumentDetail::saveDisplayState);
    connect(d->displayController, &DisplayController::pageModeChanged, this, &DocumentDetail::saveDisplayState);
    connect(d->displayController, &DisplayController::pageIndexChanged, this, &DocumentDetail::saveDisplayState);
}

// The engine document, its streams and working copy go with the session, once no document of
// another body of the same package uses them any more. Queued tasks become no-ops and a
// running one is waited for; a document with an id also drops its worker queues.
DocumentDetail::~DocumentDetail()
{
    // Comes first, because tasks may still use the session and the state taken down below. A clone
    // passes false: it carries the id of the document it was made from, and the queues under that
    // id still serve that document.
    d->tasks.stop(!d->clone);
    if (d->autoSaveHandler) {
        // Must be told before the stack is cleared below, since clearing would lose whether there
        // were unsaved changes.
        BackupRegistry::instance()->documentClosed(d->autoSaveHandler, d->state.has(Discarded),
                                                   d->state.has(AutoSaved), !isModified());
    }
    // Commands are deleted while the engine document still exists, as they may hold parts of it.
    // The stack's signals are cut first, so that emptying it is not reported as a change to
    // listeners. A clone skips this, since its session only shares the document.
    if (!d->clone && d->session->document()) {
        disconnect(d->history->stack().data(), nullptr, nullptr, nullptr);
        d->history->stack()->clear();
    }
    closeDocBodyState();
    d->session.reset();
}

QByteArray DocumentDetail::ofdDecryptionUserName() { return DocumentSession::ofdUserName(); }
QString DocumentDetail::sealStoreFolder()
{
    // Keys and certificates are the user's alone; the folder is narrowed even when it existed.
    const QString folder = AppPaths::dataDir() + QStringLiteral("/Seals");
    makePrivateDir(folder);
    restrictToOwner(folder);
    return folder;
}
DocumentTasks& DocumentDetail::tasks() { return d->tasks; }
std::shared_ptr<TaskGuard> DocumentDetail::taskGuard() const { return d->tasks.guard(); }

void DocumentDetail::runOnOwnThread(const std::function<void()>& fn)
{
    // A blocking queued call to the caller's own thread would deadlock, so that case calls
    // directly. From another thread the caller waits until fn has run, so it must not hold
    // anything the document's thread is waiting for.
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

void DocumentDetail::loadPermission()
{
    // Made on the document's thread, because a QObject belongs to the thread that creates it and
    // its parent must live in the same one. Until this has run there is no permission object, and
    // permits() and mayEdit() treat that as no restriction.
    runOnOwnThread([this] {
        d->permission = new DocumentPermission(this);
        d->permission->load();
    });
}

WindowContext* DocumentDetail::windowContext() const { return d->windowContext; }
DocumentWindow* DocumentDetail::window() const { return d->windowContext; }
void DocumentDetail::setWindowContext(WindowContext* windowContext) { d->windowContext = windowContext; }
int DocumentDetail::id() const { return d->tasks.id(); }
void DocumentDetail::setId(int id) { d->tasks.setId(id); }
DocumentSession* DocumentDetail::session() const { return d->session.get(); }
void DocumentDetail::setPrompts(DocumentPrompts* prompts) { d->session->setPrompts(prompts); }
QString DocumentDetail::filePath() const { return d->session->filePath(); }
QString DocumentDetail::shadowFilePath() const { return d->session->workingCopyPath(); }
DocumentDetail* DocumentDetail::rootDocument() const { return d->rootDocument; }
PdfAutoPtr<IPDFDocument> DocumentDetail::pdfDocument() const { return d->session->document(); }
PdfAutoPtr<IPDFDocPages> DocumentDetail::pdfPages() const { return d->session->pages(); }
PdfAutoPtr<IPDFDocInfo> DocumentDetail::docInfo() const { return d->session->docInfo(); }
QSharedPointer<UndoStack> DocumentDetail::undoStack() const { return d->history->stack(); }
QGraphicsScene* DocumentDetail::scene() const { return d->scene; }
void DocumentDetail::setScene(QGraphicsScene* scene) { d->scene = scene; }
QGraphicsView* DocumentDetail::view() const { return d->viewContext->view(); }
void DocumentDetail::setView(QGraphicsView* view) { d->viewContext->setView(view); }
DisplayController* DocumentDetail::displayController() const { return d->displayController; }
DocumentThumbnailModel* DocumentDetail::thumbnailModel() const { return d->thumbnailModel; }
void DocumentDetail::setThumbnailModel(DocumentThumbnailModel* model) { d->thumbnailModel = model; }
QSharedPointer<CursorHandler> DocumentDetail::cursorHandler() const { return d->viewContext->tool(); }
std::shared_ptr<AutoSaveHandler> DocumentDetail::autoSaveHandler() const { return d->autoSaveHandler; }
void DocumentDetail::setAutoSaveHandler(const std::shared_ptr<AutoSaveHandler>& handler)
{
    d->autoSaveHandler = handler;
}
DocumentPermission* DocumentDetail::permission() const { return d->permission; }
bool DocumentDetail::isReadOnly() const { return d->session->isReadOnly(); }
bool DocumentDetail::isOfd() const { return d->session->storedType() == OfdDocument; }
bool DocumentDetail::isPdf() const { return d->session->storedType() == PdfDocument; }
bool DocumentDetail::isClone() const { return d->clone; }
void DocumentDetail::setSourceFolder(const QString& folder) { d->sourceFolder = folder; }
PdfAutoPtr<IOFDDocBody> DocumentDetail::docBody() const { return d->docBody; }

bool DocumentDetail::showsBody(const PdfAutoPtr<IOFDDocBody>& body) const
{
    // False when either side is missing, so a document without a body matches none, not even a
    // null one.
    return d->docBody && body && d->docBody->IsSameBody(body.get());
}

QSharedPointer<OFDDocBodyState> DocumentDetail::docBodyState() const { return d->docBodyState; }
QString DocumentDetail::shownBodyName() const { return d->session->bodyName(); }

PdfAutoPtr<IPDFDocPage> DocumentDetail::page(int index) const
{
    // Without pages, before opening or after closing, the answer is null; callers have to test for
    // it.
    const PdfAutoPtr<IPDFDocPages>& pages = d->session->pages();
    return pages ? PdfAutoPtr<IPDFDocPage>(pages->GetPage(index)) : nullptr;
}

QGraphicsItem* DocumentDetail::focusItem() const { return d->viewContext->focusItem(); }
void DocumentDetail::setFocusItem(QGraphicsItem* item) { d->viewContext->setFocusItem(item); }
int DocumentDetail::currentPageIndex() const { return d->viewContext->currentPageIndex(); }

// Answers the text on the page that was pressed, not the text of the whole selection, which may
// span several pages. Any tool but the selection tool, or a view of another type, gives an empty
// string.
QString DocumentDetail::selectedText() const
{
    const CursorHandler::Ptr handler = cursorHandler();
    if (!handler || handler->kind() != CursorHandler::SelectKind)
        return QString();
    const auto* selectTool = qobject_cast<SelectModeCursorHandler*>(handler.data());
    const std::shared_ptr<MultiPageTextSelection> selection = selectTool ? selectTool->textSelection() : nullptr;
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    if (!selection || !documentView)
        return QString();
    return selection->pageText(documentView->pressedPageItem());
}

void DocumentDetail::setCursorHandler(QSharedPointer<CursorHandler> handler)
{
    // The signal is sent only when the view context reports that the tool was really taken.
    if (d->viewContext->setTool(handler))
        emit cursorHandlerChanged(handler);
}

quint32 DocumentDetail::stateWord() const { return d->state.word(); }
bool DocumentDetail::isNewDocument() const { return d->state.has(NewDocument); }
bool DocumentDetail::isInputBlocked() const { return d->state.has(InputBlocked); }
bool DocumentDetail::isSaving() const { return d->state.has(Saving); }
void DocumentDetail::setInputBlocked(bool blocked) { d->state.set(InputBlocked, blocked); }
bool DocumentDetail::isCancelled() const { return d->state.has(Cancelled); }
bool DocumentDetail::isAutoSaved() const { return d->state.has(AutoSaved); }
bool DocumentDetail::isUnsaved() const { return d->state.has(NewDocument | AutoSaved); }
bool DocumentDetail::isModified() const { return d->history->isModified(); }
bool DocumentDetail::needsSave() const { return d->history->needsSave(); }
bool DocumentDetail::isClean() const { return !isModified(); }
bool DocumentDetail::canUndo() const { return d->history->stack()->canUndo(); }
bool DocumentDetail::canRedo() const { return d->history->stack()->canRedo(); }

// This and the page mode and layout calls below use the engine document without a test, so they
// need an open document.
int DocumentDetail::pageMode() const { return d->session->document()->GetPageMode(); }
int DocumentDetail::pageLayout() const { return d->session->document()->GetPageLayout(); }
void DocumentDetail::setPageLayout(int layout) { d->session->document()->SetPageLayout(layout); }

void DocumentDetail::setPageMode(int mode)
{
    if (d->session->document()->GetPageMode() != mode)
        d->session->document()->SetPageMode(mode);
}

int DocumentDetail::pageCount()
{
    if (!d->session->document() || !d->session->pages())
        return 0;
    // The count is asked for once and kept, with 0 standing for not yet known. Whoever adds or
    // removes pages has to call setPageCount; passing 0 there makes the next call ask the engine
    // again.
    if (d->pageCount == 0)
        d->pageCount = d->session->pages()->GetCount();
    return d->pageCount;
}

void DocumentDetail::setPageCount(int count)
{
    if (!d->session->document() || !d->session->pages())
        return;
    d->pageCount = count;
    // The page fields follow the controller's count; a replay on the worker updates it later.
    if (DisplayController* controller = d->displayController) {
        // The controller is used only on its own thread. It is also the context of the queued
        // call, so Qt drops the call if the controller is destroyed before it runs.
        if (QThread::currentThread() == controller->thread())
            controller->setPageCount(count);
        else
            QMetaObject::invokeMethod(controller, [controller, count] { controller->setPageCount(count); },
                                      Qt::QueuedConnection);
    }
}

// Tells the user when it answers false, so it suits an attempted action and not a check that
// merely enables a button. Needing nothing is always permitted.
bool DocumentDetail::permits(quint32 permissions)
{
    if (!d->permission || !permissions)
        return true;
    // Keeps the bits asked for but not granted: needing 6 with 2 granted leaves 4, and only that
    // part is explained to the user.
    const quint32 missing = permissions & ~quint32(d->permission->permissions());
    if (!missing)
        return true;
    d->session->showFailure(CommandPermissions::refusalText(missing));
    return false;
}

// The silent counterpart of permits(): it shows no message, and it is also false during a save.
bool DocumentDetail::mayEdit() const
{
    return !isSaving() && (!d->permission || d->permission->isEditable());
}

// Saving is tested before the rights, so one refusal shows one message. Each refusal lets the
// command take back what its maker already did to the document. A refused command is not deleted
// here and stays with the caller; an accepted one is handed to the history.
bool DocumentDetail::pushCommand(QUndoCommand* command)
{
    if (!command)
        return false;
    if (!acceptsChanges()) {
        CommandPermissions::refuse(command);
        return false;
    }
    if (!permits(CommandPermissions::required(command))) {
        CommandPermissions::refuse(command);
        return false;
    }
    d->history->push(command);
    return true;
}

void DocumentDetail::tellIncomplete(bool unshown)
{
    // Queued, so it may be called from a worker while drawing: the two flags are then read and
    // written on the document's thread only.
    QMetaObject::invokeMethod(
        this,
        [this, unshown] {
            // A page shown in part is reported once, and a page not shown at all may be reported
            // once more after it. The calls false, false, true pass the first and the third; after
            // a true nothing passes.
            if (d->toldUnshown || (d->toldIncomplete && !unshown))
                return;
            // Taken before the flag is raised, since the answer below needs to know whether this
            // is the first report.
            const bool toldBefore = d->toldIncomplete;
            d->toldIncomplete = true;
            d->toldUnshown = unshown;
            // A part the package holds more than one entry of is said as such, not as size, and
            // once.
            async<QString>(
                [this]() {
                    // The document may be gone by the time this runs; the empty part then leads to
                    // the message about size.
                    const PdfAutoPtr<IPDFDocument> document = pdfDocument();
                    return document ? toQString(document->GetAmbiguousPart()) : QString();
                },
                [this, unshown, toldBefore](const QString& part) {
                    // A size message is worth repeating when it gets worse, from incomplete to not
                    // shown. The message about an ambiguous part reads the same in both cases, so
                    // it is shown only the first time.
                    if (part.isEmpty() || !toldBefore)
                        d->session->showFailure(incompleteMessage(part, unshown));
                });
        },
        Qt::QueuedConnection);
}

QString DocumentDetail::incompleteMessage(const QString& ambiguousPart, bool unshown)
{
    if (!ambiguousPart.isEmpty())
        return tr("文档包中有多个条目都可读作“%1”，无法确定应使用哪一个，部分页面未能完整显示").arg(ambiguousPart);
    return unshown ? tr("文档过大，部分页面无法显示") : tr("文档过大，部分页面无法完整显示");
}

// Like permits(), this tells the user when it answers false. It is what keeps a pushed command
// from changing the document while it is being written.
bool DocumentDetail::acceptsChanges()
{
    if (!d->state.has(Saving))
        return true;
    d->session->showFailure(tr("正在保存文档，请在保存完成后再修改"));
    return false;
}

void DocumentDetail::markModifiedOutside()
{
    // For changes that have no command on the stack. The flag is set before the signal, so
    // listeners already find the new state.
    setStateFlag(ModifiedOutside, true);
    emit modifiedOutsideHistory();
}

void DocumentDetail::beginMacro(const QString& text) { d->history->stack()->beginMacro(text); }
void DocumentDetail::endMacro() { d->history->stack()->endMacro(); }
void DocumentDetail::undo() { d->history->undo(); }
void DocumentDetail::redo() { d->history->redo(); }
void DocumentDetail::resetUndoStack() { d->history->reset(); }
void DocumentDetail::setStateFlag(quint32 bits, bool on) { d->history->setStateFlag(bits, on); }
void DocumentDetail::updateCleanState() { d->history->updateCleanState(); }
void DocumentDetail::markAutoSaved() { setStateFlag(AutoSaved, true); }
void DocumentDetail::discardChanges() { setStateFlag(Discarded, true); }

void DocumentDetail::markClean()
{
    // The flags go straight into the state word and the stack is marked clean before
    // updateCleanState runs, so the history judges the finished state and not a half-changed one.
    d->state.set(ModifiedOutside | Changed, false);
    d->state.set(Clean, true);
    d->history->stack()->setClean();
    updateCleanState();
}

bool DocumentDetail::revertToClean()
{
    const QSharedPointer<UndoStack> stack = d->history->stack();
    // The clean index is -1 once the saved state can no longer be reached, for instance after
    // undoing past it and making a new change; the stack is then left alone. With the clean index
    // at 3, position 5 undoes two commands and position 1 redoes two. The answer comes from
    // isModified(), not from the stack's position.
    if (stack->cleanIndex() >= 0)
        stack->setIndex(stack->cleanIndex());
    return !isModified();
}

std::shared_ptr<DocumentDetail> DocumentDetail::cloneForSameDocument()
{
    auto copy = std::make_shared<DocumentDetail>(d->windowContext);
    // The same id puts the copy's tasks in the same queues as this document's. The clone mark then
    // keeps the copy's destructor from dropping those queues.
    copy->setId(id());
    copy->d->pageCount = d->pageCount;
    copy->d->clone = true;
    copy->d->session->shareDocumentOf(*d->session);

    // The copy's own display state, owned by the copy, which may outlive this document.
    delete copy->d->displayController;
    // Unlike the controller it replaces, this one is not connected to saveDisplayState, so paging
    // or zooming in the copy is not saved as the document's display state.
    copy->d->displayController = new DisplayController(copy.get());
    // Asked from the engine, because the cached count may still be 0 here.
    copy->d->displayController->setPageCount(d->session->pages() ? d->session->pages()->GetCount() : 0);
    copy->d->displayController->setPageMode(3);
    copy->d->displayController->setScale(2, 100);
    return copy;
}

QString DocumentDetail::fileName() const { return QFileInfo(filePath()).fileName(); }
QString DocumentDetail::autoSaveName() const { return DocumentNames::autoSaveName(filePath(), isAutoSaved()); }
// For an auto-saved document this is the name derived from the backup file, not the path of the
// file that is really read; use filePath() for file access.
QString DocumentDetail::effectivePath() const { return isAutoSaved() ? autoSaveName() : filePath(); }
QString DocumentDetail::currentDocBodyPath() const { return docBodyPath(d->docBody); }

QString DocumentDetail::displayName() const
{
    // The body is named only when the session has a name for it; otherwise the title is the plain
    // document name.
    const bool body = d->docBody && !shownBodyName().isEmpty();
    return body ? DocumentNames::withBody(autoSaveName(), d->docBody) : autoSaveName();
}

QString DocumentDetail::displayPath() const
{
    const bool body = d->docBody && !shownBodyName().isEmpty();
    return body ? DocumentNames::withBody(effectivePath(), d->docBody) : effectivePath();
}

QString DocumentDetail::dialogFolder() const
{
    // A restored document's file is its copy in the backup folder, no place to propose.
    const bool fromSource = isNewDocument() || (isAutoSaved() && !d->sourceFolder.isEmpty());
    return DocumentNames::dialogFolder(fromSource ? d->sourceFolder : QFileInfo(filePath()).absolutePath());
}

QString DocumentDetail::docBodyPath(const PdfAutoPtr<IOFDDocBody>& body) const
{
    return body ? DocumentNames::withBody(filePath(), body) : QString();
}

void DocumentDetail::postNotifier(NotifierPtr notifier)
{
    // Using the constant here keeps it from being reported as unused; its value does not matter. A
    // null notifier is dropped, so receivers get only real ones.
    Q_UNUSED(kNotifierPtrType)
    if (notifier)
        emit notifierChanged(notifier);
}

// Progress and outcome of the saves below arrive through the signals connected in init(); only
// saveNewDocument and saveOriginOFD also answer success directly.
void DocumentDetail::save(bool showProgress) { d->saving->save(showProgress); }
void DocumentDetail::saveAs() { d->saving->saveAs(); }
void DocumentDetail::syncSaveAs(const QString& path) { d->saving->syncSaveAs(path); }
void DocumentDetail::saveAsWithName(const QString& suggestedPath) { d->saving->saveAsWithName(suggestedPath); }
bool DocumentDetail::saveNewDocument() { return d->saving->saveNewDocument(); }
bool DocumentDetail::saveOriginOFD(QString* failure) { return d->saving->saveOriginOFD(failure); }

// The signal of the current tool names CursorHandler, which this file includes.
#include "moc_DocumentDetail.cpp"
