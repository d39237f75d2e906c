/*
 * Registers the compiled-in dialog resources once per process, even with several threads calling.
 */
#include "dialogs/DialogResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must not be used inside a namespace, hence this global function.
static void registerDialogResources()
{
    Q_INIT_RESOURCE(dialogs);
}

void initDialogResources()
{
    static std::once_flag once;
    std::call_once(once, registerDialogResources);
}
