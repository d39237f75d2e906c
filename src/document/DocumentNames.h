// The names and folders an open document shows and starts its file dialogs in.
#pragma once

#include <kestrum/docbody.h>

#include <QString>

namespace DocumentNames {

// The file name of path; when autoSaved, its base name marked as an auto-saved copy.
QString autoSaveName(const QString& path, bool autoSaved);
// path, "/" and the body's name.
QString withBody(const QString& path, const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body);
// own when it is an existing folder, else the user's documents folder when it exists, else home.
QString dialogFolder(const QString& own);

} // namespace DocumentNames
