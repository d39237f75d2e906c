#include "ofd/OFDVersionManagerWidget.h"

#include "dialogs/StandardMessageBox.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/PdfConversions.h"
#include "ofd/OFDPanelSupport.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"

#include <kestrum/docbody.h>

#include <QEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace nsKestrum;

namespace {

using VersionList = PdfAutoPtr<IPDFReadOnlyCollection<IOFDVersion*>>;

// The version at row and the one current before, from the body's versions.
struct VersionAt {
    PdfAutoPtr<IOFDVersion> version;
    PdfAutoPtr<IOFDVersion> current;
};

VersionAt versionAt(const VersionList& versions, int row)
{
    VersionAt found;
    const PdfAutoPtr<IPDFIterator<IOFDVersion*>> it(versions ? versions->Begin() : nullptr);
    for (int position = 0; it && it->MoveNext(); ++position) {
        PdfAutoPtr<IOFDVersion> version(it->Current());
        if (version && version->IsCurrent() && !found.current)
            found.current = version;
        if (position == row)
            found.version = version;
    }
    return found;
}

// The columns share the visible width: each gets the least a section takes, and what is left
// goes in proportion to what its header and cells ask beyond that. All four show side by side
// in a narrow panel; a cut text reads whole in its tooltip.
void fitColumns(QTableWidget* table)
{
    QHeaderView* header = table->horizontalHeader();
    const int count = table->columnCount();
    const int least = header->minimumSectionSize();
    const int spare = table->viewport()->width() - count * least;
    if (count <= 0 || spare < 0)
        return;
    QVector<int> asked;
    int totalAsked = 0;
    for (int column = 0; column < count; ++column) {
        asked << qMax(0, qMax(header->sectionSizeHint(column),
                              static_cast<QAbstractItemView*>(table)->sizeHintForColumn(column)) - least);
        totalAsked += asked.last();
    }
    int given = 0;
    for (int column = 0; column < count; ++column) {
        const int share = column + 1 == count ? spare - given
                          : totalAsked > 0    ? int(qint64(asked[column]) * spare / totalAsked)
                                              : spare / count;
        header->resizeSection(column, least + share);
        given += share;
    }
}

} // namespace

OFDVersionManagerWidget::OFDVersionManagerWidget(DocumentDetail* document, QWidget* parent)
    : NavigatePanelFrame(document, parent), m_table(OFDPanelSupport::newTable(this))
{
    prepareView(m_table);
}

OFDVersionManagerWidget::~OFDVersionManagerWidget() = default;

void OFDVersionManagerWidget::showEvent(QShowEvent* event)
{
    NavigatePanelFrame::showEvent(event);
    if (m_initialised)
        return;
    initWidget();
    m_initialised = true;
}

void OFDVersionManagerWidget::initWidget()
{
    setAttribute(Qt::WA_StyledBackground);
    setTitle(tr("版本管理器"));
    m_mainLayout->setSpacing(10);
    initTableWidget();
    m_mainLayout->addWidget(m_table, 1);
    m_table->viewport()->installEventFilter(this);
}

bool OFDVersionManagerWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == m_table->viewport())
        fitColumns(m_table);
    return NavigatePanelFrame::eventFilter(watched, event);
}

void OFDVersionManagerWidget::initTableWidget()
{
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { activateVersion(row); });
    // A reopened document shows the first body of its new file, under its new rights.
    if (m_document)
        connect(m_document, &DocumentDetail::documentReopened, this, [this] {
            loadVersions();
            followEditRight();
        });
    loadVersions();
    followEditRight();
}

void OFDVersionManagerWidget::followEditRight()
{
    disconnect(m_rightLink);
    if (DocumentPermission* permission = m_document ? m_document->permission() : nullptr)
        m_rightLink = connect(permission, &DocumentPermission::editableChanged, this,
                              &OFDVersionManagerWidget::showActivation);
    showActivation();
}

