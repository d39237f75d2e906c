#pragma once

#include <QUrl>

// The program's own web addresses; nothing else is opened from the help menu and its boxes.
inline constexpr char kSupportPageUrl[] = "https://www.quorvel.cn/support";
inline constexpr char kCertificationPageUrl[] = "https://www.quorvel.cn/base-products";

// The home page: the support page's scheme and host.
inline QUrl homePageUrl()
{
    return QUrl(QString::fromLatin1(kSupportPageUrl)).adjusted(QUrl::RemovePath | QUrl::RemoveQuery
                                                               | QUrl::RemoveFragment);
}
