// A file written beside its target and put in its place on commit: the target keeps its old
// content unless the whole new content was written and flushed to disk.
//
// Where the file system allows it the staged file has no name until it is complete, so a
// process killed while writing leaves nothing behind. Elsewhere it is named
// "<target name>.<12 hex>.part" and locked while in use; such files that no running process
// holds are removed when the next file is staged for the same target.
#pragma once

#include "document/PDFFileStream.h"

#include <QString>

class StagedFile {
public:
    // A symbolic link as target is followed, so the file it points to is replaced.
    explicit StagedFile(const QString& target);
    // Drops the staged content unless it was committed.
    ~StagedFile();

    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // False when no file could be staged beside the target (or the target is no file the
    // user may write).
    bool isValid() const { return m_fd >= 0; }
    // Why staging or committing failed, as an errno value; 0 when nothing failed or the cause
    // is not known.
    int error() const { return m_error; }
    // The target the staged file replaces (a link resolved).
    QString target() const { return m_target; }
    // A read-write stream over the staged file, valid until commit or destruction.
    nsKestrum::PdfAutoPtr<PDFFileStream> stream() const;
    // Fills the staged file with a copy of source.
    bool copyFrom(const QString& source);
    // Flushes the staged file to disk and puts it in the place of the target, keeping the
    // permissions of a target that existed.
    bool commit();

private:
    bool linkIn();
    void close();

    QString m_target;
    QString m_path; // empty while the staged file has no name
    int m_fd = -1;
    int m_error = 0;
    bool m_committed = false;
};
