// The names and folders an open document shows and starts its file dialogs in.
#pragma once

#include <kestrum/docbody.h>
#include <kestrum/document.h>

#include <QString>

namespace DocumentNames {

// The file name of path; when autoSaved, its base name marked as an auto-saved copy.
QString autoSaveName(const QString& path, bool autoSaved);
// path, "/" and the body's name.
QString withBody(const QString& path, const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body);
// The name the engine gives the body ("Doc_1").
QString bodyName(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>& body);
// The document's body of that name; null when there is none.
nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> bodyNamed(nsKestrum::IPDFDocument* document, const QString& name);
// own when it is an existing folder outside the download folder, else the user's documents folder when it exists, else home.
QString dialogFolder(const QString& own);

} // namespace DocumentNames
