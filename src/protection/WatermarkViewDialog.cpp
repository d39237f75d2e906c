/*
 * Lets the user tick, edit and delete watermarks beside a live preview, and on apply turns the
 * outcome into one command for the document's history. In add mode the strip lists the library's
 * templates, and edits to them are saved in the library at once. In edit mode it lists the
 * document's own watermarks, and edits and deletions are gathered in the preview until apply reads
 * them. prepare has to succeed before the dialog runs, since it sets the document, the mode and
 * the page range. Calls on the document's watermark collection are made inside DocumentWorker's
 * sync.
 */
#include "protection/WatermarkViewDialog.h"

#include "dialogs/StandardMessageBox.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PdfCollections.h"
#include "history/WatermarkGroupCommand.h"
#include "protection/ConfigViewBtn.h"
#include "protection/ConfigViewWidget.h"
#include "protection/WatermarkCreate.h"
#include "protection/WatermarkEditDialog.h"
#include "protection/WatermarkLibrary.h"
#include "protection/WatermarkTypeDialog.h"
#include "protection/WatermarkViewWidget.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/PageNavigateWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

using nsKestrum::IPDFWatermark;
using nsKestrum::IPDFWatermarkChange;
using nsKestrum::PdfAutoPtr;

namespace {

// The result of the confirmation box that counts as consent; confirmDelete treats every other
// result as a refusal.
constexpr int kStandardYes = 0x4000;

// The pages a watermark lies on go into pages; it and its picture are kept.
void collect(const PdfAutoPtr<IPDFWatermark>& watermark, QSet<int>& pages, QList<PdfAutoPtr<IPDFWatermark>>& kept)
{
    if (!watermark)
        return;
    for (int page : WatermarkCreate::pageIndexes(watermark.get()))
        pages.insert(page);
    kept << watermark;
}

} // namespace

WatermarkViewDialog::WatermarkViewDialog(QWidget* parent)
    : VerticalDialog(parent)
    , m_create(std::make_shared<WatermarkCreate>())
    , m_library(std::make_unique<WatermarkLibrary>())
{
    m_title = new QLabel(m_topWidget);
    m_preview = new WatermarkViewWidget(m_topWidget);
    m_navigator = new PageNavigateWidget(this, QStringLiteral("smallSizePageNavigateWidget"));
    m_strip = new ConfigViewWidget(m_bottomWidget);
    m_applyButton = new QToolButton(m_bottomWidget);
    m_applyButton->setText(tr("应用"));
    m_applyButton->setObjectName(QStringLiteral("DialogApplyBtn"));
    m_applyButton->setFixedSize(88, 32);
    QFont font = m_applyButton->font();
    font.setPointSize(9);
    m_applyButton->setFont(font);
    // Stays off until there is something to apply: a ticked template in add mode, a saved edit or
    // a confirmed deletion in edit mode.
    m_applyButton->setEnabled(false);

    m_topLayout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_topLayout->addWidget(m_preview, 1);
    m_topLayout->addWidget(m_navigator, 0, Qt::AlignHCenter);
    m_bottomLayout->setSpacing(10);
    auto* stripRow = new QHBoxLayout;
    stripRow->addWidget(m_strip, 0, Qt::AlignVCenter);
    m_bottomLayout->addLayout(stripRow);
    auto* applyRow = new QHBoxLayout;
    applyRow->setContentsMargins(0, 0, 30, 15);
    applyRow->addWidget(m_applyButton, 0, Qt::AlignRight);
    m_bottomLayout->addLayout(applyRow);

    connect(m_strip, &ConfigViewWidget::configBtnClicked, this, &WatermarkViewDialog::onConfigBtnClicked);
    connect(m_strip, &ConfigViewWidget::configAddBtnClicked, this, &WatermarkViewDialog::onConfigAddBtnClicked);
    connect(m_strip, &ConfigViewWidget::configBtnChicked, this, &WatermarkViewDialog::onConfigBtnChicked);
    connect(m_strip, &ConfigViewWidget::configBtnChickedForUpdate, this,
            &WatermarkViewDialog::onConfigBtnChickedForUpdate);
    connect(m_applyButton, &QToolButton::clicked, this, &WatermarkViewDialog::apply);
    connect(m_navigator, &PageNavigateWidget::navigateNotify, m_preview, &WatermarkViewWidget::updatePage);
    // Read once per dialog. Later changes go through the same library object, so prepare can list
    // its templates without reading the file again.
    m_library->load();
}

