#include "core/records/UnsavedRecords.h"

#include <system_error>
#include <utility>
#include <vector>

namespace corvelle
{
namespace
{

// The reason without the paths a writer puts around it: the line has room for a few words.
std::string shortReason(const Error& error)
{
    if (error.code > 0)
        return std::system_category().message(error.code);
    return error.message.empty() ? std::string("the write failed") : error.message;
}

} // namespace

UnsavedRecords::UnsavedRecords(Changed changed)
    : m_changed(std::move(changed))
{
}

void UnsavedRecords::tried(const std::string& file, const Result<void>& outcome)
{
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        ++m_tries;
        if (outcome) {
            changed = m_failing.erase(file) > 0;
        } else {
            const std::string reason = shortReason(outcome.error());
            auto [at, added] = m_failing.try_emplace(file, Failing{reason, m_tries});
            changed = added || at->second.reason != reason;
            at->second.reason = reason;
        }
    }
    if (changed && m_changed)
        m_changed();
}

bool UnsavedRecords::any() const
{
    std::lock_guard lock(m_lock);
    return !m_failing.empty();
}

std::optional<std::string> UnsavedRecords::reason() const
{
    std::lock_guard lock(m_lock);
    const Failing* oldest = nullptr;
    for (const auto& [file, failing] : m_failing) {
        if (!oldest || failing.since < oldest->since)
            oldest = &failing;
    }
    return oldest ? std::optional<std::string>(oldest->reason) : std::nullopt;
}

std::vector<std::string> UnsavedRecords::files() const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> names;
    for (const auto& [file, failing] : m_failing)
        names.push_back(file);
    return names;
}

std::string UnsavedRecords::line(const std::string& reason)
{
    return "Not saved: " + reason + " \u2014 kept in memory, retrying";
}

} // namespace corvelle
