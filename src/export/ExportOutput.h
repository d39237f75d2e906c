// Where an export writes: the proposed name, the output path and the folder it goes into.
#pragma once

#include "export/ExportInterface.h"

#include <QString>
#include <QStringList>

#include <memory>

class FolderRecord;

namespace exportoutput {

// ".docx" and the others, by type.
QString extension(ExportInterface::ExportType type);
// The save dialog's filter, "Word(*.docx)" and the others.
QString filter(ExportInterface::ExportType type);
// Page images, RTF and HTML go into a folder of their own.
bool ownsFolder(ExportInterface::ExportType type);

// The document's folder, its file name up to the first "." and the type's extension; a name that
// would be an open document's file gets "-<n>" before the extension.
QString proposedPath(const QString& documentPath, ExportInterface::ExportType type);

// Whether path names the file of an open document, or the very file of documentPath (by canonical
// path or by identity, whatever the spelling): no export writes over it.
bool isOpenDocument(const QString& path, const QString& documentPath);

struct Target {
    // The file the export writes (for page images the name the pages are numbered from).
    QString outputPath;
    // The folder that holds the output; made by the export only when ownsFolder.
    QString folder;
};

// From the path chosen in the save dialog: only the type's own suffix is cut off (any other "."
// stays part of the name) and the suffix is added. A folder type writes into a folder named
// like the file, beside it. Empty when the chosen path names no file.
Target target(const QString& chosenPath, ExportInterface::ExportType type);

// The file of page number (from 1): the output path with "_" and the number before its suffix.
QString pageImagePath(const QString& outputPath, int number);

// The files (not folders) already at the places the export puts its output (page images: one
// for each of pageCount pages), which it would replace.
QStringList existingOutputs(const QString& outputPath, ExportInterface::ExportType type, int pageCount);

// A hidden folder of an export's own inside the output's folder, where the output is written
// first and from where it is put in its place once complete: a file already at the output stays
// as it was until then, and what goes with the folder is only what the export wrote. The folder
// is recorded while it lives: should the program be killed, its next start removes it.
class StagingFolder {
public:
    explicit StagingFolder(const QString& outputFolder);
    // Removes the folder with all it still holds, then its record.
    ~StagingFolder();

    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // Why the folder could not be made, in the engine's words for export failures.
    QString failure() const { return m_failure; }
    // Puts the staged file in the place of target in one step (replacing a file there).
    static bool moveOut(const QString& staged, const QString& target);

private:
    QString m_path;
    QString m_failure;
    std::unique_ptr<FolderRecord> m_record;
};

} // namespace exportoutput
