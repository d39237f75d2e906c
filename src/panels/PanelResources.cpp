/*
 * Registers the panels resource on the first call; later calls do nothing.
 */
#include "panels/PanelResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void registerPanelResources()
{
    Q_INIT_RESOURCE(panels);
}

void initPanelResources()
{
    static std::once_flag once;
    std::call_once(once, registerPanelResources);
}
