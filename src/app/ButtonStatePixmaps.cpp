/*
 * Turns a button state's name into its number by its position in an ordered list.
 */
#include "app/ButtonStatePixmaps.h"

#include <QStringList>

int ButtonStatePixmaps::stateFromName(const QString& name)
{
    // Same order as the State enum, whose values are the indexes: "Pressed" is fourth, giving 3.
    // Matching is case-sensitive.
    static const QStringList names = {
        QStringLiteral("Normal"),          QStringLiteral("Disable"),
        QStringLiteral("Hovered"),         QStringLiteral("Pressed"),
        QStringLiteral("Checked"),         QStringLiteral("CheckedPressed"),
        QStringLiteral("CheckedHovered"),  QStringLiteral("CheckedDisabled"),
        QStringLiteral("Unchecked"),       QStringLiteral("UncheckedDisabled"),
        QStringLiteral("UncheckedPressed"), QStringLiteral("UncheckedHovered"),
    };
    const int index = names.indexOf(name);
    return index >= 0 ? index : Unchecked;
}
