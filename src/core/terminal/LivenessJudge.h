#pragma once

#include "core/records/SessionActivity.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle::LivenessJudge
{

/// A session judged by the processes on its terminal.
struct TerminalSession
{
    std::string id;
    std::string source;

    bool operator==(const TerminalSession&) const = default;
};

/// What one check has to judge, taken from the session map on the GUI thread.
struct Plan
{
    /// Terminal name → its sessions, newest first.
    std::map<std::string, std::vector<TerminalSession>> terminals;
    /// Working folder → ids of the Codex sessions there without a terminal, newest first.
    std::map<std::string, std::vector<std::string>> codexFolders;
    /// Codex sessions with nothing to find them by; they are judged dead.
    std::set<std::string> blindCodexIDs;

    bool empty() const;
};

/// What the check saw of the running processes.
struct Observation
{
    /// Terminal name → the command lines of the processes attached to it.
    std::map<std::string, std::vector<std::string>> commandsByTerminal;
    /// Working folder → the number of terminal-bound Codex processes working there.
    std::map<std::string, int> codexProcessesByFolder;
};

struct Verdict
{
    std::set<std::string> live;
    std::set<std::string> dead;

    bool operator==(const Verdict&) const = default;
};

/// Groups the sessions to judge. Sessions the Codex log reader follows, sessions on another host and
/// sessions whose terminal name is not a local terminal device are left out.
Plan plan(const std::map<std::string, SessionActivity>& sessions, const std::set<std::string>& observedCodexIDs);

/// Whether a stored terminal name can stand for a local terminal ("pts/3", "tty2", "ttyS0").
bool isTerminalName(std::string_view name);

/// Whether one of a terminal's command lines shows an agent that keeps a session of
/// `source` alive: an agent program the agent table says keeps any session (Claude Code, Codex)
/// anywhere in a line, or the session's own agent program from its row.
bool terminalHasAgent(const std::string& source, const std::vector<std::string>& commandLines);

/// Judges every planned session against what was observed.
Verdict judge(const Plan& plan, const Observation& observation);

} // namespace corvelle::LivenessJudge
