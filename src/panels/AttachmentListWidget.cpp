/*
 * Shows the document's attachments in a list and lets the user open, export, add, describe and
 * remove them. Nothing is built until the first show; then the widgets are made, the list is read
 * on the document worker and the signals are connected. m_rowByKey finds a row by attachment id,
 * and m_openedFiles ties an extracted copy to its attachment, so that a change the file watcher
 * reports is written back. m_followingDocument separates refreshes from user edits, since only the
 * latter may mark the document modified through the model. Changing commands ask mayChange() first
 * and end in markModified().
 */
#include "panels/AttachmentListWidget.h"

#include "app/FileUtils.h"
#include "dialogs/StandardMessageBox.h"
#include "document/DocumentDetail.h"
#include "document/DocumentFiles.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "panels/AttachmentListDelegate.h"
#include "view/DesktopHandOff.h"
#include "view/DocumentWindow.h"
#include "widgets/Choosers.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/MutiSelectionListView.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nsKestrum;

namespace {

constexpr qint64 kMaxAttachmentMegabytes = 100;
// 4 MiB (4,194,304 bytes) at a time, so memory use does not grow with the attachment.
constexpr int kChunk = 4 << 20;

// Writes the attachment's bytes to path through a temporary file that replaces it only when
// every declared byte was written; nothing is left behind otherwise.
bool writeAttachment(const IPDFAttachedFilePtr& attachment, const QString& path)
{
    PdfAutoPtr<IPDFEmbeddedFile> file(attachment ? attachment->GetEmbeddedFile() : nullptr);
    if (!file)
        return false;
    PdfAutoPtr<IPDFStream> content(file->GetContent());
    // Missing, unreadable or empty content counts as a failure and ends here, before anything at
    // path is touched.
    if (!content || !content->IsReadable() || content->GetSize() < 1)
        return false;
    const qint64 size = content->GetSize();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const uint64_t got = content->Read(buffer.data(), uint64_t(buffer.size()));
        // Zero is the end of the content. A count larger than the buffer cannot be a real one and
        // also ends the loop; the comparison with the declared size below then decides.
        if (got == 0 || got > uint64_t(buffer.size()))
            break;
        if (out.write(buffer.constData(), qint64(got)) != qint64(got)) {
            out.cancelWriting();
            return false;
        }
        total += qint64(got);
        // A stream that delivers more than it declared is cut off here instead of being read to
        // its end, and the comparison below refuses it.
        if (total > size)
            break;
    }
    if (total != size) {
        out.cancelWriting();
        return false;
    }
    // Only commit() puts the temporary file in place of path, and its result also covers write
    // errors noticed late.
    return out.commit();
}

} // namespace

// The buttons are children of the panel and go with it; the panel's destructor deletes just this
// struct. The pointers are null until initWidget() has run.
struct AttachmentListWidget::Buttons {
    QToolButton* openButton = nullptr;
    QToolButton* saveAsButton = nullptr;
    QToolButton* addButton = nullptr;
    QToolButton* editButton = nullptr;
    QToolButton* removeButton = nullptr;
};

AttachmentListWidget::AttachmentListWidget(DocumentDetail* document, QWidget* parent)
    : NavigateBarListWidgetBase(document, parent), m_buttons(new Buttons)
{
    // Lets a style sheet paint the background of this QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
}

AttachmentListWidget::~AttachmentListWidget()
{
    // The watcher goes first, so no file change is reported while the rest is taken down. It is
    // null when no attachment was opened.
    delete m_watcher;
    delete m_buttons;
}

void AttachmentListWidget::showEvent(QShowEvent*)
{
    if (m_initialized)
        return;
    // Set before the work, so that a further show event does not build the panel twice.
    // initWidget() must come first: the other calls use the model, the delegate and the list it
    // makes.
    m_initialized = true;
    initWidget();
    loadAttachments();
    initConnections();
    // The layout gives the list its real width only once control is back in the event loop. The
    // scroll bar's width is taken off whether or not it shows, so its appearance does not change
    // the wrapping; reset() has the row heights worked out anew.
    QTimer::singleShot(0, this, [this] {
        m_delegate->setTextWidth(m_listView->width() - m_listView->verticalScrollBar()->sizeHint().width());
        m_listView->reset();
    });
}

