#pragma once

#include <kestrum/values.h>

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QUndoCommand>

class OFDOutlineModel;
class OFDOutlineNode;

// Undo commands of the outline model. They hold their nodes by address (the model keeps them
// alive) and their model through a guarded pointer: a command whose model is gone does
// nothing. No command has a text and none merges.
class OFDOutlineCommandBase : public QUndoCommand {
public:
    OFDOutlineCommandBase(OFDOutlineModel* model, const QModelIndex& parent, int row, int count,
                          QUndoCommand* parentCommand = nullptr);
    bool isValid() const { return !m_model.isNull(); }

protected:
    QPointer<OFDOutlineModel> m_model;
    OFDOutlineNode* m_parent = nullptr;
    int m_row;
    QList<OFDOutlineNode*> m_nodes;
};

// Made after the model inserted the new items; the first redo finds them in place.
class OFDOutlineAddCommand : public OFDOutlineCommandBase {
public:
    OFDOutlineAddCommand(OFDOutlineModel* model, const QModelIndex& parent, int row, int count,
                         QUndoCommand* parentCommand = nullptr);
    void redo() override;
    void undo() override;
};

// Removes items with everything below them; undo puts the same items back, their subtrees
// re-created in the engine.
class OFDOutlineRemoveCommand : public OFDOutlineCommandBase {
public:
    OFDOutlineRemoveCommand(OFDOutlineModel* model, const QModelIndex& parent, int row, int count);
    void redo() override;
    void undo() override;
};

// A drag-and-drop move of one item with its subtree; undo puts it back at its old place.
class OFDOutlineMoveCommand : public OFDOutlineCommandBase {
public:
    OFDOutlineMoveCommand(OFDOutlineModel* model, OFDOutlineNode* node, OFDOutlineNode* to, int row);
    void redo() override;
    void undo() override;

private:
    OFDOutlineNode* m_node;
    OFDOutlineNode* m_to;
    int m_toRow;
};

// A new title or a new target of one item; redo and undo exchange it with the item's own.
class OFDOutlineModifyCommand : public OFDOutlineCommandBase {
public:
    static OFDOutlineModifyCommand* rename(OFDOutlineModel* model, OFDOutlineNode* node, const QString& title);
    static OFDOutlineModifyCommand* retarget(OFDOutlineModel* model, OFDOutlineNode* node,
                                             const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination);
    void redo() override { swapState(); }
    void undo() override { swapState(); }

private:
    OFDOutlineModifyCommand(OFDOutlineModel* model, OFDOutlineNode* node);
    void swapState();

    OFDOutlineNode* m_node;
    bool m_changesTitle = false;
    QString m_title;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> m_destination;
};
