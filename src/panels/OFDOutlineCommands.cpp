/*
 * Each command records which nodes an edit concerns and where they stand, and calls back into the
 * model for both directions. Add and remove are mirror images over insertRowsWith and
 * removeRowsWith, a move runs moveNode towards the new or the old place, and a modify exchanges
 * one value with the item. Places are saved as row numbers, so the commands have to be undone and
 * redone in stack order.
 */
#include "panels/OFDOutlineCommands.h"

#include "document/PdfConversions.h"
#include "panels/OFDOutlineModel.h"

// Collects the nodes now, while the rows still hold them: row 2 with count 3 takes rows 2, 3 and
// 4. With a null model nothing is collected and isValid() stays false.
OFDOutlineCommandBase::OFDOutlineCommandBase(OFDOutlineModel* model, const QModelIndex& parent, int row, int count,
                                             QUndoCommand* parentCommand)
    : QUndoCommand(parentCommand), m_model(model), m_row(row)
{
    if (!model)
        return;
    m_parent = model->nodeFromIndex(parent);
    for (int i = 0; i < count; ++i)
        m_nodes << model->nodeFromIndex(model->index(row + i, 0, parent));
}

OFDOutlineAddCommand::OFDOutlineAddCommand(OFDOutlineModel* model, const QModelIndex& parent, int row, int count,
                                           QUndoCommand* parentCommand)
    : OFDOutlineCommandBase(model, parent, row, count, parentCommand)
{
}

void OFDOutlineAddCommand::redo()
{
    if (isValid())
        m_model->insertRowsWith(m_row, m_parent, m_nodes);
}

void OFDOutlineAddCommand::undo()
{
    if (isValid())
        m_model->removeRowsWith(m_nodes);
}

OFDOutlineRemoveCommand::OFDOutlineRemoveCommand(OFDOutlineModel* model, const QModelIndex& parent, int row, int count)
    : OFDOutlineCommandBase(model, parent, row, count)
{
}

void OFDOutlineRemoveCommand::redo()
{
    if (isValid())
        m_model->removeRowsWith(m_nodes);
}

void OFDOutlineRemoveCommand::undo()
{
    if (isValid())
        m_model->insertRowsWith(m_row, m_parent, m_nodes);
}

// The base gets an empty range because a move tracks its one node by itself. The old parent and
// row are read here, before the first redo changes them.
OFDOutlineMoveCommand::OFDOutlineMoveCommand(OFDOutlineModel* model, OFDOutlineNode* node, OFDOutlineNode* to, int row)
    : OFDOutlineCommandBase(model, QModelIndex(), -1, 0), m_node(node), m_to(to), m_toRow(row)
{
    m_parent = node->parent();
    m_row = node->row();
}

void OFDOutlineMoveCommand::redo()
{
    if (isValid())
        m_model->moveNode(m_node, m_to, m_toRow);
}

void OFDOutlineMoveCommand::undo()
{
    if (isValid())
        m_model->moveNode(m_node, m_parent, m_row);
}

OFDOutlineModifyCommand::OFDOutlineModifyCommand(OFDOutlineModel* model, OFDOutlineNode* node)
    : OFDOutlineCommandBase(model, QModelIndex(), -1, 0), m_node(node)
{
}

OFDOutlineModifyCommand* OFDOutlineModifyCommand::rename(OFDOutlineModel* model, OFDOutlineNode* node,
                                                         const QString& title)
{
    auto* command = new OFDOutlineModifyCommand(model, node);
    command->m_changesTitle = true;
    command->m_title = title;
    return command;
}

OFDOutlineModifyCommand* OFDOutlineModifyCommand::retarget(
    OFDOutlineModel* model, OFDOutlineNode* node, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination)
{
    auto* command = new OFDOutlineModifyCommand(model, node);
    command->m_destination = destination;
    return command;
}

// One exchange serves both directions: for an item "A" renamed to "B", redo leaves "B" on the item
// and "A" in the command, and undo swaps them back.
void OFDOutlineModifyCommand::swapState()
{
    if (!isValid() || !m_node)
        return;
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmark> bookmark = m_node->bookmark();
    if (m_changesTitle) {
        const QString previous = m_node->title();
        m_node->setTitle(m_title);
        if (bookmark)
            bookmark->SetTitle(toPdfWideString(m_title).get());
        m_title = previous;
    } else if (bookmark) {
        // A target change leaves the title alone, and a rename leaves the target alone.
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> previous = cloneDestination(effectiveDestination(bookmark.get()).get());
        bookmark->SetDestination(m_destination.get());
        m_destination = previous;
    }
    // An item without a parent stands outside the tree and has no row to announce.
    if (m_node->parent())
        m_model->updateNode(m_model->indexFromNode(m_node), {});
}
