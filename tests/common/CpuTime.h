// Processor time, for checks that some work stops early: unlike the time on the clock, it does
// not grow while a loaded machine runs other programs.
#pragma once

#include <QtGlobal>

#include <ctime>

namespace cputime {

// Milliseconds of processor time the calling thread has used.
inline qint64 threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Milliseconds of processor time every thread of the process has used.
inline qint64 processMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace cputime
