#include "window/WindowContext.h"

#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "dialogs/CloseFileMessageBox.h"
#include "dialogs/FindAndReplaceDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentNames.h"
#include "document/DocumentFiles.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"
#include "history/BackupRegistry.h"
#include "history/UndoStack.h"
#include "items/TextAnnotGraphicsItem.h"
#include "ofd/OFDDocBodyState.h"
#include "protection/SignatureManager.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/DialogDocumentPrompts.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/PopupAnnotationWidget.h"
#include "widgets/Toast.h"
#include "window/OpenDocumentDialog.h"

#include <QDebug>
#include <QDropEvent>
#include <QFileInfo>
#include <QPointer>

using nsKestrum::IOFDDocBody;
using nsKestrum::IPDFDocument;
using nsKestrum::PdfAutoPtr;

namespace {

// Marks the OFD document body that the document shows, if it was registered.
void setDocBodyState(DocumentDetail* document, OFDDocBodyState::State state)
{
    if (const QSharedPointer<OFDDocBodyState> shown = document->docBodyState())
        shown->setState(state);
}

} // namespace

WindowContext::WindowContext(QWidget* parent)
    : DocumentWindow(parent), m_prompts(std::make_unique<DialogDocumentPrompts>(this))
{
    DocumentGraphicsView::setSearchBoxMaker(&FindAndReplaceDialog::createFor);
    // The seal services follow the active document of the window that switched last.
    connect(this, &DocumentWindow::activeDocumentChanged, SignatureManager::instance(),
            &SignatureManager::setDocument);
}

void WindowContext::closeDocumentsAsking()
{
    while (!m_documents.isEmpty()) {
        DocumentDetail* document = m_documents.first();
        if (!confirmCloseDocument(document))
            break;
        removeDocument(document);
    }
}

void WindowContext::closeDocumentsOnTearDown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    closeDocumentsAsking();
}

bool WindowContext::closingAsks()
{
    if (m_tornDown)
        return false;
    for (DocumentDetail* document : qAsConst(m_documents)) {
        commitPendingEdits(document);
        if (document->needsSave())
            return true;
    }
    return false;
}

WindowContext::~WindowContext()
{
    // A refusal only ends the asking: the rest goes with the window unsaved.
    closeDocumentsOnTearDown();
    for (const QMetaObject::Connection& relay : qAsConst(m_relays))
        disconnect(relay);
    m_relays.clear();
    m_activeDocument = nullptr;
    const QList<DocumentDetail*> rest = m_documents;
    m_documents.clear();
    qDeleteAll(rest);
    // Opens still under way end with the window.
    const QList<DocumentDetail*> pending = m_pendingDocuments;
    m_pendingDocuments.clear();
    qDeleteAll(pending);
}

void WindowContext::openDocument(const QString& path, bool readOnly)
{
    if (DocumentDetail* open = findDocument(path)) {
        emit changeDocumentItem(open);
        TipMessageBox::information(tr("文档已经打开了"));
        return;
    }
    // Still opening, open here under another spelling, or open in another window: one working
    // copy serves one document only.
    if (FileClaim::isClaimed(path)) {
        if (DocumentDetail* open = visitDocuments(
                [&path](DocumentDetail* document) { return FileClaim::sameFile(document->filePath(), path); }))
            emit changeDocumentItem(open);
        TipMessageBox::information(tr("文档已经打开了"));
        emit documentOpenFailed(path);
        return;
    }

    auto* document = new DocumentDetail(this);
    attachDocument(document);
    if (!document->openDocument(path, readOnly)) {
        delete document;
        emit documentOpenFailed(path);
        return;
    }
    if (!document->isNewDocument())
        FileHistoryRecorder::instance()->addRecord(path);

    m_pendingDocuments.append(document);
    connect(document, &DocumentDetail::openResultNotify, this,
            [this, document, path](bool success) { onOpenResult(document, path, success); });
}

void WindowContext::onOpenResult(DocumentDetail* document, const QString& path, bool success)
{
    if (!m_pendingDocuments.removeOne(document))
        return;
    if (!success) {
        // Deleted once the document's own notification has returned.
        document->deleteLater();
        emit documentOpenFailed(path);
        return;
    }
    addOpenedDocument(document);
    BackupRegistry::instance()->attach(document);
    watchJournal(document);
}

DocumentPrompts* WindowContext::documentPrompts() const
{
    return m_prompts.get();
}

