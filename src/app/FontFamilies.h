// Font family names as a user reads them. Qt tells apart a family installed by several foundries
// with a suffix ("C059 [UKWN]"); lists show such a family once, by its name alone, which selects
// the family as well.
#pragma once

#include <QString>
#include <QStringList>

// The family without a foundry suffix.
QString readableFontFamily(const QString& family);
// The installed families for users (no private ones), each once and without a foundry suffix,
// in the font database's order.
QStringList readableFontFamilies();
// The families given, made readable, each once, in their order.
QStringList readableFontFamilies(const QStringList& families);
