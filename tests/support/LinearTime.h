#pragma once

#include <ctime>

namespace corvelle::testing
{

/// Processor time of this thread in milliseconds, so that a busy machine does not count
/// against the work measured.
inline double threadMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// How long `work` takes in this thread's processor time, in milliseconds: the least of three
/// runs, since on a loaded machine one run can lose time to page faults or another process's
/// cache traffic, which the fastest run mostly escapes.
template <typename F> double threadTime(F&& work)
{
    double least = 0;
    for (int run = 0; run < 3; ++run) {
        const double start = threadMilliseconds();
        work();
        const double spent = threadMilliseconds() - start;
        if (run == 0 || spent < least)
            least = spent;
    }
    return least;
}

/// The factor by which work on an input eight times as large may take longer before the test
/// calls its growth worse than linear: linear work takes about 8 times as long, quadratic 64.
inline constexpr double kLinearGrowthLimit = 24.0;

} // namespace corvelle::testing
