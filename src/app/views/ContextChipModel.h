#pragma once

#include <QString>

#include <cstdint>

namespace corvelle
{

/// What the context chip shows for a number of tokens in the agent's context window.
struct ContextChipModel
{
    /// Percent full of the 200,000-token window (1,000,000 above that), truncated, at most 100.
    int percent = 0;
    /// Below 70 % the chip draws nothing.
    bool shown = false;
    /// 85 % and above: amber instead of dimmed text.
    bool nearlyFull = false;
    QString text;
    QString help;

    static ContextChipModel of(std::int64_t tokens);
};

} // namespace corvelle
