/*
 * Lists the document bodies of an OFD package in a three-column table and lets the user open,
 * import and remove them. The first show builds the panel; loadDocBodies() then fills the rows
 * from the engine's body manager and links each row to the state registered under the body's id in
 * OFDDocBodyStateManager, where there is one. That shared manager is also how changes come back:
 * an import registers states and asks for a reload, and a removal is answered by taking the row
 * out. Importing and removing check the edit right when they run, whatever the buttons showed, and
 * removal waits for the event loop because it may destroy the panel.
 */
#include "ofd/OFDDocBodyManagerWidget.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "ofd/OFDDocBodyState.h"
#include "ofd/OFDPanelSupport.h"
#include "view/DocumentWindow.h"
#include "widgets/Choosers.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/StyledControls.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace nsKestrum;

namespace {

// Both roles are set on the items of column 0 alone: kBodyRole holds the body pointer, kIdRole the
// string id under which its state is registered. Code that starts from another column has to go to
// column 0 of the row first.
constexpr int kBodyRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;

// Gives an empty string for a value outside the three cases; the state link in loadDocBodies()
// takes that as "leave the cell alone".
QString stateText(OFDDocBodyState::State state)
{
    switch (state) {
    case OFDDocBodyState::kActive:
        return OFDDocBodyManagerWidget::tr("激活");
    case OFDDocBodyState::kOpen:
        return OFDDocBodyManagerWidget::tr("打开");
    case OFDDocBodyState::kClose:
        return OFDDocBodyManagerWidget::tr("关闭");
    }
    return QString();
}

QString modifiedText(bool modified)
{
    return modified ? OFDDocBodyManagerWidget::tr("已修改") : OFDDocBodyManagerWidget::tr("未修改");
}

// The style rules select by object name, so the name set on the button and the one put into the
// sheet must be the same. The icon argument is a stem: "AddFile" loads AddFile_Normal.png and
// AddFile_Disable.png. extraStyle goes in as %2, behind the pressed and hover rules.
ToolButton* iconButton(QWidget* parent, const QString& name, const QString& tip, const QString& icon,
                       const QString& extraStyle)
{
    auto* button = new ToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(40, 40);
    button->setObjectName(name);
    button->setToolTip(tip);
    QIcon pixmaps;
    pixmaps.addFile(QStringLiteral(":/NavigationWidgets/%1_Normal.png").arg(icon), QSize(24, 24), QIcon::Normal);
    pixmaps.addFile(QStringLiteral(":/NavigationWidgets/%1_Disable.png").arg(icon), QSize(24, 24), QIcon::Disabled);
    button->setIcon(pixmaps);
    button->setIconSize(QSize(24, 24));
    button->setStyleSheet(QStringLiteral("QToolButton#%1:pressed{background-color: #BFC2CE;} "
                                         "QToolButton#%1:hover{background-color: #D0D0D0;}%2")
                              .arg(name, extraStyle));
    return button;
}

// Takes the bodies out of the document's package after the user agreed, then closes their tabs.
// Closing a tab may destroy the document and the panel, so nothing of them is used after.
void removeBodies(const QList<IOFDDocBodyPtr>& bodies, QPointer<DocumentDetail> document,
                  QPointer<DocumentWindow> window)
{
    if (WarningMessageBox::question(OFDDocBodyManagerWidget::tr("QuorvelOFD"),
                                    OFDDocBodyManagerWidget::tr("是否确定移除文档？"), OFDDocBodyManagerWidget::tr("取消"),
                                    OFDDocBodyManagerWidget::tr("确定"))
        != QMessageBox::Yes)
        return;
    // The question waits for the user, and by the answer the document may be gone or its rights
    // changed, so both are checked again here rather than relying on deleteDocBodies().
    if (!document || !document->permits(DocumentPermission::kEdit))
        return;
    const PdfAutoPtr<IPDFDocument> engineDocument = document->pdfDocument();
    const PdfAutoPtr<IOFDDocBodyManager> manager(engineDocument ? engineDocument->GetDocBodyManager() : nullptr);
    QStringList ids;
    bool removed = false;
    for (const IOFDDocBodyPtr& body : bodies) {
        // The id is taken from the body before the engine removes it, as it is still needed below
        // for the tab and the state.
        ids << document->docBodyPath(body);
        // The removal stands left of "|| removed" on purpose. Were removed tested first, a success
        // with the first of two bodies would short-circuit the expression and the second would
        // never be taken out.
        removed = (manager && body && manager->RemoveDocBody(body.get()) == 1) || removed;
    }
    // The package differs from its file now; its own tab asks about that when it closes.
    if (removed)
        document->markModifiedOutside();
    // The window finds a body's tab by the state registered for it, so the state goes after.
    for (const QString& id : ids) {
        if (window)
            window->closeDocumentBody(id);
        OFDDocBodyStateManager::instance()->remove(id);
    }
}

} // namespace

