/*
 * Walks parent links through a ProcessTable, collecting each readable process from the given pid
 * upward, nearest first.
 */
#include "core/terminal/ProcessAncestry.h"

namespace corvelle
{

std::vector<ProcessAncestry::Entry> ProcessAncestry::walk(std::int32_t pid, int limit, const ProcessTable& table)
{
    std::vector<Entry> entries;
    if (limit <= 0)
        return entries;
    // Example: with limit 3, starting from pid 500 whose parent is 400 and grandparent is 1, the
    // walk returns 500 and 400 and stops at pid 1.
    while (pid > 1) {
        auto entry = table.process(pid);
        if (!entry)
            break;
        pid = entry->ppid;
        entries.push_back(std::move(*entry));
        if (static_cast<int>(entries.size()) >= limit)
            break;
    }
    return entries;
}

} // namespace corvelle
