/*
 * Raises the soft descriptor limit to the hard limit. When setrlimit fails, the old soft limit is
 * returned; the result is absent only when getrlimit fails.
 */
#include "core/base/OpenFileLimit.h"

#include <sys/resource.h>

namespace corvelle
{

std::optional<std::uint64_t> raiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

} // namespace corvelle
