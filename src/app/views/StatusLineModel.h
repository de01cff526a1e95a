#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "app/views/TextPiece.h"
#include "core/records/SessionActivity.h"
#include "core/records/SessionPhase.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace corvelle
{

/// Compact token count: up to 999 as is, above 999,999 as millions with one decimal and "M",
/// otherwise whole thousands and "k".
QString kFmt(std::int64_t n);

/// What the status line under a single session card shows.
struct StatusLineModel
{
    /// The framed output under the status: console lines or the detail.
    struct Output
    {
        QString text;
        bool prompt = false;
        int lines = 0;

        bool operator==(const Output&) const = default;
    };

    TextPieces status;
    /// "<files> file(s) +<insertions> −<deletions>" for a finished turn with diff counts.
    TextPieces diff;
    /// "<n> subagent(s)" when any run.
    std::optional<QString> subagents;
    /// "↓<in> ↑<out>" when `full` and any tokens were counted.
    std::optional<QString> tokens;
    /// The to-do list is shown.
    bool todos = false;
    std::optional<Output> output;

    static StatusLineModel
    make(const SessionActivity& session, bool full, SessionPhase phase, const CVInterfaceStyle& style);

    /// "↓<kFmt(in)> ↑<kFmt(out)>"; none when the sum is below 1. The sum saturates instead of
    /// overflowing.
    static std::optional<QString> tokenText(std::int64_t in, std::int64_t out);
};

} // namespace corvelle