OFDDocBodyManagerWidget::OFDDocBodyManagerWidget(DocumentDetail* document, QWidget* parent)
    : NavigatePanelFrame(document, parent), m_table(OFDPanelSupport::newTable(this))
{
    prepareView(m_table);
}

OFDDocBodyManagerWidget::~OFDDocBodyManagerWidget() = default;

// Builds the contents on the first show and skips that on later ones; from then on signals keep
// the table current, so hiding and showing the panel reads nothing again.
void OFDDocBodyManagerWidget::showEvent(QShowEvent* event)
{
    NavigatePanelFrame::showEvent(event);
    if (m_initialised)
        return;
    initWidget();
    m_initialised = true;
}

// The buttons are made before initTableWidget(), whose connections lead to updateButtons(). The
// selection signal is connected after the first fill, so the closing updateButtons() call is what
// gives the buttons their starting state.
void OFDDocBodyManagerWidget::initWidget()
{
    setAttribute(Qt::WA_StyledBackground);
    setTitle(tr("多文档管理器"));
    QVBoxLayout* layout = m_mainLayout;
    layout->setSpacing(4);

    m_addButton = iconButton(this, QStringLiteral("addFileButton"), tr("添加文件..."), QStringLiteral("AddFile"),
                             QString());
    connect(m_addButton, &QToolButton::clicked, this, &OFDDocBodyManagerWidget::addOFDFiles);
    m_deleteButton = iconButton(this, QStringLiteral("deleteFileBtn"), tr("从包中删除..."), QStringLiteral("DeleteFile"),
                                QStringLiteral(" QToolButton#deleteFileBtn:disabled{background-color: #FFFFFF;}"));
    m_deleteButton->setEnabled(false);
    connect(m_deleteButton, &QToolButton::clicked, this,
            [this] { deleteDocBodies(docBodiesOfItems(m_table->selectedItems())); });
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addSpacing(4);
    buttons->addWidget(m_addButton, 0, Qt::AlignLeft);
    buttons->addWidget(m_deleteButton, 0, Qt::AlignLeft);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    initTableWidget();
    layout->addWidget(m_table, 1);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &OFDDocBodyManagerWidget::updateButtons);
    followEditRight();
    updateButtons();
}

// Deleting needs the edit right and a selection, adding the right alone. Without a document both
// buttons are off. The early return covers calls made before initWidget() has created the buttons.
void OFDDocBodyManagerWidget::updateButtons()
{
    if (!m_addButton)
        return;
    const bool mayEdit = m_document && m_document->mayEdit();
    m_addButton->setEnabled(mayEdit);
    m_deleteButton->setEnabled(mayEdit && !m_table->selectedItems().isEmpty());
}

