/*
 * Walks an undo command and its children to collect the rights they need, or to have them take
 * back early work when the push is refused. Only commands that are also a DocumentChange take
 * part; others count as needing nothing, but their children are still visited.
 */
#include "document/CommandPermissions.h"

#include "document/DocumentChange.h"
#include "document/DocumentDetail.h"

#include <QUndoCommand>

namespace CommandPermissions {

quint32 required(const QUndoCommand* command)
{
    quint32 needed = 0;
    if (const auto* change = dynamic_cast<const DocumentChange*>(command))
        needed |= change->requiredPermissions();
    for (int i = 0; i < command->childCount(); ++i)
        needed |= required(command->child(i));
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
    // One message even when several rights are missing: the first match wins, so a missing edit
    // right hides a missing annotation right.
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

} // namespace CommandPermissions
