/*
 * Registers the Qt resources exactly once, even under concurrent first calls.
 */
#include "view/ViewResources.h"

#include <QtGlobal>

#include <mutex>

static void registerViewResources()
{
    Q_INIT_RESOURCE(view);
}

void initViewResources()
{
    static std::once_flag once;
    std::call_once(once, registerViewResources);
}
