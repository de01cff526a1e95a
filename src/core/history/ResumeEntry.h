#pragma once

#include <string>

namespace corvelle
{

/// The date given to a transcript whose modification date cannot be read: 0001-01-01 UTC, in
/// seconds since 1970, so such files sort after every real one.
inline constexpr double kDistantPast = -62135596800.0;

/// One past Claude Code or Codex session that can be resumed.
struct ResumeEntry
{
    /// The agent's session id, passed to the agent's resume command.
    std::string id;
    /// "claude" or "codex": the agent whose folder the transcript was found in.
    std::string source;
    /// The session's working folder as the agent wrote it (the home folder when none was written).
    std::string cwd;
    /// The session's first user prompt, trimmed, at most 90 characters.
    std::string task;
    /// The transcript's modification date, in seconds since 1970.
    double date = kDistantPast;

    bool operator==(const ResumeEntry&) const = default;
};

} // namespace corvelle
