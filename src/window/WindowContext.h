#pragma once

#include "tools/CursorHandler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class DocumentDetail;

// The command hub of one main window: owns the window's open documents, knows the active
// one, and opens and closes documents.
class WindowContext : public QWidget {
    Q_OBJECT

public:
    explicit WindowContext(QWidget* parent);
    ~WindowContext() override;

    // Opens a PDF or OFD file; the outcome arrives later through the document.
    void openDocument(const QString& path, bool readOnly);
    void openDocuments(const QStringList& paths);

    DocumentDetail* activeDocument() const;
    void setActiveDocument(DocumentDetail* document);
    DocumentDetail* findDocument(const QString& path) const;
    DocumentDetail* visitDocuments(const std::function<bool(DocumentDetail*)>& predicate) const;
    int documentCount() const;
    QList<DocumentDetail*> documents() const;

    bool confirmCloseDocument(DocumentDetail* document);
    bool removeDocument(DocumentDetail* document);
    bool closeAllDocuments();

    virtual void closeTab(DocumentDetail* document);
    virtual void closeActiveDocument();
    virtual void showProgress(const QString& text, float value, float minimum, float maximum);
    virtual void hideProgress();

signals:
    void focusChanged(bool focus);
    void closeNotify();
    void activeDocumentChanged(DocumentDetail* detail);
    void documentOpened(DocumentDetail* detail);
    void documentClosed(DocumentDetail* detail);
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);
    void cleanChanged(bool clean);
    void cursorHandlerChanged(CursorHandler::Ptr handler);
    void changeDocumentItem(DocumentDetail* detail);

protected:
    void dropEvent(QDropEvent* event) override;

private:
    void onOpenResult(DocumentDetail* document, bool success);

    QList<DocumentDetail*> m_documents;
    // Documents whose open result is still awaited; not yet the window's.
    QList<DocumentDetail*> m_pendingDocuments;
    DocumentDetail* m_activeDocument = nullptr;
    // Connections that relay the active document's notifications.
    QList<QMetaObject::Connection> m_relays;
};
