#pragma once

#include <QString>
#include <QUrl>

// What a document's link and media actions may open on the desktop: web and mail addresses,
// and media files that are neither programs, scripts nor desktop entries.
namespace LinkTargetPolicy {

// The address that will be opened for the text: http, https or mailto only; an invalid URL
// when the text names anything else (file paths, other schemes).
QUrl webAddress(const QString& text);

// The absolute path of the media file (a relative path is taken from documentFolder); empty
// when the file is a program, a script or a desktop entry.
QString mediaFile(const QString& path, const QString& documentFolder);

} // namespace LinkTargetPolicy
