#include "document/DocumentDetail.h"

#include "app/AppPaths.h"
#include "app/Application.h"
#include "document/DocumentChange.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "document/PdfConversions.h"
#include "history/BackupRegistry.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyState.h"
#include "tools/CursorHandler.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentViewFollower.h"
#include "view/PageGraphicsItem.h"
#include "view/DisplayController.h"
#include "window/WindowContext.h"

#include <QDir>
#include <QGraphicsView>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

using nsKestrum::IOFDDocBody;
using nsKestrum::IPDFByteString;
using nsKestrum::IPDFDocInfo;
using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocument;
using nsKestrum::PdfAutoPtr;

DocumentDetail::DocumentDetail(WindowContext* windowContext)
    : m_session(std::make_unique<DocumentSession>()), m_windowContext(windowContext)
{
    init();
}

DocumentDetail::DocumentDetail(WindowContext* windowContext, PdfAutoPtr<IOFDDocBody> body,
                               DocumentDetail* parentDocument)
    : m_session(std::make_unique<DocumentSession>()), m_windowContext(windowContext)
{
    init();
    m_docBody = std::move(body);
    DocumentDetail* root = parentDocument;
    while (root && root->m_rootDocument)
        root = root->m_rootDocument;
    m_rootDocument = root;
}

void DocumentDetail::init()
{
    qRegisterMetaType<PageOpenAction::Ptr>();
    qRegisterMetaType<AnnotsChangedEventArgs>();
    m_taskGuard = std::make_shared<TaskGuard>();
    createUndoStack();
    createDisplayController();
    new DocumentViewFollower(this);
}

void DocumentDetail::createUndoStack()
{
    if (m_undoStack)
        disconnect(m_undoStack.data(), nullptr, this, nullptr);
    m_undoStack = QSharedPointer<UndoStack>(new UndoStack(nullptr));
    connect(m_undoStack.data(), &QUndoStack::cleanChanged, this, &DocumentDetail::onUndoCleanChanged);
}

// Reaching the clean index does not make the document clean while it holds changes the stack
// does not (a page deletion cannot be undone).
void DocumentDetail::onUndoCleanChanged()
{
    emit cleanChanged(!isModified());
}

// Page selections reach the window through the connection the window makes.
void DocumentDetail::createDisplayController()
{
    if (m_displayController) {
        disconnect(m_displayController, nullptr, nullptr, nullptr);
        m_displayController->deleteLater();
    }
    m_displayController = new DisplayController(this);
    connect(m_displayController, &DisplayController::scaleChanged, this, &DocumentDetail::saveDisplayState);
    connect(m_displayController, &DisplayController::pageModeChanged, this, &DocumentDetail::saveDisplayState);
    connect(m_displayController, &DisplayController::pageIndexChanged, this, &DocumentDetail::saveDisplayState);
}

// The engine document, its streams and working copy go with the session, once no document of
// another body of the same package uses them any more.
DocumentDetail::~DocumentDetail()
{
    stopOwnTasks();
    if (m_autoSaveHandler) {
        BackupRegistry::instance()->documentClosed(m_autoSaveHandler, m_state & Discarded, m_state & AutoSaved,
                                                   !isModified());
    }
    if (!m_clone && m_session->document()) {
        disconnect(m_undoStack.data(), nullptr, nullptr, nullptr);
        m_undoStack->clear();
    }
    closeDocBodyState();
    m_session.reset();
}

// Queued tasks of this document become no-ops; a running one is waited for. A document with
// an id also drops its worker queues; the global queue keeps other documents' tasks.
void DocumentDetail::stopOwnTasks()
{
    m_taskGuard->close();
    if (!m_clone && m_id != -1)
        DocumentWorker::instance()->removeDocument(m_id);
}

QByteArray DocumentDetail::ofdDecryptionUserName()
{
    return DocumentSession::ofdUserName();
}

QString DocumentDetail::installationFolder()
{
    return AppPaths::assetDir();
}

