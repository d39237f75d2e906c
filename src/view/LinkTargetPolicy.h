#pragma once

#include <QString>
#include <QUrl>

// What a document's link and media actions may open on the desktop: web and mail addresses,
// and local files of an inert document, image, audio or video type.
namespace LinkTargetPolicy {

// The address that will be opened for the text: http, https or mailto only; an invalid URL
// when the text names anything else (file paths, other schemes).
QUrl webAddress(const QString& text);

// The absolute path of the file (a relative path is taken from documentFolder, a link is
// resolved); empty unless its suffix names an inert document, image, audio or video type and
// its content is of that kind too. Folders, executable files and anything but regular files
// are refused; a missing file is answered, as nothing there could run.
QString mediaFile(const QString& path, const QString& documentFolder);

} // namespace LinkTargetPolicy
