#pragma once

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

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

/// Milliseconds of one call on the small input and one on the large.
struct GrowthTimes
{
    double small = 0;
    double large = 0;
};

/// Times work on a small input against the same work on a large one, for tests of how work
/// grows. A run under a millisecond is mostly the scheduler's noise and one other process's
/// burst of cache or memory traffic can slow a run several times over, so each input's work is
/// repeated until the small one takes a few milliseconds, the two take turns over several rounds
/// (a burst slows a round of each, not every run of one), and each keeps its fastest round.
template <typename Small, typename Large> GrowthTimes growthTimes(Small&& small, Large&& large)
{
    constexpr double kShortestRun = 2.0;
    constexpr int kMostRepeats = 1000;
    constexpr int kRounds = 5;
    const auto timed = [](auto& work, int repeats) {
        const double start = threadMilliseconds();
        for (int i = 0; i < repeats; ++i)
            work();
        return (threadMilliseconds() - start) / repeats;
    };
    timed(small, 1); // Warms caches and lazily built tables.
    const double once = timed(small, 1);
    const int repeats = std::clamp(static_cast<int>(std::ceil(kShortestRun / std::max(once, 0.001))), 1, kMostRepeats);
    GrowthTimes least{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (int round = 0; round < kRounds; ++round) {
        least.small = std::min(least.small, timed(small, repeats));
        least.large = std::min(least.large, timed(large, repeats));
    }
    return least;
}

} // namespace corvelle::testing
