#pragma once

#include "app/EngineMetaTypes.h"
#include "document/AnnotsChangedEventArgs.h"
#include "panels/NavigateBarBase.h"

#include <QMap>
#include <QSet>

class AttachmentListDelegate;
class QFileInfo;
class QFileSystemWatcher;
class QStandardItem;
class QStandardItemModel;

// The side panel "附件": the document's attachments, one row each, opened (PDF and OFD as
// documents of the window, other files with the desktop's application), saved elsewhere,
// added, described and removed. Opened attachments are extracted into a folder of this
// document's own, and edits another application saves there are written back.
class AttachmentListWidget : public NavigateBarListWidgetBase {
    Q_OBJECT
public:
    AttachmentListWidget(DocumentDetail* document, QWidget* parent);
    ~AttachmentListWidget() override;

    // Refills the list from the engine, on the document's worker.
    void loadAttachments();
    // Writes the attachment's bytes to path, replacing the file only when every byte was
    // written; blocking waits for it. A failure is told in a tip box.
    void saveAsAttachment(const IPDFAttachedFilePtr& attachment, const QString& path, bool blocking);
    void onAttachmentChanged(const AnnotsChangedEventArgs& args);

    // The flows behind the buttons, after their file dialogs.
    void addAttachmentFile(const QString& path);
    void exportAttachmentTo(const QString& path);
    void openAttachment();
    void editDescription();
    void removeAttachments();

    // The folder the document's opened attachments are extracted to (made on demand, only the
    // user's); empty when it cannot be made.
    QString extractionFolder() const;
    // Where an attachment of that name is extracted in folder: its base name there; empty for
    // a name that is empty, ".", ".." or holds a NUL, or a place that leaves the folder.
    static QString extractionPath(const QString& folder, const QString& name);

    QStandardItemModel* model() const { return m_model; }
    AttachmentListDelegate* delegate() const { return m_delegate; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Buttons;

    void initWidget();
    void initConnections();
    void exportAttachment();
    void addAttachment();
    void updateButtonStates();
    void showContextMenu();
    IPDFAttachedFilePtr createAttachedFile(const QFileInfo& info);
    IPDFAttachedFilePtr currentAttachment() const;
    void appendAttachmentRow(const IPDFAttachedFilePtr& attachment);
    void removeAttachmentRow(const IPDFAttachedFilePtr& attachment);
    void updateAttachmentRow(const IPDFAttachedFilePtr& attachment);
    QStandardItem* newRow(const IPDFAttachedFilePtr& attachment) const;
    void writeBack(const QString& path);
    // Stops writing edits of the copy at path back into the document.
    void unwatch(const QString& path);
    void followEditRight();
    // Whether the document's rights allow changing its attachments; tells the user when not.
    bool mayChange() const;
    // Marks the document modified until it is saved: no undo takes the change back.
    void markModified();

    bool m_initialized = false;
    // Set while rows follow the document (annotation notices, loading): their changes are not
    // the user's and mark nothing, also not inside the undo stack's own undo or redo.
    bool m_followingDocument = false;
    AttachmentListDelegate* m_delegate = nullptr;
    QStandardItemModel* m_model = nullptr;
    QHash<int, QStandardItem*> m_rowByKey;
    Buttons* m_buttons = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QMap<QString, IPDFAttachedFilePtr> m_openedFiles;
    // Opened copies changed during a save, written back when it ends.
    QSet<QString> m_waitingWriteBacks;
    QMetaObject::Connection m_rightLink;
};