void WindowContext::attachDocument(DocumentDetail* document)
{
    prepareDocumentPage();
    document->setPrompts(m_prompts.get());
    connect(document, &DocumentDetail::progressChanged, this, &WindowContext::showProgress, Qt::UniqueConnection);
    connect(document, &DocumentDetail::progressFinished, this, &WindowContext::hideProgress, Qt::UniqueConnection);
}

void WindowContext::addOpenedDocument(DocumentDetail* document)
{
    if (DisplayController* display = document->displayController()) {
        connect(display, &DisplayController::pageSelectFinished, this, &WindowContext::pageSelectFinished,
                Qt::UniqueConnection);
    }
    document->setId(AppServices::current() ? AppServices::current()->nextDocumentId() : -1);
    m_documents.append(document);
    followPackageSaves(document);
    setActiveDocument(document);
    emit documentOpened(document);
}

void WindowContext::openDocuments(const QStringList& paths)
{
    for (const QString& path : paths)
        openDocument(path, false);
}

void WindowContext::openFile()
{
    const QStringList paths = chooseDocumentsToOpen(this);
    if (!paths.isEmpty())
        openDocuments(paths);
}

DocumentDetail* WindowContext::activeDocument() const
{
    return m_activeDocument;
}

// A document keeps the window it was opened in.
void WindowContext::setActiveDocument(DocumentDetail* document)
{
    if (document == m_activeDocument)
        return;
    for (const QMetaObject::Connection& relay : qAsConst(m_relays))
        disconnect(relay);
    m_relays.clear();
    if (m_activeDocument)
        setDocBodyState(m_activeDocument, OFDDocBodyState::kOpen);

    m_activeDocument = document;
    if (document) {
        if (UndoStack* stack = document->undoStack().data()) {
            m_relays << connect(stack, &QUndoStack::canRedoChanged, this, &WindowContext::canRedoChanged)
                     << connect(stack, &QUndoStack::canUndoChanged, this, &WindowContext::canUndoChanged);
        }
        m_relays << connect(document, &DocumentDetail::cleanChanged, this, &WindowContext::relayCleanChanged)
                 << connect(document, &DocumentDetail::cursorHandlerChanged, this,
                            &WindowContext::cursorHandlerChanged);
        setDocBodyState(document, OFDDocBodyState::kActive);
        // The validity period may have begun or ended since the document was last in front.
        if (DocumentPermission* permission = document->permission())
            permission->checkPeriod();
    }
    emit activeDocumentChanged(document);
}

void WindowContext::relayCleanChanged(bool clean)
{
    emit cleanChanged(clean);
    emit canSaveChanged(canSave());
}

DocumentDetail* WindowContext::findDocument(const QString& path) const
{
    return visitDocuments([&path](DocumentDetail* document) { return document->filePath() == path; });
}

DocumentDetail* WindowContext::visitDocuments(const std::function<bool(DocumentDetail*)>& predicate) const
{
    for (DocumentDetail* document : m_documents) {
        if (predicate(document))
            return document;
    }
    return nullptr;
}

int WindowContext::documentCount() const
{
    return m_documents.size();
}

QList<DocumentDetail*> WindowContext::documents() const
{
    return m_documents;
}

void WindowContext::commitPendingEdits(DocumentDetail* document)
{
    // A text still being typed, edited in place or typed into a note window becomes part of
    // the annotation before the document is saved or closed (an edited one is hidden on its
    // page meanwhile).
    if (const CursorHandler::Ptr handler = document->cursorHandler())
        handler->onItemFoucsOut();
    if (QGraphicsView* view = document->view()) {
        TextAnnotGraphicsItem::finishEditingIn(view->scene());
        PopupAnnotationWidget::commitAllIn(view->scene());
    }
}

bool WindowContext::confirmCloseDocument(DocumentDetail* document)
{
    if (!document)
        return false;
    // Tabs of bodies whose package went on in another file close first, each asked about alone.
    if (!document->rootDocument() && !closeBodyTabsOf(document))
        return false;
    // A package is one file: every save writes what all of its tabs hold. Its own tab takes the
    // tabs of its other bodies along; a body's tab alone leaves the others open.
    const QList<DocumentDetail*> package = packageTabs(document);
    const QList<DocumentDetail*> closing = document->rootDocument() ? QList<DocumentDetail*>{document} : package;
    bool asks = false;
    for (DocumentDetail* tab : closing) {
        commitPendingEdits(tab);
        asks = asks || tab->needsSave();
    }
    if (asks && !confirmClosePackage(closing, package))
        return false;
    // The other tabs go first, the document last, staying in the list.
    QList<DocumentDetail*> order = closing;
    order.removeOne(document);
    order << document;
    for (DocumentDetail* tab : qAsConst(order)) {
        if (const CursorHandler::Ptr handler = tab->cursorHandler())
            handler->clearTemporaryItem();
        emit documentClosed(tab);
        if (tab != document)
            removeDocument(tab);
    }
    return true;
}

