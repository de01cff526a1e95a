/*
 * Runs short helper commands in order on a worker thread, and builds shell lines that resume an
 * agent session or show a git diff. Both run overloads check their arguments, then hand the list
 * to runSequence on a new thread. That function blocks SIGPIPE on its thread, builds one child
 * environment and runs each command through ProcessRunner until one fails. The blocking overload
 * joins the thread; the other detaches it and reports through the completion. The line builders
 * single-quote each word the caller supplies and refuse input that quoting cannot cover.
 */
#include "core/terminal/TerminalCommand.h"

#include "core/agents/Agents.h"
#include "core/base/Text.h"
#include "core/terminal/ProcessRunner.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <signal.h>
#include <system_error>
#include <thread>

namespace corvelle
{
namespace
{

std::vector<std::string> childEnvironment()
{
    std::vector<std::string> result;
    // Starts from the runner's environment with PATH moved to the end and extended; a missing PATH
    // starts from "/usr/bin:/bin". For PATH=/usr/bin the child gets
    // PATH=/usr/bin:/opt/homebrew/bin:/usr/local/bin, so the inherited folders are still searched
    // first.
    std::string path = "/usr/bin:/bin";
    for (std::string& variable : ProcessRunner::childEnvironment()) {
        if (variable.starts_with("PATH="))
            path = variable.substr(5);
        else
            result.push_back(std::move(variable));
    }
    // Terminal tools live in the package managers' folders, which a GUI-started process lacks.
    result.push_back("PATH=" + path + ":/opt/homebrew/bin:/usr/local/bin");
    return result;
}

bool runOne(const TerminalCommand::Command& command,
            double timeoutSeconds,
            const std::optional<std::string>& input,
            const std::vector<std::string>& environment)
{
    ProcessRunner::Options options;
    options.environment = environment;
    options.input = input;
    options.timeoutSeconds = timeoutSeconds;
    // Output and errors are not captured, so they go to /dev/null. Success means the command
    // started, finished in time and exited with status 0.
    return ProcessRunner::run(command, options).succeeded();
}

bool argumentsAcceptable(const std::vector<TerminalCommand::Command>& commands,
                         double timeoutSeconds,
                         const std::optional<std::string>& input)
{
    // Refuses NaN, infinite, zero and negative limits. Input is allowed only with exactly one
    // command.
    if (!std::isfinite(timeoutSeconds) || timeoutSeconds <= 0)
        return false;
    return !input || commands.size() == 1;
}

bool runSequence(const std::vector<TerminalCommand::Command>& commands,
                 double timeoutSeconds,
                 const std::optional<std::string>& input)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // Blocked first, on this worker thread only, because feeding input to a child that has exited
    // may raise SIGPIPE.
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);

    if (commands.empty())
        return false;
    // Built once and shared by every command of the sequence.
    auto environment = childEnvironment();
    for (const auto& command : commands) {
        if (!runOne(command, timeoutSeconds, input, environment))
            return false;
    }
    return true;
}

// One shell word: single quotes, each inner quote written '\''.
std::string shellQuoted(std::string_view text)
{
    // For it's the result is 'it'\''s': the quote is closed, an escaped quote follows, and the
    // quote reopens.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace

bool TerminalCommand::run(const std::vector<Command>& commands,
                          double timeoutSeconds,
                          const std::optional<std::string>& input)
{
    if (!argumentsAcceptable(commands, timeoutSeconds, input))
        return false;
    bool result = false;
    try {
        // A thread of its own keeps the caller's signal mask untouched.
        std::thread worker([&] { result = runSequence(commands, timeoutSeconds, input); });
        worker.join();
    } catch (const std::system_error&) {
        // No worker thread could be created.
        return false;
    }
    return result;
}

void TerminalCommand::run(std::vector<Command> commands,
                          double timeoutSeconds,
                          std::optional<std::string> input,
                          Completion done)
{
    if (!done)
        return;
    // Checked before the lambda takes the vectors by move. A refused call still starts the thread,
    // which calls done with false. When no thread can be created, done gets false on the calling
    // thread instead.
    const bool acceptable = argumentsAcceptable(commands, timeoutSeconds, input);
    try {
        std::thread([commands = std::move(commands), timeoutSeconds, input = std::move(input), done, acceptable] {
            done(acceptable && runSequence(commands, timeoutSeconds, input));
        }).detach();
    } catch (const std::system_error&) {
        done(false);
    }
}

std::optional<std::string> TerminalCommand::resume(std::string_view source, std::string_view id, std::string_view cwd)
{
    // The agent's resume command is inserted unquoted, as it stands in the table; only cwd and id
    // come from the caller. An id starting with '-' is refused so it cannot be read as an option,
    // and cwd must be absolute.
    const AgentSpec* agent = Agents::find(source);
    if (!agent || agent->resumeCommand.empty())
        return std::nullopt;

    // The line is run by a shell in a new terminal tab: quoting covers everything but control
    // characters, which could still end the line or confuse the terminal.
    if (id.empty() || id.front() == '-' || !cwd.starts_with('/') || hasControlCharacter(id) || hasControlCharacter(cwd))
        return std::nullopt;

    return "cd " + shellQuoted(cwd) + " && " + agent->resumeCommand + " " + shellQuoted(id);
}

std::optional<std::string> TerminalCommand::diff(std::string_view cwd)
{
    if (!cwd.starts_with('/') || hasControlCharacter(cwd))
        return std::nullopt;
    return "cd " + shellQuoted(cwd) + " && git diff HEAD";
}

bool TerminalCommand::validTTY(std::string_view name)
{
    if (name.starts_with("/dev/"))
        name.remove_prefix(5);
    // After an optional /dev/ prefix the name must be "tty" plus at least one more character, all
    // ASCII letters or digits. "/dev/ttys003" passes; "tty" and "tty/1" do not.
    if (name.size() <= 3 || !name.starts_with("tty"))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

} // namespace corvelle