void AttachmentListWidget::initWidget()
{
    setTitle(tr("附件"));
    // The icons are the buttons' own, so that a disabled button shows them greyed.
    auto button = [this](const char* name, const QString& tip, void (AttachmentListWidget::*command)(),
                         const char* icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        const QIcon pixmaps(QStringLiteral(":/NavigationWidgets/") + QLatin1String(icon));
        b->setIcon(pixmaps);
        // The icon is shown at the first size its image offers, or at 16 by 16 when it offers
        // none.
        b->setIconSize(pixmaps.availableSizes().value(0, QSize(16, 16)));
        connect(b, &QToolButton::clicked, this, [this, command] { (this->*command)(); });
        return b;
    };
    m_buttons->openButton = button("openAttachmentBtn", tr("打开附件文件"), &AttachmentListWidget::openAttachment,
                                   "Attachments/open.png");
    m_buttons->saveAsButton = button("saveAsAttachmentBtn", tr("附件文件另存为"), &AttachmentListWidget::exportAttachment,
                                     "AnnotationList/export.png");
    m_buttons->addButton = button("addAttachmentBtn", tr("添加附件文件"), &AttachmentListWidget::addAttachment,
                                  "CustomTags/add.png");
    m_buttons->editButton = button("editDescriptionBtn", tr("编辑描述"), &AttachmentListWidget::editDescription,
                                   "Attachments/edit.png");
    m_buttons->removeButton = button("remvoeAttachmentBtn", tr("删除附件"), &AttachmentListWidget::removeAttachments,
                                     "CustomTags/delete.png");
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(20);
    for (QToolButton* b : {m_buttons->openButton, m_buttons->saveAsButton, m_buttons->addButton, m_buttons->editButton,
                           m_buttons->removeButton})
        row->addWidget(b);
    row->addStretch();
    m_mainLayout->addSpacing(10);
    m_mainLayout->addLayout(row);

    // The existing list gives way to one with the selection behaviour needed here, so pointers
    // taken to the old one are dead from here on. Delegate and model are children of the new list
    // and go with it.
    delete m_listView;
    m_listView = new MutiSelectionListView(this);
    m_delegate = new AttachmentListDelegate(m_listView);
    m_model = new QStandardItemModel(m_listView);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setItemDelegate(m_delegate);
    m_listView->setModel(m_model);
    m_listView->setViewMode(QListView::ListMode);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setDragEnabled(false);
    m_listView->setEditTriggers(QAbstractItemView::DoubleClicked);
    // A description changes only while the document may change.
    m_delegate->setCommitCheck([this] { return mayChange(); });
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->setMouseTracking(true);
    m_mainLayout->addSpacing(10);
    m_mainLayout->addWidget(m_listView);
    updateButtonStates();
}

void AttachmentListWidget::initConnections()
{
    // This is how a description edited in the list marks the document: setModelData() changes the
    // tooltip and the model reports it. The direct connection matters, because m_followingDocument
    // is read during the change; a queued call would find it already reset.
    connect(
        m_model, &QStandardItemModel::dataChanged, m_model,
        [this](const QModelIndex& topLeft) {
            if (!m_followingDocument && attachmentOf(topLeft))
                markModified();
        },
        Qt::DirectConnection);
    // The selection model was created by setModel() in initWidget(). Giving the list another model
    // would bring a new one and need this link again.
    connect(m_listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AttachmentListWidget::updateButtonStates);
    // openAttachment() works on the current row, which the press before the double-click has
    // already set. Editing is started with the index the delegate passes.
    connect(m_delegate, &AttachmentListDelegate::doubleClicked, this, [this](bool editing, const QModelIndex& index) {
        if (!editing)
            openAttachment();
        else if (mayChange())
            m_listView->edit(index);
    });
    connect(m_delegate, &AttachmentListDelegate::viewItemUpdate, m_listView,
            [this](const QModelIndex& index) { m_listView->update(index); });
    connect(m_listView, &QListView::customContextMenuRequested, this, &AttachmentListWidget::showContextMenu);
    if (m_document) {
        connect(m_document, &DocumentDetail::annotationListChanged, this, &AttachmentListWidget::onAttachmentChanged);
        connect(m_document, &DocumentDetail::documentReopened, this, [this] {
            loadAttachments();
            followEditRight();
        });
        connect(m_document, &DocumentDetail::savingStarted, this, &AttachmentListWidget::updateButtonStates);
        connect(m_document, &DocumentDetail::savingFinished, this, [this] {
            updateButtonStates();
            // Copies edited while the document was being saved are taken in now.
            const QStringList waiting = m_waitingWriteBacks.values();
            m_waitingWriteBacks.clear();
            for (const QString& path : waiting)
                writeBack(path);
        });
    }
    followEditRight();
}