// A reopened document reads its rights anew.
void OFDDocBodyManagerWidget::followEditRight()
{
    // The old link is cut first, or a second call after a reopen would leave two links and run
    // updateButtons() twice per change. On the first call m_rightLink is still empty and
    // disconnect() does nothing.
    disconnect(m_rightLink);
    if (DocumentPermission* permission = m_document ? m_document->permission() : nullptr)
        m_rightLink = connect(permission, &DocumentPermission::editableChanged, this, &OFDDocBodyManagerWidget::updateButtons);
}

void OFDDocBodyManagerWidget::initTableWidget()
{
    // Makes the type known by name at run time, as queued connections need it. The QVariant kept
    // in the rows rests on the header's Q_DECLARE_METATYPE.
    qRegisterMetaType<IOFDDocBodyPtr>("IOFDDocBodyPtr");
    connect(m_table, &QWidget::customContextMenuRequested, this, [this] { showContextMenu(); });
    // A double click on any column opens the row's body, since the item is fetched from column 0,
    // where the body is kept. A missing item is dropped by docBodiesOfItems().
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        openDocBodies(docBodiesOfItems({m_table->item(row, 0)}));
    });
    // The state manager is one shared instance, so its signals reach the panels of other documents
    // too. A reload makes every connected panel read its own package again, and a removed id that
    // is not in this table changes nothing here.
    OFDDocBodyStateManager* states = OFDDocBodyStateManager::instance();
    connect(states, &OFDDocBodyStateManager::reloadDocBodiesNotify, this, &OFDDocBodyManagerWidget::loadDocBodies);
    connect(states, &OFDDocBodyStateManager::docBodyRemoved, this, &OFDDocBodyManagerWidget::onDocBodyRemoved);
    if (m_document) {
        // The reopened document's bodies, states and rights replace the old ones.
        connect(m_document, &DocumentDetail::documentReopened, this, [this] {
            loadDocBodies();
            followEditRight();
            updateButtons();
        });
        connect(m_document, &DocumentDetail::savingStarted, this, &OFDDocBodyManagerWidget::updateButtons);
        connect(m_document, &DocumentDetail::savingFinished, this, &OFDDocBodyManagerWidget::updateButtons);
    }
    loadDocBodies();
}

// Rebuilds the table from nothing instead of comparing old and new rows. Links and rows go before
// the package is asked, so a document without a body manager or a collection leaves an empty
// table, not stale rows.
void OFDDocBodyManagerWidget::loadDocBodies()
{
    // A state can outlive the rows, being shared with the state manager. Links left over from an
    // earlier load would add up, and one change would then write its cell once per load.
    for (const QMetaObject::Connection& link : qAsConst(m_stateLinks))
        disconnect(link);
    m_stateLinks.clear();
    // clear() drops the items and headers but keeps the table's dimensions, hence the separate
    // setRowCount(0).
    m_table->clear();
    m_table->setRowCount(0);
    const PdfAutoPtr<IPDFDocument> document = m_document ? m_document->pdfDocument() : PdfAutoPtr<IPDFDocument>();
    const PdfAutoPtr<IOFDDocBodyManager> manager(document ? document->GetDocBodyManager() : nullptr);
    if (!manager)
        return;
    const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager->GetDocBodies());
    if (!bodies)
        return;
    m_table->setColumnCount(3);
    m_table->setRowCount(bodies->GetCount());
    m_table->setHorizontalHeaderLabels({tr("文档"), tr("状态"), tr("修改状态")});
    m_table->setColumnWidth(0, 70);
    m_table->setColumnWidth(1, 60);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();

    const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies->Begin());
    // MoveNext() comes before the first Current(), as the iterator starts ahead of the first body.
    // The row limit keeps the loop inside the rows made from GetCount(), should the iterator yield
    // more than that.
    for (int row = 0; it && it->MoveNext() && row < m_table->rowCount(); ++row) {
        const IOFDDocBodyPtr body(it->Current());
        const PdfAutoPtr<IPDFByteString> name(body ? body->GetName() : nullptr);
        const QString id = m_document->docBodyPath(body);
        QTableWidgetItem* nameItem = OFDPanelSupport::centredItem(toQString(name));
        nameItem->setData(kBodyRole, QVariant::fromValue(body));
        nameItem->setData(kIdRole, id);
        m_table->setItem(row, 0, nameItem);
        // Closed and unmodified are the defaults that stay for a body with no registered state;
        // such a row gets no links either, because of the continue below.
        m_table->setItem(row, 1, OFDPanelSupport::centredItem(tr("关闭")));
        m_table->setItem(row, 2, OFDPanelSupport::centredItem(tr("未修改")));

        const QSharedPointer<OFDDocBodyState> state = OFDDocBodyStateManager::instance()->docBodyState(id);
        if (!state)
            continue;
        m_table->item(row, 1)->setText(stateText(state->state()));
        m_table->item(row, 2)->setText(modifiedText(state->isModified()));
        // The row is found by its id when the state changes: a row removed or rebuilt meanwhile
        // is never reached through an old cell.
        m_stateLinks << connect(state.data(), &OFDDocBodyState::stateChanged, this,
                                [this, id](OFDDocBodyState::State value) {
                                    const QString text = stateText(value);
                                    if (!text.isEmpty())
                                        setCellText(id, 1, text);
                                });
        // The id is captured by value: the loop's own string is gone by the time the signal
        // arrives.
        m_stateLinks << connect(state.data(), &OFDDocBodyState::modifiedChanged, this,
                                [this, id](bool modified) { setCellText(id, 2, modifiedText(modified)); });
    }
}

