#include "window/WindowContext.h"

#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "document/DocumentDetail.h"
#include "history/UndoStack.h"
#include "ofd/OFDDocBodyState.h"
#include "widgets/MessageBoxes.h"

#include <QDebug>
#include <QDropEvent>

namespace {

// Marks the OFD document body that the document shows, if it is registered.
void setDocBodyState(DocumentDetail* document, OFDDocBodyState::State state)
{
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    const QString path = document->currentDocBodyPath();
    if (!path.isEmpty() && states->contains(path))
        states->docBodyState(path)->setState(state);
}

} // namespace

WindowContext::WindowContext(QWidget* parent)
    : QWidget(parent)
{
}

WindowContext::~WindowContext()
{
    while (!m_documents.isEmpty()) {
        DocumentDetail* document = m_documents.first();
        if (!confirmCloseDocument(document))
            break;
        removeDocument(document);
    }
    m_activeDocument = nullptr;
    qDeleteAll(m_documents);
    m_documents.clear();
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

    auto* document = new DocumentDetail(this);
    if (!document->openDocument(path, readOnly)) {
        delete document;
        return;
    }
    if (!document->isNewDocument())
        FileHistoryRecorder::instance()->addRecord(path);

    m_pendingDocuments.append(document);
    connect(document, &DocumentDetail::openResultNotify, this,
            [this, document](bool success) { onOpenResult(document, success); });
}

void WindowContext::onOpenResult(DocumentDetail* document, bool success)
{
    if (!m_pendingDocuments.removeOne(document))
        return;
    if (!success) {
        // Deleted once the document's own notification has returned.
        document->deleteLater();
        return;
    }
    document->setId(Application::instance() ? Application::instance()->nextDocumentId() : -1);
    m_documents.append(document);
    setActiveDocument(document);
    emit documentOpened(document);
}

void WindowContext::openDocuments(const QStringList& paths)
{
    for (const QString& path : paths)
        openDocument(path, false);
}

DocumentDetail* WindowContext::activeDocument() const
{
    return m_activeDocument;
}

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
                     << connect(stack, &QUndoStack::canUndoChanged, this, &WindowContext::canUndoChanged)
                     << connect(stack, &QUndoStack::cleanChanged, this, &WindowContext::cleanChanged);
        }
        m_relays << connect(document, &DocumentDetail::cleanChanged, this, &WindowContext::cleanChanged)
                 << connect(document, &DocumentDetail::cursorHandlerChanged, this,
                            &WindowContext::cursorHandlerChanged);
        setDocBodyState(document, OFDDocBodyState::kActive);
    }
    emit activeDocumentChanged(document);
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

bool WindowContext::confirmCloseDocument(DocumentDetail* document)
{
    emit documentClosed(document);
    return true;
}

bool WindowContext::removeDocument(DocumentDetail* document)
{
    if (!m_documents.contains(document))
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