WatermarkViewDialog::~WatermarkViewDialog()
{
    DocumentWorker::instance()->removeDocument(-1);
}

// Fetches the watermark at a position of the document's collection, or null when there is no
// collection. Positions stay valid while the dialog is open, because it alters the collection only
// in apply.
WatermarkViewDialog::WatermarkPtr WatermarkViewDialog::documentWatermark(int position) const
{
    WatermarkPtr watermark;
    const auto watermarks = m_create->watermarks();
    if (watermarks)
        DocumentWorker::instance()->sync<void>([&] { watermark = WatermarkPtr(watermarks->GetAt(position)); });
    return watermark;
}

bool WatermarkViewDialog::prepare(WatermarkViewType type, DocumentDetail* document)
{
    if (!document)
        return false;
    m_document = document;
    // Comes before m_create is asked for its watermarks, so that the collection belongs to the
    // document given here.
    m_create->initFactory(document, true);
    m_type = type;
    const auto watermarks = m_create->watermarks();
    const auto pagesOf = document->pdfPages();
    const int pageCount = pagesOf ? pagesOf->GetCount() : 0;
    QList<WatermarkInfo> present;
    if (type == kEditWatermark) {
        DocumentWorker::instance()->sync<void>([&] {
            // A failed load leaves the list empty and so ends in the same message as a document
            // without watermarks.
            if (!watermarks || !watermarks->Load(nullptr))
                return;
            for (int i = 0; i < watermarks->GetCount(); ++i)
                present << m_create->watermarkInfo(WatermarkPtr(watermarks->GetAt(i)), pageCount);
        });
        // The document's watermarks are those this program made: another producer's are not
        // listed, so none listed may still mean such a watermark.
        if (present.isEmpty()) {
            TipMessageBox::information(tr("没有水印或者水印不是从“QuorvelOFD”创建的。"));
            return false;
        }
    }
    m_strip->clear();
    m_applyButton->setEnabled(false);
    // Keeps the start page inside the document: of 10 pages, index 12 becomes 9 and index -1
    // becomes 0. With no pages the upper bound would be -1, so it is raised to 0 and the result is
    // 0.
    const int current = qBound(0, document->currentPageIndex(), qMax(0, pageCount - 1));
    m_navigator->setPageRange(pageCount, current);
    m_preview->setWatermarkCreate(m_create, pageCount);
    // The preview outlives a single run of the dialog, so what it gathered for an earlier document
    // is dropped before the first page is shown.
    m_preview->clearData();
    m_preview->updatePage(current);
    if (type == kAddWatermark) {
        m_title->setText(tr("添加水印"));
        m_strip->setAddVisible(true);
        // Templates have no place in the document, hence the position -1.
        for (const WatermarkInfo& info : m_library->templates())
            m_strip->appendConfig(info, true, -1);
    } else {
        m_title->setText(tr("编辑水印"));
        m_strip->setAddVisible(false);
        // The index equals the position in the document's collection, because the list was filled
        // in that order. The strip hands it back in onConfigBtnChickedForUpdate, where
        // documentWatermark uses it.
        for (int i = 0; i < present.size(); ++i)
            m_strip->appendConfig(present.at(i), false, i);
    }
    return true;
}

void WatermarkViewDialog::initDataAndExec(WatermarkViewType type, DocumentDetail* document)
{
    if (!document)
        return;
    // Input is blocked only while the watermarks are being read. It is released before exec and
    // also when prepare refuses, so no path leaves the document blocked.
    document->setInputBlocked(true);
    const bool ready = prepare(type, document);
    document->setInputBlocked(false);
    if (ready)
        exec();
}

void WatermarkViewDialog::closeEvent(QCloseEvent* event)
{
    // The gathered data ends with the window, so apply has to read everything it needs from the
    // preview before it calls close.
    m_strip->clear();
    m_preview->clearData();
    event->accept();
}

void WatermarkViewDialog::onConfigBtnClicked(bool anyChecked, int id, bool checked)
{
    // In edit mode a tick only shows or hides a watermark in the preview and changes nothing to
    // apply, so the button is left as it is.
    if (m_type == kAddWatermark)
        m_applyButton->setEnabled(anyChecked);
    const WatermarkInfo info = m_strip->configInfo(id);
    if (checked)
        m_preview->appendData(info);
    else
        m_preview->deleteDate(info);
}

