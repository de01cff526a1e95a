#pragma once

#include "core/records/SessionActivity.h"
#include "support/RecordingTerminal.h"

#include <filesystem>
#include <string>
#include <vector>

namespace corvelle::testing
{

/// A local session in `folder`, run by Claude Code in kitty.
inline SessionActivity localSession(const std::string& id, const std::filesystem::path& folder)
{
    SessionActivity session;
    session.sessionId = id;
    session.source = "claude";
    session.folder = "project";
    session.task = "Fix the tests";
    session.cwd = folder.string();
    session.event = "PreToolUse";
    session.tool = "Bash";
    session.terminal = "kitty";
    session.tty = "pts/3";
    return session;
}

/// What the hostile-title tests put where a title goes.
inline const std::string kHostileTitle = "<img src=/etc/passwd> <b>x</b>";

} // namespace corvelle::testing
