/*
 * Registers the ribbon's compiled-in pictures once, even when several threads call together.
 */
#include "window/RibbonResources.h"

#include <QtGlobal>

#include <mutex>

static void registerRibbonResources()
{
    Q_INIT_RESOURCE(ribbon);
}

void initRibbonResources()
{
    static std::once_flag once;
    std::call_once(once, registerRibbonResources);
}
