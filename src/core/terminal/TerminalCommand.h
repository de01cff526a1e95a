#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Runs the short helper commands that steer terminals (and the Codex reply script), and builds
/// the shell line that resumes a past agent session. Stateless.
class TerminalCommand
{
public:
    /// One argument list; the first element is the absolute path of the executable (never looked up on PATH).
    using Command = std::vector<std::string>;
    /// Called once with the overall result, on a background thread of its own.
    using Completion = std::function<void(bool succeeded)>;

    /// Runs the commands one after the other and answers true when every one exited with status 0
    /// within `timeoutSeconds` (a limit per command). The first failure stops the sequence.
    /// `input`, when given, is written to the standard input of the single command (with more or
    /// fewer commands nothing runs). Output is discarded. A command over its limit gets SIGTERM and,
    /// 50 ms later, SIGKILL. Blocks the calling thread; the work happens on a thread of its own.
    static bool run(const std::vector<Command>& commands,
                    double timeoutSeconds,
                    const std::optional<std::string>& input = std::nullopt);

    /// The same run without blocking: `done` receives the result on a background thread, exactly once,
    /// also when the arguments are refused.
    static void
    run(std::vector<Command> commands, double timeoutSeconds, std::optional<std::string> input, Completion done);

    /// The shell line that resumes session `id` of agent `source` in folder `cwd`, with the resume
    /// command of the agent's row in the agent table (Claude Code's and Codex's have one),
    /// e.g. cd '/Users/me/app' && claude --resume 'abc'. None for an agent without one or for anything
    /// it cannot quote safely.
    static std::optional<std::string> resume(std::string_view source, std::string_view id, std::string_view cwd);

    /// The shell line that shows the uncommitted changes of folder `cwd`:
    /// cd '/Users/me/app' && git diff HEAD. None for a relative folder or one with a control character.
    static std::optional<std::string> diff(std::string_view cwd);

    /// Whether a terminal device name (with or without "/dev/") is a plain "tty…" name that may be
    /// put into a script.
    static bool validTTY(std::string_view name);
};

} // namespace corvelle