void DocumentDetail::runOnOwnThread(const std::function<void()>& fn)
{
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

void DocumentDetail::loadPermission()
{
    runOnOwnThread([this] {
        m_permission = new DocumentPermission(this);
        m_permission->load();
    });
}

DocumentWindow* DocumentDetail::window() const
{
    return m_windowContext;
}

void DocumentDetail::setWindowContext(WindowContext* windowContext)
{
    m_windowContext = windowContext;
}

void DocumentDetail::setPrompts(DocumentPrompts* prompts)
{
    m_session->setPrompts(prompts);
}

QString DocumentDetail::filePath() const
{
    return m_session->filePath();
}

QString DocumentDetail::shadowFilePath() const
{
    return m_session->workingCopyPath();
}

PdfAutoPtr<IPDFDocument> DocumentDetail::pdfDocument() const
{
    return m_session->document();
}

PdfAutoPtr<IPDFDocPages> DocumentDetail::pdfPages() const
{
    return m_session->pages();
}

PdfAutoPtr<IPDFDocInfo> DocumentDetail::docInfo() const
{
    return m_session->docInfo();
}

PdfAutoPtr<IPDFDocPage> DocumentDetail::page(int index) const
{
    const PdfAutoPtr<IPDFDocPages>& pages = m_session->pages();
    return pages ? PdfAutoPtr<IPDFDocPage>(pages->GetPage(index)) : nullptr;
}

bool DocumentDetail::isReadOnly() const
{
    return m_session->isReadOnly();
}

bool DocumentDetail::isOfd() const
{
    return m_session->storedType() == OfdDocument;
}

bool DocumentDetail::isPdf() const
{
    return m_session->storedType() == PdfDocument;
}

QGraphicsItem* DocumentDetail::focusItem() const
{
    return LayerPointer<LayerGraphicsItem>::fromTracker(m_focusItem);
}

void DocumentDetail::setFocusItem(QGraphicsItem* item)
{
    if (item == focusItem())
        return;
    LayerGraphicsItem* focus = LayerPointer<LayerGraphicsItem>::fromTracker(m_focusItem);
    if (PageGraphicsItem* previous = focus ? focus->pageItem() : nullptr)
        previous->annotationLayerItem()->clearSelection(true);
    auto* layer = dynamic_cast<LayerGraphicsItem*>(item);
    m_focusItem = layer ? layer->tracker() : std::weak_ptr<LayerGraphicsItem*>();
}

int DocumentDetail::currentPageIndex() const
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(m_view);
    return documentView ? documentView->currentPageIndex() : -1;
}

QString DocumentDetail::selectedText() const
{
    const CursorHandler::Ptr handler = m_cursorHandler;
    if (!handler || handler->kind() != CursorHandler::SelectKind)
        return QString();
    const auto* selectTool = qobject_cast<SelectModeCursorHandler*>(handler.data());
    const std::shared_ptr<MultiPageTextSelection> selection = selectTool ? selectTool->textSelection() : nullptr;
    auto* documentView = qobject_cast<DocumentGraphicsView*>(m_view);
    if (!selection || !documentView)
        return QString();
    return selection->pageText(documentView->pressedPageItem());
}

QGraphicsView* DocumentDetail::view() const
{
    return m_view.data();
}

void DocumentDetail::setView(QGraphicsView* view)
{
    m_view = view;
}

void DocumentDetail::setCursorHandler(QSharedPointer<CursorHandler> handler)
{
    if (m_cursorHandler) {
        // The same tool again stays; a stamp or seal tool carries its own choice and is replaced.
        if (handler && handler->kind() == m_cursorHandler->kind()
            && handler->subKind() == m_cursorHandler->subKind() && handler->kind() != CursorHandler::StampKind)
            return;
        if (m_cursorHandler->kind() == CursorHandler::TextAnnotKind)
            m_cursorHandler->onItemFoucsOut();
    }
    m_cursorHandler = handler;
    emit cursorHandlerChanged(handler);
}

void DocumentDetail::clearToolItems()
{
    if (m_cursorHandler)
        m_cursorHandler->clearTemporaryItem();
}