// Searches the rows for the id on every call, since row numbers shift when a row is removed. An id
// that has left the table, or a cell without an item, is passed over silently.
void OFDDocBodyManagerWidget::setCellText(const QString& id, int column, const QString& text)
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem* key = m_table->item(row, 0);
        if (key && key->data(kIdRole).toString() == id) {
            if (QTableWidgetItem* cell = m_table->item(row, column))
                cell->setText(text);
            return;
        }
    }
}

void OFDDocBodyManagerWidget::showContextMenu()
{
    // Goes with the window, should that end while it is open.
    Modal<Menu> held(this);
    Menu& menu = *held;
    menu.setObjectName(QStringLiteral("contextMenu"));
    // Selection and edit right are read once for the enabled states, while the actions read the
    // selection again when they are triggered.
    const bool selected = !m_table->selectedItems().isEmpty();
    const bool mayEdit = m_document && m_document->mayEdit();
    QAction* open = createAction(&menu, QString(), tr("打开"), nullptr, QSize(16, 16));
    open->setObjectName(QStringLiteral("openDocAction"));
    open->setEnabled(selected);
    QAction* add = createAction(&menu, QString(), tr("添加"), nullptr, QSize(16, 16));
    add->setObjectName(QStringLiteral("addOFDFileAction"));
    add->setEnabled(mayEdit);
    QAction* remove = createAction(&menu, QString(), tr("删除"), nullptr, QSize(16, 16));
    remove->setObjectName(QStringLiteral("deleteDocAction"));
    remove->setEnabled(selected && mayEdit);
    connect(open, &QAction::triggered, this, [this] { openDocBodies(docBodiesOfItems(m_table->selectedItems())); });
    connect(add, &QAction::triggered, this, &OFDDocBodyManagerWidget::addOFDFiles);
    connect(remove, &QAction::triggered, this,
            [this] { deleteDocBodies(docBodiesOfItems(m_table->selectedItems())); });
    // exec() returns when the menu closes, and the window may have ended by then, so no member of
    // the panel is used after it.
    menu.exec(QCursor::pos());
}