// A reopened document reads its rights anew.
void AttachmentListWidget::followEditRight()
{
    // The earlier link is cut first, so repeated calls leave one link and a replaced permission
    // object no longer drives the buttons.
    disconnect(m_rightLink);
    if (DocumentPermission* permission = m_document ? m_document->permission() : nullptr)
        m_rightLink = connect(permission, &DocumentPermission::editableChanged, this,
                              &AttachmentListWidget::updateButtonStates);
    updateButtonStates();
}

void AttachmentListWidget::loadAttachments()
{
    if (!m_document)
        return;
    // The job keeps its own copy of the document pointer and touches no member of the panel; rows
    // are made only in the result handler.
    const PdfAutoPtr<IPDFDocument> doc = m_document->pdfDocument();
    DocumentWorker::instance()->async<QList<IPDFAttachedFilePtr>>(
        m_document->id(),
        [doc] {
            QList<IPDFAttachedFilePtr> list;
            PdfAutoPtr<IPDFAttachments> attachments(doc ? doc->GetAttachments() : nullptr);
            for (int i = 0; attachments && i < attachments->GetCount(); ++i) {
                IPDFAttachedFilePtr attachment(attachments->GetAt(i));
                // An attachment without an embedded file gets no row, since there would be nothing
                // to open or export.
                if (attachment && PdfAutoPtr<IPDFEmbeddedFile>(attachment->GetEmbeddedFile()))
                    list << attachment;
            }
            return list;
        },
        this,
        [this](const QList<IPDFAttachedFilePtr>& list) {
            // The flag stays up for the whole rebuild, so that filling the list does not mark the
            // document modified.
            m_followingDocument = true;
            // The map is emptied before the rows go, because removeRows() deletes the items its
            // pointers refer to.
            m_rowByKey.clear();
            m_model->removeRows(0, m_model->rowCount());
            for (const IPDFAttachedFilePtr& attachment : list) {
                QStandardItem* item = newRow(attachment);
                m_model->appendRow(item);
                m_rowByKey.insert(attachment->GetId(), item);
            }
            m_followingDocument = false;
            // Copies of attachments no longer listed (another document's after a reopen) are
            // not written back.
            for (const QString& path : m_openedFiles.keys()) {
                if (!list.contains(m_openedFiles.value(path)))
                    unwatch(path);
            }
        },
        DocumentWorker::Low, false, DocumentWorker::GeneralRequest);
}

QStandardItem* AttachmentListWidget::newRow(const IPDFAttachedFilePtr& attachment) const
{
    // The caller has to append the item, which hands it to the model, and enter it in m_rowByKey.
    // The tooltip mirrors the description, and its change is what later announces an edit.
    auto* item = new QStandardItem;
    item->setData(QVariant::fromValue(attachment), kAttachmentRole);
    item->setToolTip(attachmentDescription(attachment));
    item->setEditable(true);
    return item;
}

void AttachmentListWidget::updateButtonStates()
{
    // Harmless before the first show: the buttons are made before m_model, so a model implies that
    // they exist.
    if (!m_model || !m_document || !m_listView->selectionModel())
        return;
    const int selected = m_listView->selectionModel()->selectedIndexes().size();
    const bool mayEdit = m_document->mayEdit();
    m_buttons->removeButton->setEnabled(mayEdit && selected > 0);
    m_buttons->openButton->setEnabled(selected == 1);
    m_buttons->saveAsButton->setEnabled(selected == 1);
    m_buttons->editButton->setEnabled(mayEdit && selected == 1);
    m_buttons->addButton->setEnabled(mayEdit);
    // Without the right to edit, a double-click must not open an editor either, so the trigger
    // goes along with the buttons.
    m_listView->setEditTriggers(mayEdit ? QAbstractItemView::DoubleClicked : QAbstractItemView::NoEditTriggers);
    // Rows invite a description only while one may be written.
    if (m_delegate->hintShown() != mayEdit) {
        m_delegate->setHintShown(mayEdit);
        m_listView->viewport()->update();
    }
}

