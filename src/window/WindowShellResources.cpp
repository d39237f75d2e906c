/*
 * Registers the Qt resource collection window once per process, whichever thread asks first.
 */
#include "window/WindowShellResources.h"

#include <QtGlobal>

#include <mutex>

static void registerWindowShellResources()
{
    Q_INIT_RESOURCE(window);
}

void initWindowShellResources()
{
    static std::once_flag once;
    std::call_once(once, registerWindowShellResources);
}
