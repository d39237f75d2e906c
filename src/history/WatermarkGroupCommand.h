// One undoable step of a group of watermark changes made by the engine (added, removed and
// replaced watermarks). Each direction is one task on the document's worker, queued in the
// order of the undo stack: it journals the group in its turn, applies or reverts the changes
// with the progress sink, and reloads the touched pages; then the view follows on the GUI
// thread. The document's view ignores input from the push until the changes are made.
#pragma once

#include "document/DocumentChange.h"
#include "document/WatermarkInfo.h"

#include <kestrum/watermarks.h>

#include <QList>
#include <QPair>
#include <QUndoCommand>

#include <memory>

class DocumentDetail;

class WatermarkGroupCommand : public QUndoCommand, public DocumentChange {
public:
    // The watermarks are only kept alive with the command.
    WatermarkGroupCommand(DocumentDetail* document, const QList<int>& pages,
                          const QList<nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermarkChange>>& changes,
                          const QList<nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark>>& watermarks,
                          QUndoCommand* parent = nullptr);
    ~WatermarkGroupCommand() override;

    // What the journal records of the group; set before the push.
    void setWatermarkChanges(const QList<WatermarkInfo>& added, const QList<int>& deleted,
                             const QList<QPair<int, WatermarkInfo>>& updated);

    DocumentPermission::Permissions requiredPermissions() const override { return DocumentPermission::kWatermark; }

    void redo() override;
    void undo() override;

    struct State;

private:
    void todo(bool forward);
    std::shared_ptr<State> m_state;
};
