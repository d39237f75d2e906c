#pragma once

#include <QString>

// The program runs either as the desktop program or inside a browser as the plug-in; both are
// built from the same library, and the few pieces that differ ask here.
namespace BuildVariant {

bool isPlugin();
// Switches the process to the plug-in's forms: the program's own files are read from the
// given folders (absolute) instead of beside the browser's binary.
void enterPluginMode(const QStringList& assetRoots);

} // namespace BuildVariant
