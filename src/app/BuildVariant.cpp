/*
 * Holds one process-wide flag, false at start; enterPluginMode sets it and nothing here clears it
 * again.
 */
#include "app/BuildVariant.h"

#include "app/AppPaths.h"

#include <QStringList>

namespace {

bool g_plugin = false;

} // namespace

namespace BuildVariant {

bool isPlugin()
{
    return g_plugin;
}

void enterPluginMode(const QStringList& assetRoots)
{
    g_plugin = true;
    AppPaths::setAssetRoots(assetRoots);
}

} // namespace BuildVariant
