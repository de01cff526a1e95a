#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// How much of one provider's rate limits has been spent, window by window.
struct ProviderUsage
{
    struct Window
    {
        /// Short name of the window ("5h", "7d", "now" …).
        std::string label;
        /// Percentage used exactly as the agent reports it (neither scaled nor clamped).
        double usedPercentage = 0;
        /// When the window resets, in seconds since 1970; absent when not reported or unreadable.
        std::optional<double> resetsAt;

        bool operator==(const Window&) const = default;
    };

    /// "Claude" or "Codex".
    std::string provider;
    std::vector<Window> windows;

    /// The window with the highest percentage (the first of equals); absent without windows.
    std::optional<Window> peak() const;

    bool operator==(const ProviderUsage&) const = default;
};

} // namespace corvelle