IPDFAttachedFilePtr AttachmentListWidget::currentAttachment() const
{
    if (!m_listView || !m_listView->selectionModel())
        return IPDFAttachedFilePtr();
    // Goes by the current row, not by the selection, and gives null when no row is current.
    return attachmentOf(m_listView->selectionModel()->currentIndex());
}

QString AttachmentListWidget::extractionFolder() const
{
    if (!m_document)
        return QString();
    // One folder per open document: attachments of one name in two documents stay apart.
    const QString folder = attachmentTempDir(QString()) + QStringLiteral("doc_%1").arg(m_document->id());
    if (!QDir().mkpath(folder))
        return QString();
    // Only the owner may list, read or change the extracted copies; the execute bit is what lets
    // the owner enter the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

QString AttachmentListWidget::extractionPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return QString();
    // The last part of the name only: a name never chooses the folder.
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // "a/b\c.txt" gives "c.txt". A name without a separator gives a cut of -1 and is kept whole,
    // while one that ends in a separator leaves nothing and is refused below.
    const QString base = name.mid(cut + 1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") || base.contains(QChar(0)))
        return QString();
    const QString path = QDir(folder).filePath(base);
    const QFileInfo info(path);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    // The path must lie directly in the folder after links are resolved, and must not be a link
    // itself, since writing would then reach the link's target. An empty result tells the caller
    // to refuse.
    if (canonicalFolder.isEmpty() || info.isSymLink() || QFileInfo(info.absolutePath()).canonicalFilePath() != canonicalFolder)
        return QString();
    return path;
}

void AttachmentListWidget::openAttachment()
{
    const IPDFAttachedFilePtr attachment = currentAttachment();
    if (!attachment)
        return;
    const QString path = extractionPath(extractionFolder(), attachmentFileName(attachment));
    if (path.isEmpty()) {
        TipMessageBox::information(tr("保存附件失败。"));
        return;
    }
    // The watch is lifted while the panel writes the copy itself, so that this write is not taken
    // for a user's edit. It is set again once the copy has been opened.
    if (m_watcher)
        m_watcher->removePath(path);
    // Blocking, because the next line already looks for the file.
    saveAsAttachment(attachment, path, true);
    if (QFileInfo(path).isFile()) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        // The suffix is lowered first, so "PDF" matches too. These two kinds open in this
        // application's own window, other files go to the desktop.
        if (suffix == QLatin1String("pdf") || suffix == QLatin1String("ofd")) {
            if (DocumentWindow* window = DocumentWindow::of(m_document))
                window->openDocument(path, false);
        } else {
            DesktopHandOff::openAttachment(path);
        }
        // The watcher is made at the first opened attachment. The 300 ms let the editing program
        // finish its write; the timer is bound to the panel and does not fire after its end.
        if (!m_watcher) {
            m_watcher = new QFileSystemWatcher(this);
            connect(m_watcher, &QFileSystemWatcher::fileChanged, this,
                    [this](const QString& changed) { QTimer::singleShot(300, this, [this, changed] { writeBack(changed); }); });
        }
        m_watcher->addPath(path);
        // writeBack() looks the attachment up by this path, so a copy without an entry here is not
        // written back.
        m_openedFiles.insert(path, attachment);
    }
}

