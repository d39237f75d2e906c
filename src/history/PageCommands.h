#pragma once

#include "app/EngineMetaTypes.h"
#include "document/DocumentChange.h"

#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QUndoCommand>

#include <memory>

class DocumentDetail;

// Undo commands that change a document's pages. Each direction queues one task on the
// document worker: the engine work runs there, then the document announces the change on the
// GUI thread and its view follows. The commands' data lives in a shared state that the queued
// steps hold, so a command dropped from the stack before its steps ran leaves nothing dangling.

// Page changes need the right to edit the document.
class PageChange : public DocumentChange {
public:
    DocumentPermission::Permissions requiredPermissions() const override { return DocumentPermission::kEdit; }
};

// Inserts blank pages, or every page of another document, at a position.
class InsertPageCommand : public QUndoCommand, public PageChange {
public:
    InsertPageCommand(DocumentDetail* document, const int& insertIndex, const int& pageNum, QUndoCommand* parent = nullptr);
    InsertPageCommand(DocumentDetail* document, const QPair<const QString, const IPDFDocumentPtr>& srcDocument,
                      const int& startIndex, const FileType& fileType, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

    struct State;

private:
    void todo(bool forward);
    std::shared_ptr<State> m_state;
};

// Moves pages as the page list drops them: the pages of dragItemIndexList, in page order, to
// insertRowIndex of the list without them (see IPDFDocPages::MovePage).
class ExchangePagesCommand : public QUndoCommand, public PageChange {
public:
    ExchangePagesCommand(DocumentDetail* document, const QList<int>& dragItemIndexList, const int& dropIndex,
                         const int& insertRowIndex, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

    struct State;

private:
    void todo(bool forward);
    std::shared_ptr<State> m_state;
};

// Turns pages a quarter to the left (direction 0) or to the right (1).
class RotatePageCommand : public QUndoCommand, public PageChange {
public:
    RotatePageCommand(DocumentDetail* document, const QList<int>& pages, int rotateDirection, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

    struct State;

private:
    void todo(bool forward);
    std::shared_ptr<State> m_state;
};

// Sets the crop boxes of pages (page space, points, y up); undo gives each its former box.
class PageCropCommand : public QUndoCommand, public PageChange {
public:
    PageCropCommand(DocumentDetail* document, const QList<int>& pages, const QList<QRectF>& newBoxes,
                    const QList<QRectF>& oldBoxes, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

    struct State;

private:
    void todo(bool forward);
    std::shared_ptr<State> m_state;
};