int DocumentDetail::documentType() const
{
    if (m_session->storedType() != UnknownDocument)
        return m_session->storedType();
    return QFileInfo(filePath()).suffix().compare(QLatin1String("OFD"), Qt::CaseInsensitive) == 0
        ? OfdDocument
        : PdfDocument;
}

void DocumentDetail::setSaving(bool saving)
{
    const quint32 bits = Saving | InputBlocked;
    if (saving)
        m_state |= bits;
    else
        m_state &= ~bits;
}

void DocumentDetail::setInputBlocked(bool blocked)
{
    if (blocked)
        m_state |= InputBlocked;
    else
        m_state &= ~quint32(InputBlocked);
}

bool DocumentDetail::isModified() const
{
    return !m_undoStack->isClean() || (m_state & ModifiedOutside);
}

bool DocumentDetail::needsSave() const
{
    return !m_undoStack->isClean() || (m_state & (NewDocument | ModifiedOutside | AutoSaved));
}

bool DocumentDetail::isClean() const
{
    return !isModified();
}

bool DocumentDetail::canUndo() const
{
    return m_undoStack->canUndo();
}

bool DocumentDetail::canRedo() const
{
    return m_undoStack->canRedo();
}

int DocumentDetail::pageMode() const
{
    return m_session->document()->GetPageMode();
}

void DocumentDetail::setPageMode(int mode)
{
    if (m_session->document()->GetPageMode() != mode)
        m_session->document()->SetPageMode(mode);
}

int DocumentDetail::pageLayout() const
{
    return m_session->document()->GetPageLayout();
}

void DocumentDetail::setPageLayout(int layout)
{
    m_session->document()->SetPageLayout(layout);
}

int DocumentDetail::pageCount()
{
    if (!m_session->document() || !m_session->pages())
        return 0;
    if (m_pageCount == 0)
        m_pageCount = m_session->pages()->GetCount();
    return m_pageCount;
}

void DocumentDetail::setPageCount(int count)
{
    if (m_session->document() && m_session->pages() && count != m_pageCount)
        m_pageCount = count;
}

namespace {

quint32 requiredPermissions(const QUndoCommand* command)
{
    quint32 needed = 0;
    if (const auto* change = dynamic_cast<const DocumentChange*>(command))
        needed |= change->requiredPermissions();
    for (int i = 0; i < command->childCount(); ++i)
        needed |= requiredPermissions(command->child(i));
    return needed;
}

void refuse(QUndoCommand* command)
{
    for (int i = command->childCount() - 1; i >= 0; --i)
        refuse(const_cast<QUndoCommand*>(command->child(i)));
    if (auto* change = dynamic_cast<DocumentChange*>(command))
        change->refused();
}

QString refusalText(quint32 missing)
{
    if (missing & DocumentPermission::kEdit)
        return DocumentDetail::tr("此文档的权限不允许编辑文档");
    if (missing & DocumentPermission::kAnnot)
        return DocumentDetail::tr("此文档的权限不允许添加或修改注释");
    if (missing & DocumentPermission::kSignature)
        return DocumentDetail::tr("此文档的权限不允许添加或删除签章");
    if (missing & DocumentPermission::kWatermark)
        return DocumentDetail::tr("此文档的权限不允许添加或删除水印");
    return DocumentDetail::tr("此文档的权限不允许此操作");
}

} // namespace

bool DocumentDetail::permits(quint32 permissions)
{
    if (!m_permission || !permissions)
        return true;
    const quint32 missing = permissions & ~quint32(m_permission->permissions());
    if (!missing)
        return true;
    m_session->showFailure(refusalText(missing));
    return false;
}

bool DocumentDetail::pushCommand(QUndoCommand* command)
{
    if (!command)
        return false;
    if (m_state & Saving) {
        refuse(command);
        m_session->showFailure(tr("正在保存文档，请在保存完成后再修改"));
        return false;
    }
    if (!permits(requiredPermissions(command))) {
        refuse(command);
        return false;
    }
    m_state &= ~quint32(Clean);
    updateCleanState();
    m_state |= Changed;
    updateCleanState();
    m_undoStack->push(command);
    return true;
}