// One question for the package, naming its modified tabs: a save writes them all. An answer of
// no takes back the closing tabs' changes where other tabs stay open; those keep theirs.
bool WindowContext::confirmClosePackage(const QList<DocumentDetail*>& closing, const QList<DocumentDetail*>& package)
{
    QList<DocumentDetail*> modified;
    QStringList names;
    for (DocumentDetail* tab : package) {
        if (!closing.contains(tab))
            commitPendingEdits(tab);
        if (tab->needsSave()) {
            modified << tab;
            names << tab->displayName();
        }
    }
    // Several names read "a"、"b" in the question. The window's end takes the box along while it
    // waits: the documents then go with the window, kept as a cancel keeps them.
    const QList<QPointer<DocumentDetail>> asked(package.cbegin(), package.cend());
    Modal<CloseFileMessageBox> box(names.join(QStringLiteral("\"、\"")), this);
    placeClosingQuestion(box.get());
    const int answer = box->exec();
    if (!box)
        return false;
    // A tab that went meanwhile leaves the answer about nothing it was asked about.
    for (const QPointer<DocumentDetail>& tab : asked) {
        if (!tab)
            return false;
    }
    switch (answer) {
    case DialogBase::Yes:
        // Blocking save; a refused, cancelled or failed save keeps the tabs open with their
        // changes (the document has said why).
        return savePackage(modified);
    case DialogBase::No:
        break;
    default:
        return false;
    }
    QList<DocumentDetail*> staying;
    for (DocumentDetail* tab : package) {
        if (!closing.contains(tab))
            staying << tab;
    }
    for (DocumentDetail* tab : closing) {
        // What cannot be taken back stays in the package, whose open tab then asks about it.
        if (!staying.isEmpty() && !tab->revertToClean())
            staying.first()->markModifiedOutside();
        tab->discardChanges();
    }
    return true;
}

bool WindowContext::savePackage(const QList<DocumentDetail*>& modified)
{
    if (modified.isEmpty())
        return true;
    DocumentDetail* saver = modified.first();
    // A save that asks where waits for the user: the window, and its tabs, can end meanwhile.
    const QList<QPointer<DocumentDetail>> tabs(modified.cbegin(), modified.cend());
    if (!saver->isReadOnly())
        saver->save(false);
    for (const QPointer<DocumentDetail>& tab : tabs) {
        if (!tab || tab->needsSave())
            return false;
    }
    return true;
}

QList<DocumentDetail*> WindowContext::packageTabs(DocumentDetail* document) const
{
    QList<DocumentDetail*> tabs;
    for (DocumentDetail* candidate : m_documents) {
        if (candidate == document || document->session()->sharesFilesWith(candidate->session())) {
            if (candidate->rootDocument())
                tabs << candidate;
            else
                tabs.prepend(candidate);
        }
    }
    if (!tabs.contains(document))
        tabs << document;
    return tabs;
}

void WindowContext::followPackageSaves(DocumentDetail* document)
{
    // While one tab writes the package no other takes changes or writes it too; once written,
    // none of them differs from the file.
    // The tabs are those of the save's start: a save under a new name moves the document away.
    auto others = std::make_shared<QList<QPointer<DocumentDetail>>>();
    connect(document, &DocumentDetail::savingStarted, this, [this, document, others] {
        others->clear();
        for (DocumentDetail* tab : packageTabs(document)) {
            if (tab == document)
                continue;
            *others << tab;
            tab->setStateFlag(DocumentDetail::Saving | DocumentDetail::InputBlocked, true);
        }
    });
    connect(document, &DocumentDetail::savedNotify, this, [others] {
        for (const QPointer<DocumentDetail>& tab : qAsConst(*others)) {
            if (tab)
                tab->markClean();
        }
    });
    connect(document, &DocumentDetail::savingFinished, this, [others] {
        for (const QPointer<DocumentDetail>& tab : qAsConst(*others)) {
            if (tab)
                tab->setStateFlag(DocumentDetail::Saving | DocumentDetail::InputBlocked, false);
        }
        others->clear();
    });
    // A save under a new name moves the document to other files; the tabs still on the old
    // ones are those of the package as the move begins. Followed once every answer to the move
    // has run (the journals move first).
    auto moving = std::make_shared<QList<QPointer<DocumentDetail>>>();
    connect(document, &DocumentDetail::beginReopenDocumentNotify, this, [this, document, moving] {
        moving->clear();
        for (DocumentDetail* tab : packageTabs(document)) {
            if (tab != document)
                *moving << tab;
        }
    });
    const QPointer<DocumentDetail> mover(document);
    connect(
        document, &DocumentDetail::savedAsNotify, this,
        [this, mover, moving] {
            const QList<QPointer<DocumentDetail>> tabs = *moving;
            moving->clear();
            if (mover)
                followSaveAs(mover, tabs);
        },
        Qt::QueuedConnection);
}

