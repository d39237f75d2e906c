// Where an export writes: the proposed name, the output path and the folder it goes into.
#pragma once

#include "export/ExportInterface.h"

#include <QString>

namespace exportoutput {

// ".docx" and the others, by type.
QString extension(ExportInterface::ExportType type);
// The save dialog's filter, "Word(*.docx)" and the others.
QString filter(ExportInterface::ExportType type);
// Page images, RTF and HTML go into a folder of their own.
bool ownsFolder(ExportInterface::ExportType type);

// The document's folder, its file name up to the first "." and the type's extension.
QString proposedPath(const QString& documentPath, ExportInterface::ExportType type);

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

} // namespace exportoutput
