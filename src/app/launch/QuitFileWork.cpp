/*
 * Ends file work at quit: when a task outlives the bound, the process exits here instead of
 * tearing down.
 */
#include "app/launch/QuitFileWork.h"

#include "app/prefs/Defaults.h"
#include "app/services/FileThreads.h"

#include <cstdio>
#include <unistd.h>

namespace corvelle
{

void endFileWork(FileThreads& threads, std::chrono::milliseconds bound, int status)
{
    if (threads.stop(bound))
        return;
    // _exit runs no destructors and flushes no stdio buffers, so the settings and every open
    // stream are written first.
    Defaults::shared().sync();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace corvelle