void AttachmentListWidget::writeBack(const QString& path)
{
    // A path that unwatch() has dropped yields null, so a timer still running for it ends without
    // effect.
    const IPDFAttachedFilePtr attachment = m_openedFiles.value(path);
    PdfAutoPtr<IPDFEmbeddedFile> file(attachment ? attachment->GetEmbeddedFile() : nullptr);
    if (!file)
        return;
    if (!mayChange())
        return;
    // Attachments are not changed in the middle of a save. The path waits in a set, so several
    // changes during one save lead to one write-back when savingFinished arrives.
    if (m_document->isSaving()) {
        m_waitingWriteBacks.insert(path);
        return;
    }
    PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    if (!stream->open(QIODevice::ReadOnly))
        return;
    file->SetContent(stream.get());
    stream->close();
    file->SetSize(quint32(QFileInfo(path).size()));
    file->SetModDate(toPdfWideString(currentPdfDateString()).get());
    updateAttachmentRow(attachment);
    // updateAttachmentRow() keeps its change from counting as an edit, so the modification is
    // reported here.
    markModified();
    // Editors that save by replacing the file end the watch on the old one.
    if (m_watcher && QFileInfo::exists(path) && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
}

void AttachmentListWidget::exportAttachment()
{
    const IPDFAttachedFilePtr attachment = currentAttachment();
    if (!attachment)
        return;
    // The panel can be destroyed while the chooser is open; the guarded pointer is then null and
    // no member is touched.
    const QPointer<AttachmentListWidget> self(this);
    const QString path = Choosers::saveFileName(this, tr("保存文件"), attachmentFileName(attachment));
    if (self && !path.isEmpty())
        exportAttachmentTo(path);
}

void AttachmentListWidget::exportAttachmentTo(const QString& path)
{
    // The current row is read again, since it may have changed or gone while the file was being
    // chosen.
    const IPDFAttachedFilePtr attachment = currentAttachment();
    if (attachment && !path.isEmpty())
        saveAsAttachment(attachment, path, false);
}

void AttachmentListWidget::saveAsAttachment(const IPDFAttachedFilePtr& attachment, const QString& path, bool blocking)
{
    const auto report = [](bool written) {
        if (!written)
            TipMessageBox::information(tr("保存附件失败。"));
    };
    // An open document's file is not written over by an attachment.
    if (FileClaim::isClaimed(path)) {
        TipMessageBox::information(tr("文档已经打开了"));
        return;
    }
    // Attachment and path are captured by value, because the asynchronous job outlives this call.
    const auto work = [attachment, path] { return writeAttachment(attachment, path); };
    // Opening needs the file on return and so waits; an export runs in the background, and report
    // then shows a failure when it ends.
    if (blocking)
        DocumentWorker::instance()->sync<bool>(work, report);
    else if (m_document)
        DocumentWorker::instance()->async<bool>(m_document->id(), work, this, report, DocumentWorker::Normal, false,
                                                DocumentWorker::GeneralRequest);
}

void AttachmentListWidget::addAttachment()
{
    // Asked before the chooser, so that nobody picks a file in vain. addAttachmentFile() asks
    // again, since the right may change while the chooser is open.
    if (!mayChange())
        return;
    const QPointer<AttachmentListWidget> self(this);
    const QString path = Choosers::openFileName(this, QString(), QString(), QString());
    if (self && !path.isEmpty())
        addAttachmentFile(path);
}

void AttachmentListWidget::addAttachmentFile(const QString& path)
{
    if (!mayChange())
        return;
    const QFileInfo info(path);
    // The file is really opened once, because isReadable() goes by permissions and does not show
    // whether opening succeeds.
    QFile probe(path);
    if (!info.isFile() || !info.isReadable() || !probe.open(QIODevice::ReadOnly)) {
        TipMessageBox::information(tr("所选文件不可读。"));
        return;
    }
    probe.close();
    // The division drops the remainder: 105,906,175 bytes still count as 100 and pass, one byte
    // more makes 101 and is refused. Accepted sizes therefore fit the 32-bit SetSize() in
    // createAttachedFile().
    if (info.size() / 1048576 > kMaxAttachmentMegabytes) {
        TipMessageBox::information(tr("文件过大（限制 %1 M），请重新添加。").arg(kMaxAttachmentMegabytes));
        return;
    }
    PdfAutoPtr<IPDFDocument> doc = m_document ? m_document->pdfDocument() : PdfAutoPtr<IPDFDocument>();
    PdfAutoPtr<IPDFAttachments> attachments(doc ? doc->GetAttachments() : nullptr);
    if (!attachments)
        return;
    // Attachments are found by file name without the folder, so files of one name from two folders
    // collide and lead to the question below.
    const QString name = info.fileName();
    const IPDFAttachedFilePtr existing(attachments->Find(toPdfWideString(name).get()));
    if (existing) {
        // Goes with this panel, which goes with the window.
        Modal<StandardMessageBox> box(tr("附件已经包含名为 “") + path + tr("” 的文件，要替换吗?"), nullptr);
        box.endWith(this);
        box->setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);
        const int answer = box->exec();
        // The box is null when it ended together with the panel. It is tested first, so that no
        // member is used after that.
        if (!box || answer != DialogBase::Yes)
            return;
    }
    const IPDFAttachedFilePtr attachment = createAttachedFile(info);
    if (!attachment) {
        TipMessageBox::information(tr("所选文件不可读。"));
        return;
    }
    // The new one goes in first: when it cannot, the old one stays.
    if (!attachments->Add(toPdfWideString(name).get(), attachment.get()))
        return;
    if (existing && attachments->Remove(toPdfWideString(name).get()))
        removeAttachmentRow(existing);
    appendAttachmentRow(attachment);
    markModified();
}