void WatermarkViewDialog::onConfigAddBtnClicked()
{
    // Created at the first use and then kept, with the signal connected just once. A second
    // connection would open the edit dialog twice for one choice.
    if (!m_typeDialog) {
        m_typeDialog = new WatermarkTypeDialog(this);
        connect(m_typeDialog, &WatermarkTypeDialog::typeSelectSignal, this, &WatermarkViewDialog::onTypeSelected);
    }
    m_typeDialog->exec();
}

void WatermarkViewDialog::onTypeSelected(int id)
{
    // A new template starts from the defaults of the chosen kind. It stands for no watermark of
    // the document, so it passes a null pointer and position -1.
    showEditDialog(WatermarkInfo::defaultInfo(id), false, WatermarkPtr(), -1);
}

void WatermarkViewDialog::showEditDialog(const WatermarkInfo& info, bool edit, WatermarkPtr watermark, int position)
{
    Modal<WatermarkEditDialog> dialog(m_create, this);
    // The mode decides where a saved description goes: to the preview's pending changes for a
    // document watermark, to the library for a template. Either connection must be made before
    // initDataAndExec, which returns only after the user has finished.
    if (m_type == kEditWatermark) {
        // Position and watermark are captured by value, so the saved description is recorded
        // together with the document watermark it replaces.
        connect(dialog.get(), &WatermarkEditDialog::addInfo, this, [this, position, watermark](const WatermarkInfo& saved) {
            m_strip->updateInfo(saved);
            m_preview->addUpdateWatermark(saved, position, watermark);
            m_applyButton->setEnabled(true);
        });
    } else {
        connect(dialog.get(), &WatermarkEditDialog::addInfo, this, &WatermarkViewDialog::onTemplateSaved);
    }
    dialog->setUpdateWatermark(watermark);
    // The editor opens on the page the preview shows; a negative index, when no page is shown,
    // becomes 0.
    dialog->initDataAndExec(info, edit, qMax(0, m_preview->pageIndex()),
                           m_document && m_document->pdfPages() ? m_document->pdfPages()->GetCount() : 0);
}

void WatermarkViewDialog::onTemplateSaved(const WatermarkInfo& info, bool edit)
{
    const QList<WatermarkInfo>& templates = m_library->templates();
    if (edit) {
        // The lookup relies on an edited description still comparing equal to its stored form.
        // Without a match nothing is saved and the strip stays unchanged.
        const int position = templates.indexOf(info);
        if (position < 0)
            return;
        m_library->update(position, info);
        m_strip->updateInfo(info);
        m_preview->updateInfo(info);
        return;
    }
    m_library->append(info);
    // The new template is placed last in the strip, which is why selectLast picks it.
    m_strip->appendConfig(info, true, -1);
    m_strip->selectLast();
}

bool WatermarkViewDialog::confirmDelete()
{
    Modal<StandardMessageBox> box(tr("确认要删除吗？"), this);
    const int answer = box->exec();
    // Gone with the window, should that end meanwhile.
    return box && answer == kStandardYes;
}

void WatermarkViewDialog::onConfigBtnChicked(bool edit, const WatermarkInfo& info)
{
    if (edit) {
        showEditDialog(info, true, WatermarkPtr(), -1);
        return;
    }
    if (!confirmDelete())
        return;
    // Runs from the end so that a removal does not shift the entries still to be visited: with
    // matches at 1 and 3, removing 3 leaves the other at 1.
    for (int position = m_library->templates().size() - 1; position >= 0; --position) {
        if (m_library->templates().at(position) != info)
            continue;
        m_library->remove(position);
        m_strip->removeInfo(info[WatermarkInfo::InfoID]);
        m_preview->deleteDate(info);
    }
}

void WatermarkViewDialog::onConfigBtnChickedForUpdate(bool edit, const WatermarkInfo& info, int position)
{
    if (edit) {
        // The current document watermark goes along with the description, so that apply can later
        // pair the old one with its replacement.
        showEditDialog(info, true, documentWatermark(position), position);
        return;
    }
    if (!confirmDelete())
        return;
    m_applyButton->setEnabled(true);
    // Only the preview records the deletion; the document keeps the watermark until apply, so
    // closing the dialog otherwise leaves it in place.
    m_preview->addDeleteWatermark(position, documentWatermark(position));
    m_preview->deleteUpdateWatermark(info);
    m_preview->updatePixmap();
    m_strip->removeInfo(info[WatermarkInfo::InfoID]);
}

