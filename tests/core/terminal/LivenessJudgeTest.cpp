/*
 * Tests the liveness judgement for recorded agent sessions in three stages. plan sorts sessions
 * into terminals to inspect, codex working folders whose processes are counted, and codex sessions
 * that cannot be checked at all. LivenessProbe::observe reads a process table for only what the
 * plan names. judge turns plan and observation into live and dead session IDs. A fake ProcessTable
 * serves fixed entries so the probe runs without real processes, and it counts full listings. The
 * terminal-name and agent-command checks have case tables of their own.
 */
#include "core/terminal/LivenessJudge.h"

#include "core/terminal/LivenessProbe.h"
#include "core/terminal/ProcessTable.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvelle;
using namespace corvelle::LivenessJudge;

namespace
{

// cwd and host default to empty, so most sessions below give only a source, a time and a tty.
SessionActivity session(const std::string& id,
                        const std::string& source,
                        double updatedAt,
                        std::optional<std::string> tty,
                        std::optional<std::string> cwd = std::nullopt,
                        std::optional<std::string> host = std::nullopt)
{
    SessionActivity s;
    s.sessionId = id;
    s.source = source;
    s.updatedAt = updatedAt;
    s.tty = std::move(tty);
    s.cwd = std::move(cwd);
    s.host = std::move(host);
    return s;
}

// Each lookup scans entries in order for the pid and returns nullopt for an unknown one. A known
// process whose commandLine or folder is nullopt yields nullopt for that field too. listings is
// mutable because processes() is const, and it records how often the whole table was listed.
class FakeProcessTable final : public ProcessTable
{
public:
    struct Entry
    {
        Process process;
        std::optional<std::string> commandLine;
        std::optional<std::string> folder;
    };
    std::vector<Entry> entries;
    mutable int listings = 0;

    std::optional<Process> process(std::int32_t pid) const override
    {
        for (const auto& e : entries)
            if (e.process.pid == pid)
                return e.process;
        return std::nullopt;
    }
    std::vector<Process> processes() const override
    {
        ++listings;
        std::vector<Process> all;
        for (const auto& e : entries)
            all.push_back(e.process);
        return all;
    }
    std::optional<std::string> commandLine(std::int32_t pid) const override
    {
        for (const auto& e : entries)
            if (e.process.pid == pid)
                return e.commandLine;
        return std::nullopt;
    }
    std::optional<std::string> workingFolder(std::int32_t pid) const override
    {
        for (const auto& e : entries)
            if (e.process.pid == pid)
                return e.folder;
        return std::nullopt;
    }
};

} // namespace

TEST(LivenessJudge, PlanGroupsOnlySessionsItCanJudge)
{
    std::map<std::string, SessionActivity> sessions;
    for (auto s : {
             session("claude-old", "claude", 10, "pts/1"),
             session("claude-new", "claude", 20, "pts/1"),
             session("gemini", "gemini", 5, "pts/2"),
             session("codex-a", "codex", 5, std::nullopt, "/w"),
             session("codex-b", "codex", 7, std::nullopt, "/w"),
             session("codex-blind", "codex", 1, std::nullopt),
             session("codex-remote", "codex", 1, std::nullopt, std::nullopt, "build-box"),
             session("claude-remote", "claude", 30, "pts/1", "/w", "build-box"),
             session("odd-tty", "claude", 40, "pts/1; rm -rf ~"),
             session("dev-prefixed", "claude", 40, "/dev/pts/1"),
             session("followed", "codex", 50, "pts/1", "/w"),
             session("gemini-no-tty", "gemini", 5, std::nullopt, "/w"),
         })
        sessions.emplace(s.sessionId, s);

    // Expected: pts/1 holds claude-new (20) before claude-old (10), newest first. claude-remote
    // (has a host), odd-tty and dev-prefixed (not bare terminal names) and followed (named in the
    // second argument) are left out. Codex sessions without a tty group by cwd, newest first
    // (codex-b at 7 before codex-a at 5). codex-blind has neither tty nor cwd and becomes blind.
    // codex-remote has a host and is left out. gemini-no-tty has a cwd but is not codex, so it
    // lands nowhere.
    const Plan p = plan(sessions, {"followed"});
    const std::map<std::string, std::vector<TerminalSession>> terminals = {
        {"pts/1", {{"claude-new", "claude"}, {"claude-old", "claude"}}},
        {"pts/2", {{"gemini", "gemini"}}},
    };
    EXPECT_EQ(p.terminals, terminals);
    const std::map<std::string, std::vector<std::string>> folders = {{"/w", {"codex-b", "codex-a"}}};
    EXPECT_EQ(p.codexFolders, folders);
    EXPECT_EQ(p.blindCodexIDs, std::set<std::string>{"codex-blind"});

    // A lone gemini session without a tty gives nothing to plan, so the plan reports empty.
    EXPECT_TRUE(plan({{"g", session("g", "gemini", 1, std::nullopt)}}, {}).empty());
}

