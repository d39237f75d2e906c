// A file written beside its target and renamed over it on commit: the target keeps its old
// content unless the whole new content was written.
#pragma once

#include <QString>

class StagedFile {
public:
    // A symbolic link as target is followed, so the file it points to is replaced.
    explicit StagedFile(const QString& target);
    // Removes the staged file unless it was committed.
    ~StagedFile();

    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // The empty file to write into; empty when none could be made beside the target.
    QString path() const { return m_path; }
    // Fills the staged file with a copy of source.
    bool copyFrom(const QString& source);
    // Puts the staged file in the place of the target, keeping the permissions of a target
    // that existed.
    bool commit();

private:
    QString m_target;
    QString m_path;
    bool m_committed = false;
};
