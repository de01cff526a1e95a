/*
 * Checks that the code reading files in the app, the hook and the core returns quickly when a path
 * holds a named pipe in place of a regular file. Each row's setUp makes pipes where a reader looks
 * and returns them; the call must finish within one second under testing::endsWithin. The pipes
 * build up across the rows, so later rows run with every earlier pipe still in place, and some
 * rows depend on a pipe made above them. Every path sits under a TempHome.
 */
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "core/agents/HookChangePlan.h"
#include "core/base/ConfigJSON.h"
#include "core/base/Dates.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/codex/CodexActivityReader.h"
#include "core/codex/CodexQuestionWatcher.h"
#include "core/policy/PermissionRules.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "core/protocol/CVPaths.h"
#include "core/records/ActivityTimelineStorage.h"
#include "core/records/SessionArchive.h"
#include "core/records/SessionTitles.h"
#include "core/usage/UsageLoader.h"
#include "hook/TerminalContext.h"
#include "hook/Transcript.h"
#include "platform/LoginItem.h"
#include "support/AppTestSupport.h"
#include "support/Deadline.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A named pipe at `path`, its folders made first. Nobody ever writes to it: a reader that opens or
// reads it the blocking way waits for ever.
fs::path pipeAt(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    // A failed mkfifo is reported with its path, but the path is returned either way.
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

fs::path codexDayFolder(const fs::path& sessions)
{
    // Today's local date gives the zero-padded year/month/day folder below the sessions folder, so
    // the files sit where the day's scan looks.
    const std::time_t seconds = static_cast<std::time_t>(nowUnix());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char day[32];
    std::snprintf(day, sizeof day, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return sessions / day;
}

// A Codex log whose session asks one open question.
void writeCodexLog(const fs::path& path, const std::string& sessionId, const std::string& callId)
{
    // The arguments are a JSON string inside the payload, so they are dumped once on their own and
    // again within the record.
    const Json arguments = {{"questions", {{{"title", "Proceed?"}, {"options", {"Yes", "No"}}}}}};
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        << dumpJson({{"type", "session_meta"}, {"payload", {{"id", sessionId}, {"cwd", "/w"}}}}) << "\n"
        << dumpJson({{"type", "response_item"},
                     {"payload",
                      {{"type", "function_call"},
                       {"name", "request_user_input"},
                       {"call_id", callId},
                       {"arguments", dumpJson(arguments)}}}})
        << "\n";
}

} // namespace

// Agents and users can put a named pipe at any path we read. Each row puts one where a part of
// Corvelle or the hook reads, and the read must end within a second: a blocking open there used
// to hold the hook (and the agent with it), stop the question scan and the title reads for good,
// or freeze the launch before the socket served.
TEST(NamedPipe, NoReaderWaitsOnANamedPipe)
{
    testing::TempHome home;
    const fs::path h = home.path();
    fs::create_directories(CVPaths::data());

    struct Case
    {
        const char* name;
        // setUp returns the pipes it made, which join those of the earlier rows.
        std::function<std::vector<fs::path>()> setUp; // gives the pipes it made
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"a whole-file read",
         [&] { return std::vector{pipeAt(h / "plain.json")}; },
         [&] { EXPECT_FALSE(readFile(h / "plain.json")); }},
        {"the content a change plan reviews",
         [&] { return std::vector{pipeAt(h / "review" / "settings.json")}; },
         [&] {
             // The plan reader must fail with EINVAL and not pass the pipe off as a missing file.
             const auto current = HookChangePlan::readCurrent(h / "review" / "settings.json");
             ASSERT_FALSE(current.ok()) << "a pipe must not pass for a missing file";
             EXPECT_EQ(current.error().code, EINVAL);
         }},
        {"every agent's configuration file at launch",
         [&] {
             std::vector<fs::path> pipes;
             // A pipe goes only where no configuration file exists yet, at every agent's path.
             for (const auto& agent : Agents::all())
                 if (!fs::exists(agent.configFileURL()))
                     pipes.push_back(pipeAt(agent.configFileURL()));
             return pipes;
         },
         [&] {
             for (const auto& agent : Agents::all()) {
                 SCOPED_TRACE(agent.id);
                 // The health result is dropped on purpose: only that it returns matters, and the
                 // connection plan must fail.
                 const AgentHookInstaller installer(agent);
                 (void)installer.health();
                 EXPECT_FALSE(installer.connectionPlan(true).ok());
             }
         }},
        {"an always-allow rule written to the agent's settings",
         [] { return std::vector<fs::path>{}; }, // Claude's settings pipe is still there from the row above
         [&] {
             // Claude's settings path is still a pipe, so the rule is not written and the
             // configuration reads as absent.
             EXPECT_FALSE(PermissionRules::addAllowRule("claude", "Bash", std::string("ls -la")));
             EXPECT_FALSE(ConfigJSON::read(Agents::byID("claude")->configFileURL()));
         }},
        {"the safe list and the folder policies",
         [&] {
             return std::vector{pipeAt(SafeList::url()), pipeAt(Policies::url())};
         },
         [&] {
             // Not read, and so no rule of theirs allows anything.
             EXPECT_TRUE(SafeList::patterns().empty());
             EXPECT_TRUE(SafeList::read().problem);
             EXPECT_TRUE(Policies::load().empty());
             EXPECT_TRUE(Policies::read().problem);
         }},
        {"a Codex log in the question scan",
         [&] {
             // A real log and a pipe share the day folder, which shows the scan skips the pipe and
             // still reads the log.
             writeCodexLog(codexDayFolder(h / "codex" / "sessions") / "real.jsonl", "sess-q", "call_q");
             return std::vector{pipeAt(codexDayFolder(h / "codex" / "sessions") / "pipe.jsonl")};
         },
         [&] {
             const auto questions = CodexQuestionWatcher::scan(h / "codex" / "sessions");
             ASSERT_EQ(questions.size(), 1u) << "the real log is still read";
             EXPECT_EQ(questions[0].id, "call_q");
         }},
        {"a Codex log in the activity scan",
         [] { return std::vector<fs::path>{}; }, // the pipe of the row above
         [&] {
             CodexActivityReader reader(h / "codex" / "sessions");
             (void)reader.scan(nowUnix());
         }},
        {"Codex's session index and a Claude transcript for titles",
         [&] {
             // The transcript is named after the home folder, so its id is unique to this run;
             // neither source gives a title.
             return std::vector{pipeAt(h / "codex" / "session_index.jsonl"),
                                pipeAt(h / "claude" / "projects" / "p" / ("pipe-" + h.filename().string() + ".jsonl"))};
         },
         [&] {
             const SessionTitles::Roots roots{h / "codex" / "session_index.jsonl", h / "claude" / "projects"};
             EXPECT_TRUE(
                 SessionTitles::titles({{"sess-q", "codex"}, {"pipe-" + h.filename().string(), "claude"}}, roots)
                     .empty());
         }},
        {"the hook's .git/HEAD",
         [&] { return std::vector{pipeAt(h / "repo" / ".git" / "HEAD")}; },
         [&] { EXPECT_EQ(TerminalContext::gitInfo((h / "repo").string()), TerminalContext::GitState{}); }},
        {"the hook's transcript",
         [&] { return std::vector{pipeAt(h / "transcript.jsonl")}; },
         [&] { EXPECT_FALSE(Transcript::open((h / "transcript.jsonl").string())); }},
        {"the usage loader's files",
         [&] {
             return std::vector{pipeAt(h / "rl-claude.json"), pipeAt(codexDayFolder(h / "usage") / "rollout.jsonl")};
         },
         [&] {
             EXPECT_FALSE(UsageLoader::loadClaude(h / "rl-claude.json"));
             EXPECT_FALSE(UsageLoader::loadCodex(h / "usage"));
         }},
        {"the store's sessions and timeline",
         [&] {
             return std::vector{pipeAt(CVPaths::data() / "sessions.json"),
                                pipeAt(CVPaths::data() / "activity-timeline.json")};
         },
         [&] {
             // A store built over piped sessions and timeline files must start empty without
             // blocking.
             ManualScheduler clock(nowUnix());
             auto options = EventStore::Options::standard();
             options.startTimers = false;
             EventStore store(clock, options);
             EXPECT_TRUE(store.sessions().empty());
             EXPECT_TRUE(
                 ActivityTimelineStorage(CVPaths::data() / "activity-timeline.json").load(nowUnix()).entries().empty());
         }},
        {"the session history",
         [&] { return std::vector{pipeAt(h / "history.jsonl")}; },
         [&] {
             ArchivedSession session;
             session.sessionId = "s";
             // Appending to a pipe fails, and loading from it gives no sessions.
             EXPECT_FALSE(SessionArchive::append(session, h / "history.jsonl")) << "a pipe is not written";
             EXPECT_TRUE(SessionArchive::load(10, h / "history.jsonl").empty());
         }},
        {"the settings file, which goes aside",
         [&] { return std::vector{pipeAt(h / "settings" / "Corvelle.json")}; },
         [&] {
             // The settings object moves the pipe aside as ".bad" and leaves a regular file at the
             // original path.
             const Defaults defaults(QString::fromStdString((h / "settings" / "Corvelle.json").string()));
             EXPECT_TRUE(fs::is_fifo(h / "settings" / "Corvelle.json.bad"));
             EXPECT_TRUE(fs::is_regular_file(h / "settings" / "Corvelle.json"));
         }},
        {"the autostart entry",
         [&] { return std::vector{pipeAt(h / "autostart" / "corvelle.desktop")}; },
         [&] {
             // A piped autostart entry reads as not enabled.
             EXPECT_FALSE(LoginItem(QStringLiteral("/opt/Corvelle"), QString::fromStdString((h / "autostart").string()))
                              .isEnabled());
         }},
    };
    // Each call is timed with every pipe made so far, not only its own row's.
    std::vector<fs::path> pipes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = c.setUp();
        pipes.insert(pipes.end(), made.begin(), made.end());
        EXPECT_TRUE(testing::endsWithin(1s, c.call, pipes)) << "waited on a named pipe";
    }
}

} // namespace corvelle
