/*
 * Shows the file history as list rows. m_entries holds the data: sortRecords orders it and
 * rebuildRows recreates the items from it, so row i and m_entries[i] stand for the same file.
 * Changes come from clicks and from the recorder's signals; a removal reported by both does no
 * harm, because an unknown path is ignored. Times are not stored here but read from the recorder
 * at each sort, so the recorder has to be updated before a sort that depends on it.
 */
#include "window/RecentFileListWidget.h"

#include "app/AppPreference.h"
#include "app/FileHistoryRecorder.h"
#include "widgets/MessageBoxes.h"
#include "widgets/StyledControls.h"
#include "window/RecentFileItemWidget.h"
#include "window/WindowContext.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

namespace {

// More open documents than this are refused.
constexpr int kMaxOpenDocuments = 15;
const QSize kRowSizeHint(600, 50);

// The timestamp is read as decimal text; one that does not parse counts as 0 and sorts behind
// positive times in its pin group.
qint64 recordTime(const QString& path)
{
    bool ok = false;
    const qint64 time = FileHistoryRecorder::instance()->record(path).timestamp.toLongLong(&ok, 10);
    return ok ? time : 0;
}

} // namespace

RecentFileListWidget::RecentFileListWidget(WindowContext* context, QWidget* parent)
    : QListWidget(parent)
    , m_context(context)
{
    setMaximumSize(1003, 970);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_StyledBackground);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new StyledScrollBar(Qt::Vertical, this));

    loadRecords(-1);

    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        // clearSelection() below emits this signal again; the second call finds nothing selected
        // and ends here.
        if (selectedItems().isEmpty())
            return;
        qDebug() << "selection item changed";
        clearSelection();
    });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openItem(row(item)); });

    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    connect(recorder, &FileHistoryRecorder::recordAdded, this, &RecentFileListWidget::onRecordAdded);
    connect(recorder, &FileHistoryRecorder::recordRemoved, this,
            [this](const QString& path) { removeRecord(path); });
    connect(recorder, &FileHistoryRecorder::recordRemovedAll, this, &RecentFileListWidget::clearRecords);
    connect(AppPreference::instance(), &AppPreference::maxFileHistoryCountChanged, this, [this](int count) {
        // loadRecords adds to m_entries and counts what is there against the limit, so the old
        // entries have to go first.
        clearRecords();
        loadRecords(count);
    });
}

RecentFileListWidget::~RecentFileListWidget() = default;

// A negative maximum means no limit. The limit is applied in the recorder's order, before sorting:
// with 2 and the records A, B, C, C is not loaded. A path met twice keeps its later record.
void RecentFileListWidget::loadRecords(int maximum)
{
    const QList<FileHistoryItem>& records = FileHistoryRecorder::instance()->records();
    for (const FileHistoryItem& record : records) {
        if (maximum >= 0 && m_entries.size() >= maximum)
            break;
        const int existing = indexOf(record.path);
        if (existing >= 0)
            m_entries.removeAt(existing);
        m_entries.append(RecentFileEntry{record.pin, QFileInfo(record.path)});
    }
    sortRecords();
}

void RecentFileListWidget::insertRecord(int position, const QString& path, bool pinned)
{
    const int existing = indexOf(path);
    if (existing >= 0)
        removeRecordAt(existing);
    // Clamped after the removal, which may have shortened the list: appending a path already among
    // 3 entries asks for position 3, but only 2 remain.
    position = std::clamp(position, 0, int(m_entries.size()));
    m_entries.insert(position, RecentFileEntry{pinned, QFileInfo(path)});
    sortRecords();
}

void RecentFileListWidget::appendRecord(const QString& path, bool pinned)
{
    insertRecord(m_entries.size(), path, pinned);
}

void RecentFileListWidget::prependRecord(const QString& path, bool pinned)
{
    insertRecord(0, path, pinned);
}

void RecentFileListWidget::removeRecordAt(int row)
{
    if (row < 0 || row >= count())
        return;
    QListWidgetItem* listItem = item(row);
    if (QWidget* widget = itemWidget(listItem)) {
        // The row may be the one whose button is being clicked: the view deletes it later.
        widget->hide();
        removeItemWidget(listItem);
    }
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete takeItem(row);
    if (row < m_entries.size())
        m_entries.removeAt(row);
}