void DocumentDetail::beginMacro(const QString& text)
{
    m_undoStack->beginMacro(text);
}

void DocumentDetail::endMacro()
{
    m_undoStack->endMacro();
}

void DocumentDetail::undo()
{
    if (m_undoStack->canUndo())
        m_undoStack->undo();
}

void DocumentDetail::redo()
{
    if (m_undoStack->canRedo())
        m_undoStack->redo();
}

void DocumentDetail::resetUndoStack()
{
    m_undoStack->setClean();
    m_undoStack->clear();
    emit cleanChanged(true);
}

void DocumentDetail::setStateFlag(quint32 bits, bool on)
{
    if (on)
        m_state |= bits;
    else
        m_state &= ~bits;
    if (bits == ModifiedOutside)
        m_state &= ~quint32(Clean);
    updateCleanState();
}

void DocumentDetail::updateCleanState()
{
    if (m_state & Clean)
        emit cleanChanged(true);
    if (m_state & ModifiedOutside)
        emit cleanChanged(false);
}

void DocumentDetail::markAutoSaved()
{
    m_state |= AutoSaved;
    updateCleanState();
}

void DocumentDetail::discardChanges()
{
    m_state |= Discarded;
    updateCleanState();
}

std::shared_ptr<DocumentDetail> DocumentDetail::cloneForSameDocument()
{
    auto copy = std::make_shared<DocumentDetail>(m_windowContext);
    copy->m_id = m_id;
    copy->m_pageCount = m_pageCount;
    copy->m_clone = true;
    copy->m_session->shareDocumentOf(*m_session);

    // The copy's own display state, owned by the copy, which may outlive this document.
    delete copy->m_displayController;
    copy->m_displayController = new DisplayController(copy.get());
    copy->m_displayController->setPageCount(m_session->pages() ? m_session->pages()->GetCount() : 0);
    copy->m_displayController->setPageMode(3);
    copy->m_displayController->setScale(2, 100);
    return copy;
}

QString DocumentDetail::fileName() const
{
    return QFileInfo(filePath()).fileName();
}

QString DocumentDetail::autoSaveName() const
{
    if (!(m_state & AutoSaved))
        return fileName();
    const QFileInfo info(filePath());
    return info.completeBaseName() + tr("(自动保存).") + info.suffix();
}

QString DocumentDetail::effectivePath() const
{
    return (m_state & AutoSaved) ? autoSaveName() : filePath();
}

namespace {

QString bodyName(const PdfAutoPtr<IOFDDocBody>& body)
{
    return toQString(PdfAutoPtr<IPDFByteString>(body->GetName()));
}

} // namespace

QString DocumentDetail::displayName() const
{
    QString name = autoSaveName();
    if (m_docBody && m_rootDocument)
        name += QLatin1Char('/') + bodyName(m_docBody);
    return name;
}

QString DocumentDetail::displayPath() const
{
    QString path = (m_state & AutoSaved) ? autoSaveName() : filePath();
    if (m_docBody && m_rootDocument)
        path += QLatin1Char('/') + bodyName(m_docBody);
    return path;
}

QString DocumentDetail::dialogFolder() const
{
    const QString own = (m_state & NewDocument) ? m_sourceFolder : QFileInfo(filePath()).absolutePath();
    for (const QString& folder : {own, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QFileInfo(folder).absoluteFilePath();
    }
    return QDir::homePath();
}

QString DocumentDetail::docBodyPath(const PdfAutoPtr<IOFDDocBody>& body) const
{
    if (!body)
        return QString();
    return filePath() + QLatin1Char('/') + bodyName(body);
}

QString DocumentDetail::currentDocBodyPath() const
{
    return docBodyPath(m_docBody);
}

// The signal of the current tool names CursorHandler, which this file includes.
#include "moc_DocumentDetail.cpp"
