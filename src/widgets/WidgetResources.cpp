#include "widgets/WidgetResources.h"

#include <QtGlobal>

#include <mutex>

static void registerWidgetResources()
{
    Q_INIT_RESOURCE(widgets);
}

void initWidgetResources()
{
    static std::once_flag once;
    std::call_once(once, registerWidgetResources);
}

namespace {
// The kit lives in a static library: registering here pulls the resources in with it.
struct AutoRegister {
    AutoRegister() { initWidgetResources(); }
} autoRegister;
} // namespace