void RecentFileListWidget::removeRecord(const QString& path)
{
    removeRecordAt(indexOf(path));
}

void RecentFileListWidget::sortRecords()
{
    // Times are read once per entry, so the comparison sees fixed values while std::sort runs. A
    // pinned file from time 100 goes before unpinned ones from 300 and 200; equal times have no
    // guaranteed order.
    QHash<QString, qint64> times;
    for (const RecentFileEntry& entry : qAsConst(m_entries))
        times.insert(entry.file.filePath(), recordTime(entry.file.filePath()));
    std::sort(m_entries.begin(), m_entries.end(), [&times](const RecentFileEntry& a, const RecentFileEntry& b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        return times.value(a.file.filePath()) > times.value(b.file.filePath());
    });
    rebuildRows();
}

void RecentFileListWidget::rebuildRows()
{
    clear();
    for (const RecentFileEntry& entry : qAsConst(m_entries)) {
        auto* listItem = new QListWidgetItem(this);
        auto* row = new RecentFileItemWidget(this, entry.file, entry.pinned);
        connect(row, &RecentFileItemWidget::pinFileRecordClicked, this, &RecentFileListWidget::onPinClicked);
        connect(row, &RecentFileItemWidget::removeFileRecordClicked, this, &RecentFileListWidget::onRemoveClicked);
        listItem->setSizeHint(kRowSizeHint);
        setItemWidget(listItem, row);
    }
}

void RecentFileListWidget::clearRecords()
{
    m_entries.clear();
    clear();
}

// The rows are not touched here; they go when the recorder emits recordRemovedAll.
void RecentFileListWidget::clearHistory()
{
    FileHistoryRecorder::instance()->removeAll();
}

// Compares the path text exactly and with case, so two spellings of one file are two entries.
int RecentFileListWidget::indexOf(const QString& path) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).file.filePath() == path)
            return i;
    }
    return -1;
}

bool RecentFileListWidget::contains(const QString& path) const
{
    return indexOf(path) >= 0;
}

void RecentFileListWidget::onRecordAdded(const QString& path, bool pinned)
{
    const int maximum = AppPreference::instance()->maxFileHistoryCount();
    if (!contains(path))
        insertRecord(0, path, pinned);
    // The oldest unpinned file is last and goes first; pinned ones go only when no other is left.
    // Without std::max a maximum of -1 would loop forever, as even an empty list has more than -1
    // rows.
    while (count() > std::max(0, maximum))
        removeRecordAt(count() - 1);
}

void RecentFileListWidget::onPinClicked(bool pinned, const QString& path)
{
    const int index = indexOf(path);
    if (index < 0)
        return;
    qDebug() << "pin recent file" << index << path;
    m_entries[index].pinned = pinned;
    FileHistoryRecorder::instance()->setPin(path, pinned);
    sortRecords();
}

void RecentFileListWidget::onRemoveClicked(const QString& path)
{
    removeRecord(path);
    FileHistoryRecorder::instance()->removeRecord(path);
}

void RecentFileListWidget::openItem(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    if (m_context && m_context->documentCount() >= kMaxOpenDocuments) {
        TipMessageBox::information(tr("只能打开十五个文档") + QLatin1Char('!'));
        return;
    }
    // A copy, because insertRecord changes m_entries while the path and pin state are still
    // needed.
    const RecentFileEntry entry = m_entries.at(row);
    const QString path = entry.file.filePath();
    // Built anew so that the disk is asked now; the stored QFileInfo may hold cached results.
    const QFileInfo current(path);
    if (current.exists() && current.isFile()) {
        // Comes before insertRecord, whose sort reads the time from the recorder.
        FileHistoryRecorder::instance()->addRecord(path);
        insertRecord(0, path, entry.pinned);
        qDebug() << "open recent file" << path;
        emit pathSelected(path);
        setCurrentIndex(QModelIndex());
    } else {
        FileHistoryRecorder::instance()->removeRecord(path);
        removeRecord(path);
        TipMessageBox::information(tr("文档不存在") + QLatin1Char('!'));
    }
}
