#pragma once

#include <QFileInfo>
#include <QList>
#include <QListWidget>
#include <QPointer>

class WindowContext;

// One file of the recent-file list.
struct RecentFileEntry {
    bool pinned = false;
    QFileInfo file;
};

// The recently used files, pinned first and then newest first, mirroring the file history.
// Clicking a row opens its file (pathSelected) or, when the file is gone, forgets it.
class RecentFileListWidget : public QListWidget {
    Q_OBJECT

public:
    RecentFileListWidget(WindowContext* context, QWidget* parent);
    ~RecentFileListWidget() override;

    // Puts the path at the position (replacing an entry of the same path), then re-sorts.
    void insertRecord(int position, const QString& path, bool pinned);
    void appendRecord(const QString& path, bool pinned);
    void prependRecord(const QString& path, bool pinned);
    void removeRecordAt(int row);
    void removeRecord(const QString& path);
    void sortRecords();
    void clearHistory();

    int indexOf(const QString& path) const;
    bool contains(const QString& path) const;
    const QList<RecentFileEntry>& entries() const { return m_entries; }

    // The reaction to a click on the row.
    void openItem(int row);

signals:
    void pathSelected(QString path);

private:
    void rebuildRows();
    void clearRecords();
    void loadRecords(int maximum);
    void onRecordAdded(const QString& path, bool pinned);
    void onPinClicked(bool pinned, const QString& path);
    void onRemoveClicked(const QString& path);

    QPointer<WindowContext> m_context;
    QList<RecentFileEntry> m_entries;
};
