#pragma once

#include <QString>

// "page / count" as the page fields show it over their line edit.
inline QString pageOverCountText(const QString& page, const QString& count)
{
    return QStringLiteral("<span style=\"font-size: 13px; color: #333333;\"> %1 </span>"
                          "<span style=\"font-size: 12px; color: #999999;\"> / %2 </span>")
        .arg(page, count);
}
