// Folders a task makes in the user's folders for as long as it runs (an export's staging folder
// beside its output, the folder made for an output still to come). Each is recorded in the
// cache folder while it lives, under a lock its process holds, so that a start after the process
// was killed removes what it left; the folders of a running process are never touched.
#pragma once

#include <QString>

class FolderRecord {
public:
    enum Leftover {
        Everything, // the folder with all it holds
        WhenEmpty, // the folder only while nothing is in it
    };

    // Records the folder at path (absolute), before it is made. Where no record can be written
    // the folder goes unrecorded: it is then left should the process be killed.
    FolderRecord(const QString& path, Leftover leftover);
    // Drops the record; the folder is its owner's to remove first.
    ~FolderRecord();

    FolderRecord(const FolderRecord&) = delete;
    FolderRecord& operator=(const FolderRecord&) = delete;

private:
    QString m_file;
    int m_fd = -1;
};

// At start: removes, as recorded, the folders of the records no running process holds, and the
// records.
void removeLeftFolders();
