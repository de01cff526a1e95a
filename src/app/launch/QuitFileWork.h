#pragma once

#include <chrono>

namespace corvelle
{

class FileThreads;

/// Ends the file work as the application quits, after its event loop and before its objects go:
/// no file task starts from then on, and the ones under way get up to `bound` to end. When one is
/// still running after that (a read stuck on a hung disk), the settings are written and the
/// process ends here with `status`: the task would otherwise run on into the objects and the
/// library state being destroyed. Everything else was written when the quit began.
void endFileWork(FileThreads& threads, std::chrono::milliseconds bound, int status);

} // namespace corvelle
