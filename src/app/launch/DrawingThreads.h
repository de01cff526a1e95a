#pragma once

#include <chrono>

namespace corvelle
{

/// Qt 6.4's raster engine splits a large fill (a stroke, a rounded panel) into parts, hands them to
/// `QThreadPool::globalInstance()` and waits on a semaphore until every part is done. The pool
/// starts its threads on demand and does not notice when a start fails: under a process limit
/// (`RLIMIT_NPROC`, reached while many hooks wait) the part is given to a thread that never runs
/// and the GUI thread waits for ever.
///
/// Starts every thread of that pool now and keeps each for the whole run, so no drawing ever needs
/// a new thread. False when the threads did not all start within `bound`: the application cannot
/// draw safely and should say so and stop before it takes any request.
bool startDrawingThreads(std::chrono::milliseconds bound);

} // namespace corvelle
