#pragma once

#include <kestrum/values.h>

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QUndoCommand>

class OFDBookmarkModel;
class OFDBookmarkNode;

// Undo commands of the OFD bookmark panel's model. They hold their nodes (which the model
// keeps alive) and their model through a guarded pointer: a command whose model is gone does
// nothing. No command has a text and none merges.
class OFDBookmarkCommandBase : public QUndoCommand {
public:
    OFDBookmarkCommandBase(OFDBookmarkModel* model, const QModelIndex& parent, int row, int count,
                           QUndoCommand* parentCommand = nullptr);
    bool isValid() const { return !m_model.isNull(); }

protected:
    QPointer<OFDBookmarkModel> m_model;
    QModelIndex m_parent;
    int m_row;
    QList<OFDBookmarkNode*> m_nodes;
};

// Made after the model put the new nodes at their rows; the first redo adds their bookmarks.
class OFDBookmarkAddCommand : public OFDBookmarkCommandBase {
public:
    OFDBookmarkAddCommand(OFDBookmarkModel* model, const QModelIndex& parent, int row, int count);
    void redo() override;
    void undo() override;
};

class OFDBookmarkRemoveCommand : public OFDBookmarkCommandBase {
public:
    OFDBookmarkRemoveCommand(OFDBookmarkModel* model, const QModelIndex& parent, int row, int count);
    void redo() override;
    void undo() override;
};

// A new name and target for a bookmark; redo and undo exchange them with the bookmark's.
class OFDBookmarkModifyCommand : public OFDBookmarkCommandBase {
public:
    OFDBookmarkModifyCommand(OFDBookmarkModel* model, OFDBookmarkNode* node, const QString& name,
                             const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination);
    void redo() override { exchange(); }
    void undo() override { exchange(); }

private:
    void exchange();

    OFDBookmarkNode* m_node;
    QString m_name;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> m_destination;
};
