/*
 * Replays bookmark edits on the model as undo steps. Adding and removing are mirror images over
 * the same two model calls, using the row, parent and nodes captured at construction. Changing a
 * name or target swaps stored values with the bookmark's, so one function serves both directions.
 * Each path ends with the model handing its list to the engine.
 */
#include "panels/OFDBookmarkCommands.h"

#include "document/PdfConversions.h"
#include "panels/OFDBookmarkModel.h"

OFDBookmarkCommandBase::OFDBookmarkCommandBase(OFDBookmarkModel* model, const QModelIndex& parent, int row, int count,
                                               QUndoCommand* parentCommand)
    : QUndoCommand(parentCommand), m_model(model), m_parent(parent), m_row(row)
{
    // Reads the nodes from the model now, so their rows must exist at this moment: an add is built
    // after its rows went in, a removal before they come out.
    for (int i = 0; model && i < count; ++i)
        m_nodes << model->nodeFromIndex(model->index(row + i, 0, parent));
}

OFDBookmarkAddCommand::OFDBookmarkAddCommand(OFDBookmarkModel* model, const QModelIndex& parent, int row, int count)
    : OFDBookmarkCommandBase(model, parent, row, count)
{
}

void OFDBookmarkAddCommand::redo()
{
    if (isValid())
        m_model->insertRowsWith(m_row, m_parent, m_nodes);
}

void OFDBookmarkAddCommand::undo()
{
    if (isValid())
        m_model->removeRowsWith(m_row, m_parent, m_nodes);
}

OFDBookmarkRemoveCommand::OFDBookmarkRemoveCommand(OFDBookmarkModel* model, const QModelIndex& parent, int row, int count)
    : OFDBookmarkCommandBase(model, parent, row, count)
{
}

void OFDBookmarkRemoveCommand::redo()
{
    if (isValid())
        m_model->removeRowsWith(m_row, m_parent, m_nodes);
}

void OFDBookmarkRemoveCommand::undo()
{
    if (isValid())
        m_model->insertRowsWith(m_row, m_parent, m_nodes);
}

OFDBookmarkModifyCommand::OFDBookmarkModifyCommand(OFDBookmarkModel* model, OFDBookmarkNode* node, const QString& name,
                                                   const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination)
    : OFDBookmarkCommandBase(model, QModelIndex(), -1, 0), m_node(node), m_name(name), m_destination(destination)
{
}

void OFDBookmarkModifyCommand::exchange()
{
    // A swap leaves the previous values in the command, ready for the opposite direction: with "A"
    // in the bookmark and "B" here, redo leaves "B" there and "A" here.
    if (!isValid() || !m_node || !m_node->bookmark())
        return;
    auto bookmark = m_node->bookmark();
    const QString oldName = m_node->name();
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> oldDestination = cloneDestination(bookmark->destination.get());
    m_node->setName(m_name);
    bookmark->name = nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString>(toPdfWideString(m_name));
    bookmark->destination = m_destination;
    m_name = oldName;
    m_destination = oldDestination;
    // The node may have no index just now; then no view needs telling, but the list is still
    // committed.
    const QModelIndex index = m_model->indexFromNode(m_node);
    if (index.isValid())
        m_model->updateNode(index, {});
    // Every change reaches the engine, undo and redo included.
    m_model->commitBookmarks();
}
