/*
 * Registers the protection resource collection exactly once, even when several threads ask
 * together.
 */
#include "protection/ProtectionResources.h"

#include <QtGlobal>

#include <mutex>

static void registerProtectionResources()
{
    Q_INIT_RESOURCE(protection);
}

void initProtectionResources()
{
    static std::once_flag once;
    std::call_once(once, registerProtectionResources);
}
