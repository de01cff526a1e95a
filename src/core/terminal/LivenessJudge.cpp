/*
 * Decides which recorded agent sessions still have a running agent behind them. `plan` sorts the
 * session map into terminal groups and Codex folder groups, each ordered newest first, and sets
 * aside Codex sessions that have neither a terminal nor a folder. `judge` then compares that plan
 * with an Observation of running processes. A terminal's newest session is live when one of the
 * terminal's command lines shows a matching agent program. In a folder, the newest N Codex
 * sessions are live, where N is the number of Codex processes seen there.
 */
#include "core/terminal/LivenessJudge.h"

#include "core/agents/Agents.h"
#include "core/base/Text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvelle::LivenessJudge
{
namespace
{

// Suffixes a launcher may carry after the program name ("opencode.exe" on Linux too).
constexpr std::array<std::string_view, 5> kLauncherSuffixes{".exe", ".js", ".mjs", ".cjs", ".py"};

// Splits on spaces and tabs only, dropping empty words; quotes are not honoured. Example: "node
// /x/gemini -y" gives "node", "/x/gemini" and "-y".
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        const auto end = line.find_first_of(" \t", start);
        result.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return result;
}

// True when the component is the program name exactly, or the name followed by one listed suffix:
// with program "gemini", "gemini" and "gemini.js" match, but "gemini-cli" does not.
bool componentNames(std::string_view component, std::string_view program)
{
    if (!component.starts_with(program))
        return false;
    const auto rest = component.substr(program.size());
    return rest.empty()
           || std::find(kLauncherSuffixes.begin(), kLauncherSuffixes.end(), rest) != kLauncherSuffixes.end();
}

// Tests every slash-separated component, not only the last, so "/opt/kimi/bin/run" names "kimi".
// An empty component between two slashes never matches a non-empty program.
bool pathNames(std::string_view path, std::string_view program)
{
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        if (componentNames(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start),
                           program))
            return true;
        if (slash == std::string_view::npos)
            return false;
        start = slash + 1;
    }
}

// Matches a prefix of the last path component, so "node20", "python3.12" and "bunx" all count as
// interpreters.
bool isInterpreter(std::string_view word)
{
    const auto slash = word.rfind('/');
    const auto name = slash == std::string_view::npos ? word : word.substr(slash + 1);
    return name.starts_with("node") || name.starts_with("bun") || name.starts_with("deno")
           || name.starts_with("python");
}

// The program a command line runs: its first word, or for an interpreter ("node …/gemini",
// "python3 …/kimi") the first word after it that is not an option. Other arguments (files the
// user is reading or editing) never count.
bool runsProgram(std::string_view commandLine, std::string_view program)
{
    const auto parts = words(commandLine);
    if (parts.empty())
        return false;
    if (pathNames(parts[0], program))
        return true;
    if (!isInterpreter(parts[0]))
        return false;
    // Options before the script are skipped, and the first non-option word decides alone. Example:
    // "node --inspect /usr/lib/gemini/cli.js" tests "/usr/lib/gemini/cli.js", which names gemini
    // through its directory component.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (!parts[i].starts_with("-"))
            return pathNames(parts[i], program);
    }
    return false;
}

// Sorts by time, newest first. The sort is stable, so sessions with equal updatedAt keep their
// insertion order, which follows the id order of the input map.
template <typename Item> void newestFirst(std::vector<std::pair<double, Item>>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

} // namespace

bool Plan::empty() const
{
    // Blind Codex ids count here, so a plan holding only those is not empty and `judge` still
    // marks them dead.
    return terminals.empty() && codexFolders.empty() && blindCodexIDs.empty();
}