IPDFAttachedFilePtr AttachmentListWidget::createAttachedFile(const QFileInfo& info)
{
    // Needs a document, which the caller has made sure of. The attachment is not yet in the
    // document's list, so a failure at any step just returns null and leaves nothing to take back.
    PdfAutoPtr<IPDFDocument> doc = m_document->pdfDocument();
    PdfAutoPtr<IPDFObjectFactory> factory(doc ? doc->GetObjectFactory() : nullptr);
    IPDFAttachedFilePtr attachment(factory ? factory->CreateAttachedFile() : nullptr);
    if (!attachment)
        return attachment;
    attachment->SetFileName(toPdfWideString(info.fileName()).get());
    attachment->SetName(toPdfWideString(info.fileName()).get());
    PdfAutoPtr<IPDFEmbeddedFile> file(attachment->CreateEmbeddedFile());
    if (!file)
        return IPDFAttachedFilePtr();
    // An empty file skips this block: the attachment gets an embedded file without content, dates
    // or size.
    if (info.size() > 0) {
        PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(info.absoluteFilePath());
        if (!stream->open(QIODevice::ReadOnly))
            return IPDFAttachedFilePtr();
        file->SetContent(stream.get());
        stream->close();
        // Bytes that could not be taken in make no attachment.
        PdfAutoPtr<IPDFStream> taken(file->GetContent());
        if (!taken || taken->GetSize() != info.size())
            return IPDFAttachedFilePtr();
        const QString now = currentPdfDateString();
        file->SetCreationDate(toPdfWideString(now).get());
        file->SetModDate(toPdfWideString(now).get());
        file->SetSize(quint32(info.size()));
    }
    return attachment;
}

void AttachmentListWidget::editDescription()
{
    if (!m_listView || !m_listView->selectionModel())
        return;
    const QModelIndex index = m_listView->selectionModel()->currentIndex();
    // edit() with an index starts regardless of the edit triggers, so the right has to be asked
    // here.
    if (index.isValid() && mayChange())
        m_listView->edit(index);
}

void AttachmentListWidget::removeAttachments()
{
    if (!m_listView || !m_listView->selectionModel() || !mayChange())
        return;
    PdfAutoPtr<IPDFDocument> doc = m_document->pdfDocument();
    PdfAutoPtr<IPDFAttachments> attachments(doc ? doc->GetAttachments() : nullptr);
    if (!attachments)
        return;
    // The attachments are collected before the first removal, because removing a row and resetting
    // the list make the selected indexes invalid.
    QList<IPDFAttachedFilePtr> chosen;
    for (const QModelIndex& index : m_listView->selectionModel()->selectedIndexes())
        chosen << attachmentOf(index);
    bool removed = false;
    for (const IPDFAttachedFilePtr& attachment : chosen) {
        // What the engine does not remove keeps its row, and the loop goes on with the next one.
        // The document is marked once after the loop, and only if something went.
        if (!attachment || !attachments->Remove(toPdfWideString(attachmentFileName(attachment)).get()))
            continue;
        removeAttachmentRow(attachment);
        removed = true;
    }
    if (removed)
        markModified();
}

