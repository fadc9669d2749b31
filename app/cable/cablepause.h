#pragma once

// Pauses of the cable protocols, kept to the protocol's time: they end when their
// time is over, not at the next convenient tick of a timer.

#include <cerrno>
#include <ctime>

namespace CablePause {

inline timespec now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

inline timespec after(const timespec &from, int ms)
{
    timespec until = from;
    until.tv_sec += ms / 1000;
    until.tv_nsec += long(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return until;
}

// Sleeps until the monotonic clock reaches `until`; returns at once if it has.
inline void sleepUntil(const timespec &until)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace CablePause
