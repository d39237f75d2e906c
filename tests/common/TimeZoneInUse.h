// The process runs in another time zone while this lives (TZ, e.g. "Asia/Shanghai"); the zone
// before comes back after.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class TimeZoneInUse {
public:
    explicit TimeZoneInUse(const QByteArray& zone)
        : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneInUse()
    {
        if (m_hadZone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneInUse(const TimeZoneInUse&) = delete;
    TimeZoneInUse& operator=(const TimeZoneInUse&) = delete;

private:
    bool m_hadZone;
    QByteArray m_previous;
};
