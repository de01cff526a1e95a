#pragma once

#include "core/terminal/ProcessTable.h"

#include <cstdint>
#include <vector>

namespace corvelle
{

/// The chain of a process and its ancestors, with their terminals and executables.
class ProcessAncestry
{
public:
    using Entry = ProcessTable::Process;

    /// `pid` and up to `limit - 1` of its ancestors, nearest first. Stops at a process that cannot be
    /// read and never reads the first process (pid 1) or pid 0. Empty for a limit below 1 or a pid below 2.
    static std::vector<Entry> walk(std::int32_t pid, int limit, const ProcessTable& table = ProcessTable::system());
};

} // namespace corvelle
