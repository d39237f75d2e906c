/*
 * Registers the Qt resources exactly once, even when several threads ask together.
 */
#include "window/DocumentAreaResources.h"

#include <QtGlobal>

#include <mutex>

static void registerDocumentAreaResources()
{
    Q_INIT_RESOURCE(documentarea);
}

void initDocumentAreaResources()
{
    static std::once_flag once;
    std::call_once(once, registerDocumentAreaResources);
}