// Reduces a selection to one body per row: if a whole row is selected, its three cells give a
// single body, because columns 1 and 2 are skipped. Null items and items no longer in a table are
// skipped as well.
QList<IOFDDocBodyPtr> OFDDocBodyManagerWidget::docBodiesOfItems(const QList<QTableWidgetItem*>& items) const
{
    QList<IOFDDocBodyPtr> bodies;
    for (QTableWidgetItem* item : items) {
        if (!item || !item->tableWidget() || item->column() != 0)
            continue;
        const QVariant value = item->data(kBodyRole);
        bodies << value.value<IOFDDocBodyPtr>();
    }
    return bodies;
}

// Asks for no edit right, unlike adding and deleting; it needs just a window that can hold the
// tabs.
void OFDDocBodyManagerWidget::openDocBodies(const QList<IOFDDocBodyPtr>& bodies)
{
    DocumentWindow* window = m_document ? m_document->window() : nullptr;
    if (!window)
        return;
    for (const IOFDDocBodyPtr& body : bodies)
        window->openDocumentBody(m_document, body);
}

void OFDDocBodyManagerWidget::addOFDFiles()
{
    if (!m_document || !m_document->permits(DocumentPermission::kEdit))
        return;
    // The panel can be destroyed while the file chooser is open, so the guard is tested before any
    // member is touched again.
    const QPointer<OFDDocBodyManagerWidget> self(this);
    const QStringList paths = Choosers::openFileNames(this, tr("选择OFD文件"), QString(), tr("OFD文件(*.ofd)"));
    if (self)
        importDocBodies(paths);
}

// Imports file by file and registers a fresh state for each body that comes in, then marks the
// document once and queues a reload. The right is checked here too, since the method is public and
// the chooser may have stood open for a while. With no body manager, importFile() reports the
// failure for each path.
void OFDDocBodyManagerWidget::importDocBodies(const QStringList& paths)
{
    if (!m_document || !m_document->permits(DocumentPermission::kEdit))
        return;
    const PdfAutoPtr<IPDFDocument> document = m_document ? m_document->pdfDocument() : PdfAutoPtr<IPDFDocument>();
    const PdfAutoPtr<IOFDDocBodyManager> manager(document ? document->GetDocBodyManager() : nullptr);
    bool imported = false;
    for (const QString& path : paths) {
        // The collection comes back as a raw pointer and is owned from here. Null means that this
        // file gave nothing, and the loop goes on to the next path.
        const PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> added(importFile(manager.get(), path));
        if (!added)
            continue;
        const PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(added->Begin());
        while (it && it->MoveNext()) {
            const IOFDDocBodyPtr body(it->Current());
            // The state has to be registered before the reload, as loadDocBodies() links a row
            // only to a state it finds. Without one the row would stay at its default texts.
            OFDDocBodyStateManager::instance()->insert(m_document->docBodyPath(body),
                                                       QSharedPointer<OFDDocBodyState>::create());
            imported = true;
        }
    }
    // Once for all the files: the auto-save journal takes one base holding every body.
    if (imported)
        m_document->markModifiedOutside();
    // Queued on the state manager, not on this panel, so the reload is still sent if the panel
    // goes away before the event loop turns. It is sent even when nothing was imported.
    QTimer::singleShot(0, OFDDocBodyStateManager::instance(),
                       [] { emit OFDDocBodyStateManager::instance()->reloadDocBodiesNotify(); });
}

