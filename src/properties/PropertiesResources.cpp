/*
 * Registers the properties resources once per process, even when several threads ask.
 */
#include <QtGlobal>

#include <mutex>

static void registerPropertiesResources()
{
    Q_INIT_RESOURCE(properties);
}

void initPropertiesResources()
{
    static std::once_flag once;
    std::call_once(once, registerPropertiesResources);
}
