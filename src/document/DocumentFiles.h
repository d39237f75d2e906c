// The files one engine document works on, and the claims on open paths.
#pragma once

#include "document/PDFFileStream.h"

#include <kestrum/document.h>

#include <QByteArray>
#include <QString>

#include <memory>

// A claim on a path while a document opens or shows the file there. A claimed path counts as
// open; the working copy of a path is removed when its last claim goes.
class FileClaim {
public:
    explicit FileClaim(const QString& path);
    ~FileClaim();

    FileClaim(const FileClaim&) = delete;
    FileClaim& operator=(const FileClaim&) = delete;

    QString path() const { return m_path; }

    // Whether a claim names the same file as path (by canonical path, or one file by identity).
    static bool isClaimed(const QString& path);
    // Whether a and b name the same file (by canonical path, or one file by identity).
    static bool sameFile(const QString& a, const QString& b);

private:
    QString m_path;
};

// What tells one version of a file on disk from a later one: its identity, size and time of
// change. Invalid when there is no file.
struct DiskStamp {
    static DiskStamp of(const QString& path);
    bool isValid() const { return size >= 0; }
    bool operator==(const DiskStamp& other) const;
    bool operator!=(const DiskStamp& other) const { return !(*this == other); }

    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;  // nanoseconds
};

// The user's file with its source stream, the working copy with the read-write stream the
// engine document was opened on (or, for a file opened directly, the file's own read-write
// stream as source), and that engine document. Documents that show the bodies of one package
// share one: the last of them to go closes the engine document and the streams.
struct DocumentFiles {
    ~DocumentFiles();

    // The stream the engine document was opened on.
    PDFFileStream* openedStream() const { return workingStream ? workingStream.get() : source.get(); }

    std::shared_ptr<FileClaim> claim;
    QString path;
    int type = 2; // 0 OFD, 1 PDF, 2 not known
    QString password;
    // The user's file as it was opened or last saved.
    DiskStamp stamp;
    // The MD5 digest of the bytes the last save in place wrote; empty before the first, while the
    // working copy holds the bytes last read.
    QByteArray savedDigest;
    // Where the document that opened these files went on after a save under a new name; the
    // documents of other bodies still on them never write the old file again. Empty otherwise.
    QString movedTo;
    nsKestrum::PdfAutoPtr<PDFFileStream> source;
    QString workingCopyPath;
    nsKestrum::PdfAutoPtr<PDFFileStream> workingStream;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> document;
    // A file of the program's own that goes with these files (a blank document's file).
    QString removeOnClose;
};