TEST(LivenessJudge, TerminalNames)
{
    struct Case
    {
        const char* name;
        bool expected;
    };
    // Accepted: "pts/" followed by digits, and tty names such as tty1, ttyS0 and ttys003. Refused:
    // a missing number, letters after the digits, path steps, a "/dev/" prefix, a trailing blank,
    // a leading dash, "console", and the empty string.
    const std::vector<Case> cases = {
        {"pts/0", true},
        {"pts/123", true},
        {"tty1", true},
        {"ttyS0", true},
        {"ttys003", true},
        {"pts/", false},
        {"pts/1x", false},
        {"pts/../x", false},
        {"/dev/pts/1", false},
        {"console", false},
        {"", false},
        {"??", false},
        {"tty1 ", false},
        {"-t", false},
        {"tty/1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTerminalName(c.name), c.expected);
    }
}

TEST(LivenessJudge, TerminalHasAgent)
{
    struct Case
    {
        const char* name;
        std::string source;
        std::vector<std::string> commands;
        bool expected;
    };
    // The cases count an agent only when it is the program itself, or the script that node or
    // python runs, after any interpreter options. A file argument to another program does not
    // count ("vim gemini.txt"), and neither does the name inside a longer word ("android-studio").
    // A claude process keeps a terminal of any source. An agent with no program table entry
    // ("aider") never matches, even by its own name.
    const std::vector<Case> cases = {
        {"claude running", "claude", {"-zsh", "node /usr/local/bin/claude --resume"}, true},
        {"shell only", "claude", {"-bash"}, false},
        {"nothing on the terminal", "claude", {}, false},
        {"codex in capitals", "codex", {"/opt/Codex/bin/CODEX"}, true},
        {"claude keeps another agent's session", "gemini", {"claude"}, true},
        {"gemini under node", "gemini", {"bash", "node /usr/local/bin/gemini"}, true},
        {"gemini after node options", "gemini", {"node --max-old-space-size=8192 /home/u/.npm/bin/gemini"}, true},
        {"qwen", "qwen", {"node /usr/bin/qwen -p hello"}, true},
        {"kimi under python", "kimi", {"/usr/bin/python3 /home/u/.local/bin/kimi"}, true},
        {"droid binary", "droid", {"/home/u/.local/bin/droid"}, true},
        {"opencode launcher", "opencode", {"/usr/lib/node_modules/opencode-ai/bin/opencode.exe"}, true},
        {"cursor agent folder",
         "cursor",
         {"/home/u/.local/share/cursor-agent/versions/1/node /home/u/.local/share/cursor-agent/versions/1/index.js"},
         true},
        {"a file named after the agent", "gemini", {"vim gemini.txt", "less /tmp/gemini"}, false},
        {"another agent's program", "gemini", {"node /usr/bin/qwen"}, false},
        {"name inside a longer word", "droid", {"android-studio", "/opt/droidcam"}, false},
        {"agent without a program table entry", "aider", {"aider"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(terminalHasAgent(c.source, c.commands), c.expected);
    }
}

TEST(LivenessJudge, Judge)
{
    struct Case
    {
        const char* name;
        Plan plan;
        Observation observation;
        Verdict expected;
    };
    // On a terminal whose commands include the agent, only the first listed session lives. A
    // terminal with only a shell, or absent from the observation, marks all its sessions dead. For
    // codex, n processes counted in exactly that folder keep the n newest sessions. "/w/sub" adds
    // nothing to "/w", so with 2 in "/w" c3 and c2 live and c1 dies. "/v" has no count, so v1 dies
    // too.
    const std::vector<Case> cases = {
        {"newest session of an agent terminal lives",
         {{{"pts/1", {{"new", "claude"}, {"old", "claude"}}}}, {}, {}},
         {{{"pts/1", {"-zsh", "claude"}}}, {}},
         {{"new"}, {"old"}}},
        {"terminal that now runs only a shell",
         {{{"pts/1", {{"s", "claude"}}}}, {}, {}},
         {{{"pts/1", {"-zsh"}}}, {}},
         {{}, {"s"}}},
        {"terminal with no processes left", {{{"pts/9", {{"s", "gemini"}}}}, {}, {}}, {}, {{}, {"s"}}},
        {"one codex process keeps the newest of three",
         {{}, {{"/w", {"c3", "c2", "c1"}}}, {}},
         {{}, {{"/w", 1}}},
         {{"c3"}, {"c2", "c1"}}},
        {"two processes keep two",
         {{}, {{"/w", {"c3", "c2", "c1"}}, {"/v", {"v1"}}}, {}},
         {{}, {{"/w", 2}, {"/w/sub", 1}}},
         {{"c3", "c2"}, {"c1", "v1"}}},
        {"blind codex sessions are dead", {{}, {}, {"b"}}, {}, {{}, {"b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdict verdict = judge(c.plan, c.observation);
        EXPECT_EQ(verdict.live, c.expected.live);
        EXPECT_EQ(verdict.dead, c.expected.dead);
    }
}

TEST(LivenessProbe, ReadsCommandLinesOfPlannedTerminalsAndFoldersOfTerminalCodex)
{
    FakeProcessTable table;
    using P = ProcessTable::Process;
    // pts/1 is the only planned terminal, so commands are gathered from 10, 11 and 12 in table
    // order. 12 has no command line, and its executable path is listed instead. 13 sits on
    // unplanned pts/2 and is skipped. For codex folders only 20 and 24 count: 21 has no tty, 22
    // runs node, 23 has no folder. "/elsewhere" is counted even though the plan names only "/w".
    table.entries = {
        {P{10, 1, std::string("pts/1"), "/usr/bin/zsh"}, "-zsh", "/home/u"},
        {P{11, 10, std::string("pts/1"), "/usr/bin/node"}, "node /usr/local/bin/claude", "/w"},
        {P{12, 10, std::string("pts/1"), "/usr/bin/vanished"}, std::nullopt, std::nullopt},
        {P{13, 1, std::string("pts/2"), "/usr/bin/node"}, "claude", "/w"},
        {P{20, 1, std::string("pts/3"), "/opt/codex/bin/codex"}, "codex", "/w"},
        {P{21, 1, std::nullopt, "/opt/codex/bin/codex"}, "codex app-server", "/w"},
        {P{22, 1, std::string("pts/4"), "/usr/bin/node"}, "node /opt/codex/bin/codex.js", "/w"},
        {P{23, 1, std::string("pts/5"), "/opt/codex/bin/codex"}, "codex", std::nullopt},
        {P{24, 1, std::string("pts/6"), "/opt/codex/bin/codex"}, "codex", "/elsewhere"},
    };
    Plan plan;
    plan.terminals["pts/1"] = {{"s", "claude"}};
    plan.codexFolders["/w"] = {"c"};

    const Observation seen = LivenessProbe::observe(plan, table);
    const std::map<std::string, std::vector<std::string>> commands = {
        {"pts/1", {"-zsh", "node /usr/local/bin/claude", "/usr/bin/vanished"}}};
    EXPECT_EQ(seen.commandsByTerminal, commands);
    const std::map<std::string, int> folders = {{"/w", 1}, {"/elsewhere", 1}};
    EXPECT_EQ(seen.codexProcessesByFolder, folders);

    // listings is reset so this count covers only the blind-only plan. Blind sessions need no
    // lookup, so the table must not be listed at all.
    table.listings = 0;
    Plan blindOnly;
    blindOnly.blindCodexIDs = {"b"};
    LivenessProbe::observe(blindOnly, table);
    EXPECT_EQ(table.listings, 0) << "nothing to look up, nothing read";
}