void AttachmentListWidget::showContextMenu()
{
    if (!currentAttachment())
        return;
    // Goes with the window, should that end while it is open.
    Modal<Menu> held(this);
    Menu& menu = *held;
    // The actions are enabled by the same conditions as the buttons in updateButtonStates(); a
    // change to one set belongs in the other too.
    const int selected = m_listView->selectionModel()->selectedIndexes().size();
    const bool mayEdit = m_document && m_document->mayEdit();
    createAction(&menu, QStringLiteral("openAttachmentAction"), tr("打开附件文件"), [this] { openAttachment(); })
        ->setEnabled(selected == 1);
    createAction(&menu, QStringLiteral("saveAsAttachmentAction"), tr("附件文件另存为"), [this] { exportAttachment(); })
        ->setEnabled(selected == 1);
    createAction(&menu, QStringLiteral("addAttachmentAction"), tr("添加附件文件"), [this] { addAttachment(); })
        ->setEnabled(mayEdit);
    createAction(&menu, QStringLiteral("editAttachmentAction"), tr("编辑描述"), [this] { editDescription(); })
        ->setEnabled(mayEdit && selected == 1);
    createAction(&menu, QStringLiteral("removeAttachmentAction"), tr("删除附件"), [this] { removeAttachments(); })
        ->setEnabled(mayEdit && selected > 0);
    menu.exec(QCursor::pos());
}

void AttachmentListWidget::onAttachmentChanged(const AnnotsChangedEventArgs& args)
{
    // File-attachment annotations (subtype 21) may add or take files: the list is read again.
    for (const PdfAutoPtr<IPDFPageAnnot>& annot : args.annots) {
        if (annot && annot->GetSubtype() == 21) {
            // One matching annotation is enough: the whole list is read again, so the rest need no
            // look.
            loadAttachments();
            return;
        }
    }
}

void AttachmentListWidget::appendAttachmentRow(const IPDFAttachedFilePtr& attachment)
{
    if (!attachment)
        return;
    const int id = attachment->GetId();
    // An id that already has a row gets no second one.
    if (!m_rowByKey.contains(id)) {
        QStandardItem* item = newRow(attachment);
        m_model->appendRow(item);
        m_rowByKey.insert(id, item);
    }
    // reset() has the rows laid out anew, and also drops the selection and closes an open editor.
    m_listView->reset();
}

void AttachmentListWidget::removeAttachmentRow(const IPDFAttachedFilePtr& attachment)
{
    if (!attachment)
        return;
    // Found by the object: one the engine has already taken out answers no id.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* item = m_model->item(row);
        if (!item || attachmentOf(item->index()) != attachment)
            continue;
        // The map is searched by item, as the id cannot be relied on here. Its entry must go
        // before removeRows() deletes the item, or it would point to freed memory.
        for (auto it = m_rowByKey.begin(); it != m_rowByKey.end();)
            it = it.value() == item ? m_rowByKey.erase(it) : std::next(it);
        m_model->removeRows(row, 1);
        break;
    }
    // Its opened copy no longer belongs to the document.
    for (const QString& path : m_openedFiles.keys(attachment))
        unwatch(path);
    m_listView->reset();
}

void AttachmentListWidget::unwatch(const QString& path)
{
    // Only the tie to the attachment ends; the copy stays on disk. The watcher may still be
    // missing if nothing was opened yet.
    m_openedFiles.remove(path);
    if (m_watcher)
        m_watcher->removePath(path);
}

void AttachmentListWidget::updateAttachmentRow(const IPDFAttachedFilePtr& attachment)
{
    if (!attachment)
        return;
    if (QStandardItem* item = m_rowByKey.value(attachment->GetId())) {
        // A change that follows the document, never a new step of its own.
        m_followingDocument = true;
        // Both writes can raise dataChanged, whose handler would mark the document modified
        // without the flag. The caller decides whether to do so.
        item->setData(QVariant::fromValue(attachment), kAttachmentRole);
        item->setToolTip(attachmentDescription(attachment));
        m_followingDocument = false;
    }
    m_listView->reset();
}

bool AttachmentListWidget::mayChange() const
{
    // Asked at the moment of a change, while the buttons go by mayEdit(). True also means that
    // there is a document, which writeBack() and removeAttachments() rely on when they use
    // m_document unchecked.
    return m_document && m_document->permits(DocumentPermission::kEdit);
}

// The attachments are no undo step: an undo cannot take the change back, so the document
// stays modified until it is saved.
void AttachmentListWidget::markModified()
{
    if (m_document)
        m_document->markModifiedOutside();
}