// The package tab went on in a new file, written with what every tab of the package held (they
// took no input meanwhile): each tab of another body shows that body in the new file instead,
// its tab on the old file going without a question. A body the new file lacks (the package was
// saved as PDF) stays on the old files, which take no save any more. Tabs left by a body tab's
// save under a new name stay likewise.
void WindowContext::followSaveAs(DocumentDetail* root, const QList<QPointer<DocumentDetail>>& tabs)
{
    if (root->rootDocument() || !m_documents.contains(root))
        return;
    QPointer<DocumentDetail> active = m_activeDocument;
    for (const QPointer<DocumentDetail>& tab : tabs) {
        if (!tab || tab->rootDocument() != root || !tab->docBody() || !m_documents.contains(tab)
            || tab->session()->sharesFilesWith(root->session()))
            continue;
        const PdfAutoPtr<IOFDDocBody> body =
            DocumentNames::bodyNamed(root->pdfDocument().get(), DocumentNames::bodyName(tab->docBody()));
        if (!body)
            continue;
        const bool wasActive = tab == active;
        tab->markClean();
        tab->discardChanges();
        if (!confirmCloseDocument(tab))
            continue;
        removeDocument(tab);
        openDocumentBody(root, body);
        if (wasActive)
            active = m_activeDocument;
    }
    if (active && active != m_activeDocument) {
        setActiveDocument(active);
        emit changeDocumentItem(active);
    }
}

bool WindowContext::closeBodyTabsOf(DocumentDetail* root)
{
    QList<DocumentDetail*> bodies;
    const QList<DocumentDetail*> package = packageTabs(root);
    for (DocumentDetail* candidate : qAsConst(m_documents)) {
        if (candidate != root && candidate->rootDocument() == root && !package.contains(candidate))
            bodies << candidate;
    }
    for (DocumentDetail* body : qAsConst(bodies)) {
        if (!m_documents.contains(body))
            continue;
        if (!confirmCloseDocument(body))
            return false;
        removeDocument(body);
    }
    return true;
}

bool WindowContext::removeDocument(DocumentDetail* document)
{
    if (!document || !m_documents.contains(document))
        return false;
    if (document == m_activeDocument)
        setActiveDocument(nullptr);
    m_documents.removeOne(document);
    delete document;
    return true;
}

bool WindowContext::closeAllDocuments()
{
    while (!m_documents.isEmpty()) {
        DocumentDetail* document = m_documents.first();
        if (!confirmCloseDocument(document))
            return false;
        removeDocument(document);
    }
    return true;
}

DocumentDetail* WindowContext::newBlankDocument(int fileType, const BlankFileSetting& setting)
{
    auto* document = new DocumentDetail(this);
    attachDocument(document);
    if (!document->createNewDocument(fileType, setting)) {
        delete document;
        return nullptr;
    }
    addOpenedDocument(document);
    BackupRegistry::instance()->attach(document);
    watchJournal(document);
    return document;
}

void WindowContext::newDocument()
{
    newBlankDocument(OfdFile, AppPreference::instance()->blankFileSetting());
}