// A pts name needs 1 to 10 digits after "pts/", so "pts/" alone and "pts/3a" fail. A tty name may
// be up to 32 characters with ASCII letters and digits after "tty"; "tty" alone passes because the
// check runs over an empty range.
bool isTerminalName(std::string_view name)
{
    if (name.starts_with("pts/")) {
        const auto number = name.substr(4);
        return !number.empty() && number.size() <= 10
               && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    if (name.starts_with("tty") && name.size() <= 32) {
        return std::all_of(name.begin() + 3, name.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    }
    return false;
}

Plan plan(const std::map<std::string, SessionActivity>& sessions, const std::set<std::string>& observedCodexIDs)
{
    std::map<std::string, std::vector<std::pair<double, TerminalSession>>> terminals;
    std::map<std::string, std::vector<std::pair<double, std::string>>> folders;
    Plan result;
    // The checks run in order: observed Codex ids, then another host, then the terminal. A session
    // with a tty never falls through to folder grouping, so when its terminal name is rejected it
    // is left out of the plan entirely.
    for (const auto& [id, session] : sessions) {
        if (observedCodexIDs.count(id))
            continue;
        // A terminal name sent from another machine says nothing about this machine's terminals.
        if (session.host)
            continue;
        if (session.tty) {
            if (isTerminalName(*session.tty))
                terminals[*session.tty].push_back({session.updatedAt, TerminalSession{id, session.source}});
            continue;
        }
        // Only Codex sessions without a terminal are grouped by folder; sessions from other
        // sources that lack a tty are not planned at all.
        if (session.source != "codex")
            continue;
        if (session.cwd)
            folders[*session.cwd].push_back({session.updatedAt, id});
        else
            result.blindCodexIDs.insert(id);
    }
    // The timestamps are dropped after sorting; the plan keeps only the order.
    for (auto& [tty, group] : terminals) {
        newestFirst(group);
        auto& ordered = result.terminals[tty];
        for (auto& [updatedAt, session] : group)
            ordered.push_back(std::move(session));
    }
    for (auto& [folder, group] : folders) {
        newestFirst(group);
        auto& ordered = result.codexFolders[folder];
        for (auto& [updatedAt, id] : group)
            ordered.push_back(std::move(id));
    }
    return result;
}

bool terminalHasAgent(const std::string& source, const std::vector<std::string>& commandLines)
{
    // `own` is null for a source the agent table does not know; then only agents that keep any
    // session can make the terminal live.
    const AgentSpec* own = Agents::find(source);
    for (const auto& line : commandLines) {
        // Each line is lowered once, and program names are compared against it as stored, so a
        // name with uppercase ASCII letters can never match.
        const std::string lower = lowerAscii(line);
        for (const auto& agent : Agents::all()) {
            // Agents that keep any session match as a plain substring anywhere in the line, even
            // inside an argument, while the session's own agent must be the program the line runs.
            if (agent.programKeepsAnySession && !agent.programName.empty()
                && lower.find(agent.programName) != std::string::npos)
                return true;
        }
        if (own && !own->programName.empty() && runsProgram(lower, own->programName))
            return true;
    }
    return false;
}

Verdict judge(const Plan& plan, const Observation& observation)
{
    Verdict verdict;
    // Blind Codex sessions are dead without needing any observation.
    verdict.dead = plan.blindCodexIDs;
    // A terminal with no observed processes looks up this empty list, so its newest session is
    // judged dead.
    static const std::vector<std::string> kNone;
    for (const auto& [tty, sessions] : plan.terminals) {
        const auto found = observation.commandsByTerminal.find(tty);
        const auto& commands = found == observation.commandsByTerminal.end() ? kNone : found->second;
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            // Only the newest session of a terminal can be the one its agent is running now.
            const bool live = i == 0 && terminalHasAgent(sessions[i].source, commands);
            (live ? verdict.live : verdict.dead).insert(sessions[i].id);
        }
    }
    for (const auto& [folder, ids] : plan.codexFolders) {
        const auto found = observation.codexProcessesByFolder.find(folder);
        // A negative count is treated as zero. Example: with three ids, newest first, and two
        // Codex processes in the folder, the first two ids are live and the third is dead.
        const std::size_t running = found == observation.codexProcessesByFolder.end()
                                        ? 0
                                        : static_cast<std::size_t>(std::max(found->second, 0));
        for (std::size_t i = 0; i < ids.size(); ++i)
            (i < running ? verdict.live : verdict.dead).insert(ids[i]);
    }
    return verdict;
}

} // namespace corvelle::LivenessJudge