void WatermarkViewDialog::apply()
{
    hide();
    const auto watermarks = m_create->watermarks();
    DocumentWorker::instance()->flushGlobalQueue();
    DocumentPermission* permission = m_document ? m_document->permission() : nullptr;
    // Without a collection, or when the document does not permit watermarks, the dialog closes and
    // the document is left unchanged.
    if (!watermarks || !permission || !permission->isWatermarkable()) {
        close();
        return;
    }
    QList<PdfAutoPtr<IPDFWatermarkChange>> changes;
    QList<PdfAutoPtr<IPDFWatermark>> kept;
    QSet<int> pages;
    QList<WatermarkInfo> added;
    QList<int> deleted;
    QList<QPair<int, WatermarkInfo>> updated;
    // The preview's results are copied into locals first, so the block run by the worker does not
    // have to reach into a widget.
    const QList<WatermarkPtr> addWatermarks = m_preview->addWatermarks();
    const QList<WatermarkPtr> deleteWatermarks = m_preview->deleteWatermarks();
    const auto pairs = m_preview->updateWatermarkPairs();
    // These descriptions and positions accompany the change objects into the command. Which of
    // them are filled depends on the mode; the others stay empty.
    if (m_type == kAddWatermark) {
        added = m_preview->addInfos();
    } else {
        updated = m_preview->updateInfos();
        // Positions in the list as it stood before the group, from the last: each one holds
        // whether a replay takes them all first or one after the other.
        deleted = m_preview->deleteIndexes().values();
        // Positions 1, 4 and 2 become 4, 2, 1: taking out 4 first leaves 2 and 1 where they were.
        std::sort(deleted.begin(), deleted.end(), std::greater<int>());
    }
    DocumentWorker::instance()->sync<void>([&] {
        if (m_type == kAddWatermark) {
            for (const WatermarkPtr& watermark : addWatermarks) {
                if (!watermark)
                    continue;
                // The returned change is owned by the list from here on. It may be null, and such
                // entries are sorted out after the block.
                changes << PdfAutoPtr<IPDFWatermarkChange>(watermarks->Add(watermark.get()));
                collect(watermark, pages, kept);
            }
            return;
        }
        for (const WatermarkPtr& watermark : deleteWatermarks) {
            changes << PdfAutoPtr<IPDFWatermarkChange>(watermarks->Remove(watermark.get()));
            collect(watermark, pages, kept);
        }
        for (const auto& pair : pairs) {
            if (!pair.first || !pair.second)
                continue;
            // Replace expects a collection, so the one new watermark is wrapped in a list of its
            // own.
            PdfAutoPtr<nsKestrum::IPDFWatermarkCollection> replaced(
                new (std::nothrow) nsPdfProtocol::CPdfWatermarkCollection(std::vector<IPDFWatermark*>{pair.second.get()}));
            changes << PdfAutoPtr<IPDFWatermarkChange>(watermarks->Replace(pair.first.get(), replaced.get()));
            collect(pair.first, pages, kept);
            // The pages that carried only the old watermark are drawn again too.
            collect(pair.second, pages, kept);
        }
    });
    // Calls that yielded no change are dropped, so the command holds real changes only. If none is
    // left, no command is pushed and the history gains no empty step.
    changes.erase(std::remove_if(changes.begin(), changes.end(), [](const auto& change) { return !change; }),
                  changes.end());
    if (!changes.isEmpty()) {
        // The set has already merged pages shared by several watermarks but has no order: pages 7,
        // 2, 5 and again 2 become 2, 5, 7.
        QList<int> sorted = pages.values();
        std::sort(sorted.begin(), sorted.end());
        auto command = std::make_unique<WatermarkGroupCommand>(m_document, sorted, changes, kept);
        // Must precede the push, because an accepted command belongs to the document and is no
        // longer ours to fill.
        command->setWatermarkChanges(added, deleted, updated);
        // A refused command (the document is being saved) changed nothing and stays ours.
        if (m_document->pushCommand(command.get()))
            command.release();
    }
    close();
}