void WindowContext::extractPagesToNewDocument(const QList<int>& pageIndexes)
{
    DocumentDetail* source = m_activeDocument;
    if (!source || !source->permits(DocumentPermission::kEdit))
        return;

    const QString first = tr("页面从 ") + source->fileName();
    QStringList names;
    for (DocumentDetail* document : qAsConst(m_documents))
        names << document->fileName();
    const QFileInfo firstInfo(first);
    const QString base = firstInfo.baseName();
    const QString suffix = firstInfo.suffix();
    QString candidate = first;
    for (int n = 1; names.contains(candidate); ++n)
        candidate = base + QStringLiteral("-%1.").arg(n) + suffix;

    BlankFileSetting setting = AppPreference::instance()->blankFileSetting();
    setting.fileName = QFileInfo(candidate).baseName();
    const int fileType = (suffix == QLatin1String("pdf") || suffix == QLatin1String("PDF")) ? PdfFile : OfdFile;

    // Only pages the document has.
    const int pageCount = source->pageCount();
    QList<int> pages;
    for (int index : pageIndexes) {
        if (index >= 0 && index < pageCount)
            pages << index;
    }
    const PdfAutoPtr<IPDFDocument> engineDocument = source->pdfDocument();
    if (pages.isEmpty() || !engineDocument)
        return;

    DocumentDetail* target = newBlankDocument(fileType, setting);
    auto* view = target ? qobject_cast<DocumentGraphicsView*>(target->view()) : nullptr;
    if (!view)
        return;
    // Saved, it is proposed beside the document it came from.
    target->setSourceFolder(source->dialogFolder());
    connect(view, &DocumentGraphicsView::extracted, this, [wanted = pages.size()](int count) {
        if (count == 0)
            TipMessageBox::information(tr("页面提取失败"));
        else if (count < wanted)
            TipMessageBox::information(tr("有%1页未能提取").arg(wanted - count));
    });
    view->onExtractPageToNewFile(pages, engineDocument, fileType == PdfFile ? PdfFileType : OfdFileType);
}

void WindowContext::openDocumentBody(DocumentDetail* document, PdfAutoPtr<IOFDDocBody> body)
{
    if (!document || !body)
        return;
    // A tab shows the body when it shows its root document, however the package spells it.
    DocumentDetail* root = document->rootDocument() ? document->rootDocument() : document;
    if (DocumentDetail* open =
            visitDocuments([&body](DocumentDetail* candidate) { return candidate->showsBody(body); })) {
        emit changeDocumentItem(open);
        return;
    }

    auto* subDocument = new DocumentDetail(this, body, document);
    attachDocument(subDocument);
    if (!subDocument->loadByDocBody()) {
        delete subDocument;
        TipMessageBox::information((body->IsTooLarge() ? tr("%1 加载失败，文档过大！") : tr("%1 加载失败，文档已损坏！"))
                                       .arg(DocumentNames::bodyName(body)));
        return;
    }
    // A body of a restored package is unsaved as its package is: its file is the copy in the
    // backup folder, never a place to save to.
    if (root->isAutoSaved()) {
        subDocument->markAutoSaved();
        subDocument->setSourceFolder(root->dialogFolder());
    }
    addOpenedDocument(subDocument);
    BackupRegistry::instance()->attachBody(subDocument, root);
    watchJournal(subDocument);
}

void WindowContext::addRecoveredDocument(DocumentDetail* document)
{
    if (!document || m_documents.contains(document))
        return;
    document->setWindowContext(this);
    attachDocument(document);
    addOpenedDocument(document);
    watchJournal(document);
}

void WindowContext::watchJournal(DocumentDetail* document)
{
    const std::shared_ptr<AutoSaveHandler> handler = document->autoSaveHandler();
    if (!handler)
        return;
    connect(
        handler.get(), &AutoSaveHandler::pausedNotify, document,
        [this, document](const QString& sourcePath) {
            QWidget* view = document->view();
            ToastLayout::showToast(tr("“%1”的自动保存已暂停，将在可以恢复时继续").arg(QFileInfo(sourcePath).fileName()),
                                   view ? view : static_cast<QWidget*>(this), 4000, ToastWidget::defaultStyle());
        },
        Qt::QueuedConnection);
}

void WindowContext::closeDocumentBody(const QString& id)
{
    if (id.isEmpty())
        return;
    // The tab that was given the state registered for the body; a tab left on an older package
    // of the same path holds a state of its own.
    const QSharedPointer<OFDDocBodyState> state = OFDDocBodyStateManager::instance()->docBodyState(id);
    DocumentDetail* shown =
        state ? visitDocuments([&state](DocumentDetail* candidate) { return candidate->docBodyState() == state; })
              : nullptr;
    if (!shown)
        return;
    // A body left its package: its tab has nothing left to save; the package's open tabs hold
    // the removal.
    if (shown->rootDocument()) {
        QList<DocumentDetail*> staying = packageTabs(shown);
        staying.removeOne(shown);
        if (!staying.isEmpty()) {
            if (shown->isModified())
                staying.first()->markModifiedOutside();
            shown->markClean();
            shown->discardChanges();
        }
    }
    closeTab(shown);
}

void WindowContext::closeTab(DocumentDetail*)
{
}

void WindowContext::closeActiveDocument()
{
    if (m_activeDocument)
        confirmCloseDocument(m_activeDocument);
}

void WindowContext::showProgress(const QString& text, float value, float, float)
{
    qDebug() << text << value;
}

void WindowContext::hideProgress()
{
}

void WindowContext::dropEvent(QDropEvent*)
{
}
