/*
 * Drops private families, cuts the foundry suffix from the remaining names and merges those that
 * become equal.
 */
#include "app/FontFamilies.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

QString readableFontFamily(const QString& family)
{
    // Anchored at the end, so "A [b] [c]" loses only " [c]".
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\[\\]]*\\]$"));
    QString name = family;
    name.remove(foundry);
    // A name that is only a suffix stays whole, not blank.
    return name.isEmpty() ? family : name;
}

QStringList readableFontFamilies(const QStringList& families)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString& family : families) {
        const QString name = readableFontFamily(family);
        // Compared after the cut: "X [A]" and "X [B]" give one "X".
        if (!seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    return names;
}

QStringList readableFontFamilies()
{
    const QFontDatabase database;
    QStringList families = database.families();
    // Asked before the cut, under the database's own names.
    families.erase(std::remove_if(families.begin(), families.end(),
                                  [&database](const QString& family) { return database.isPrivateFamily(family); }),
                   families.end());
    return readableFontFamilies(families);
}
