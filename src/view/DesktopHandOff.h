// What the page view hands to the desktop for a document's actions and links: web and mail
// addresses and local files, each only after the user agrees; a file of any but an inert
// document, image, audio or video type, and any folder, is refused with a message. Nothing
// runs through a shell.
#pragma once

#include <QString>

namespace DesktopHandOff {

// http, https and mailto addresses (a bare host is taken as http); others are refused.
void openWebAddress(const QString& address);
// A media file of a page or link action; a relative path is taken from documentFolder.
void playMedia(const QString& path, const QString& documentFolder);
// A file named by a document link; a relative path is taken from documentFolder.
void openFile(const QString& path, const QString& documentFolder);
// An extracted attachment (an absolute path), opened with the desktop's default application;
// one that may run (a program, a script, a desktop entry) only after the user agrees.
void openAttachment(const QString& file);
// Whether the file, by its name or its first bytes, is something the desktop would run.
bool mayRun(const QString& file);

} // namespace DesktopHandOff