// The bodies the file adds to the package; null once the user was told why there are none. A
// package under a password is imported after the password was asked for, as opening asks.
IPDFReadOnlyCollection<IOFDDocBody*>* OFDDocBodyManagerWidget::importFile(IOFDDocBodyManager* manager,
                                                                          const QString& path)
{
    // Shows the reason and returns nullptr, so a failing branch can report and leave in one
    // statement. Path and reason are filled in by a single arg() call, so a path that itself
    // contains "%2" is not mistaken for the place of the reason.
    const auto refuse = [&path](const QString& reason) {
        TipMessageBox::information(tr("文件打开失败：%1\n%2").arg(path, reason));
        return nullptr;
    };
    // Runs at most twice. The one continue below is reached only while unlocked is false, and the
    // loop step then sets it to true; a second demand for a password ends in a refusal instead of
    // another prompt. Each round opens a new stream, so the import reads from the start again.
    for (bool unlocked = false;; unlocked = true) {
        const PdfAutoPtr<PDFFileStream> stream(new PDFFileStream(path));
        if (!stream->open(QIODevice::ReadOnly))
            return refuse(DocumentSession::openFailureReason(path));
        if (!manager)
            return refuse(tr("无法读取文件"));
        IPDFReadOnlyCollection<IOFDDocBody*>* added = manager->ImportDocBodies(stream.get());
        // The engine tells why a body, or the whole file, stayed out.
        const QString why = toQString(PdfAutoPtr<IPDFWideString>(manager->GetImportError()));
        // An import can succeed in part: with both a collection and a reason, the user is told
        // what stayed out and the bodies that were added are still returned.
        if (added) {
            if (!why.isEmpty())
                TipMessageBox::information(tr("文件中有文档未添加：%1\n%2").arg(path, why));
            return added;
        }
        if (!why.isEmpty())
            return refuse(why);
        // The file opened as a document of its own tells why it gave no body.
        stream->Seek(0, 0);
        AppServices* services = AppServices::current();
        const PdfAutoPtr<IPDFFactory> factory = services ? services->pdfFactory() : PdfAutoPtr<IPDFFactory>();
        const PdfAutoPtr<IPDFDocument> probe(factory ? factory->CreateDocument() : nullptr);
        // With no services, factory or probe document the result counts as OpenFailed and ends in
        // the default case, which takes its reason from the path.
        const int result = probe ? probe->Open(stream.get(), "", 0) : IPDFDocument::OpenFailed;
        switch (result) {
        case IPDFDocument::OpenPasswordRequired: {
            if (unlocked)
                return refuse(tr("密码错误"));
            bool wrong = false;
            // The engine keeps the key: the package is read again with it.
            if (DocumentSession::decryptOfd(m_document->session()->prompts(), probe.get(), &wrong))
                continue;
            // If decryptOfd() fails without setting wrong, null is returned with no further
            // message from here.
            return wrong ? refuse(tr("密码错误")) : nullptr;
        }
        // The file opens well on its own, yet the import gave neither bodies nor a reason, so the
        // message says that it holds nothing to add.
        case IPDFDocument::OpenSuccess:
            return refuse(tr("文件中没有可添加的文档"));
        case IPDFDocument::OpenFormatError:
            return refuse(tr("文件格式错误"));
        case IPDFDocument::OpenUnsupportedSecurity:
            return refuse(tr("文档加密类型不支持"));
        case IPDFDocument::OpenTooLarge:
            return refuse(tr("文件过大，无法打开"));
        default:
            return refuse(DocumentSession::openFailureReason(path));
        }
    }
}

// The removal is put off until the current click or menu handler has returned, since closing a tab
// may destroy the panel whose code is running. The lambda holds the list by value and guarded
// pointers instead of this. With m_document as the timer's context, the call is dropped if the
// document goes first.
void OFDDocBodyManagerWidget::deleteDocBodies(const QList<IOFDDocBodyPtr>& bodies)
{
    if (!m_document || !m_document->permits(DocumentPermission::kEdit))
        return;
    const QPointer<DocumentDetail> document(m_document);
    const QPointer<DocumentWindow> window(m_document->window());
    QTimer::singleShot(0, m_document, [bodies, document, window] { removeBodies(bodies, document, window); });
}

// Stops after the first match, as removeRow() shifts the rows below it. The removed row's links
// stay in m_stateLinks until the next load; a late signal through them finds no row in
// setCellText().
void OFDDocBodyManagerWidget::onDocBodyRemoved(const QString& id)
{
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem* key = m_table->item(row, 0);
        if (key && key->data(kIdRole).toString() == id) {
            m_table->removeRow(row);
            return;
        }
    }
}
