#pragma once

#include <QStringList>

class QWidget;

// The program's open-file dialog: titled "打开文档", it starts in the folder of the documents
// last opened through it (the user's documents folder the first time, or when that folder is
// gone) and remembers the folder of the first chosen file. Several files may be chosen; a
// cancelled dialog answers an empty list.
QStringList chooseDocumentsToOpen(QWidget* parent);

// The folder the dialog starts in.
QString openDialogStartFolder();
