/*
 * Gives QtNP a newly allocated class list whose one entry makes plugin windows.
 */
#include "plugin/PluginWindow.h"
#include "plugin/QtNPKit.h"

QtNPFactory* qtns_instantiate()
{
    return new QtNPClassList(QStringLiteral("Lexvane Plugin"), QStringLiteral("Lexvane Plugin"),
                             new QtNPClass<lexvane::plugin::MainWindow>);
}
