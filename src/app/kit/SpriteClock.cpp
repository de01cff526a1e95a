/*
 * Reads the system clock as seconds since the Unix epoch and shifts that into sprite time.
 */
#include "app/kit/SpriteClock.h"

#include <chrono>

namespace corvelle::SpriteClock
{

double now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromUnix(std::chrono::duration<double>(since).count());
}

} // namespace corvelle::SpriteClock