// Activating saves the document: its rows look disabled while the document forbids editing.
void OFDVersionManagerWidget::showActivation()
{
    const DocumentPermission* permission = m_document ? m_document->permission() : nullptr;
    const bool editable = !permission || permission->isEditable();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        for (int column = 0; column < m_table->columnCount(); ++column) {
            if (QTableWidgetItem* item = m_table->item(row, column))
                item->setFlags(editable ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
        }
    }
}

void OFDVersionManagerWidget::loadVersions()
{
    m_table->clear();
    m_table->setRowCount(0);
    const PdfAutoPtr<IOFDDocBody> body = m_document ? m_document->docBody() : PdfAutoPtr<IOFDDocBody>();
    const VersionList versions(body ? body->GetVersions() : nullptr);
    if (!versions)
        return;
    m_table->setColumnCount(4);
    m_table->setRowCount(versions->GetCount());
    m_table->setHorizontalHeaderLabels({tr("版本号"), tr("状态"), tr("名称"), QStringLiteral("创建时间")});
    m_table->horizontalHeader()->setStretchLastSection(false);
    // A narrow column shows what fits of its text rather than an ellipsis alone.
    m_table->setTextElideMode(Qt::ElideNone);
    m_table->verticalHeader()->hide();

    const PdfAutoPtr<IPDFIterator<IOFDVersion*>> it(versions->Begin());
    for (int row = 0; it && it->MoveNext() && row < m_table->rowCount(); ++row) {
        const PdfAutoPtr<IOFDVersion> version(it->Current());
        if (!version)
            continue;
        m_table->setItem(row, 0, OFDPanelSupport::centredItem(toQString(version->GetVersionNumber())));
        m_table->setItem(row, 1, OFDPanelSupport::centredItem(version->IsCurrent() ? tr("激活") : tr("未激活")));
        m_table->setItem(row, 2, OFDPanelSupport::centredItem(toQString(version->GetName())));
        m_table->setItem(row, 3, OFDPanelSupport::centredItem(toQString(version->GetCreationDate())));
        // A text cut by a narrow column reads whole in its tooltip.
        for (int column = 0; column < m_table->columnCount(); ++column) {
            if (QTableWidgetItem* item = m_table->item(row, column))
                item->setToolTip(item->text());
        }
    }
    showActivation();
    fitColumns(m_table);
}

void OFDVersionManagerWidget::activateVersion(int row)
{
    const PdfAutoPtr<IOFDDocBody> body = m_document ? m_document->docBody() : PdfAutoPtr<IOFDDocBody>();
    if (!body)
        return;
    // A version of its own rights must not replace a document that forbids editing.
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    const VersionAt chosen = versionAt(VersionList(body->GetVersions()), row);
    if (!chosen.version)
        return;

    const QString question = m_document->isModified()
                                 ? tr("执行该操作当前所有的未保存的修改都将被保存到该版本文件中，是否继续？")
                                 : tr("该操作将直接保存到文件中，请确认是否执行该操作？");
    const QPointer<OFDVersionManagerWidget> self(this);
    const QPointer<DocumentDetail> document(m_document);
    // Goes with this panel, which goes with the window.
    Modal<StandardMessageBox> box(question, nullptr);
    box.endWith(this);
    const int answer = box->exec();
    if (!box || answer != QMessageBox::Yes || !self || !document)
        return;

    const PdfAutoPtr<IPDFDocument> versionDocument(chosen.version->GetDocument());
    if (!versionDocument) {
        TipMessageBox::information(chosen.version->IsTooLarge() ? tr("当前版本文档过大") : tr("当前版本文档损坏"));
        return;
    }
    body->SetCurrentVersion(chosen.version.get());
    // The new current version is a change of the package, saved even when nothing else changed.
    document->setStateFlag(DocumentDetail::ModifiedOutside, true);
    bool saved = false;
    const QMetaObject::Connection watch =
        connect(document.data(), &DocumentDetail::savedNotify, this, [&saved] { saved = true; });
    document->save(false);
    disconnect(watch);
    if (!saved) {
        // The file keeps the version it had, and so does the package.
        body->SetCurrentVersion(chosen.current.get());
        return;
    }
    document->setPdfDocument(versionDocument);
    if (self)
        loadVersions();
}
