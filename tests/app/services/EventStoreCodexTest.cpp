#include "app/services/CodexQuestionResponder.h"
#include "app/services/EventStore.h"
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/records/ActivityTimelineEntry.h"
#include "support/AppTestSupport.h"
#include "support/FakeCodex.h"
#include "support/RecordingTerminal.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using testing::spinUntil;

std::string record(const std::string& type, const Json& payload, double when)
{
    return dumpJson({{"timestamp", formatIso8601(when, true)}, {"type", type}, {"payload", payload}}) + "\n";
}

std::string meta(const std::string& id, const std::string& cwd, double when)
{
    return record("session_meta", {{"id", id}, {"cwd", cwd}}, when);
}

std::string toolCall(const std::string& name, double when)
{
    return record(
        "response_item", {{"type", "function_call"}, {"name", name}, {"call_id", "c"}, {"arguments", "{}"}}, when);
}

struct Item
{
    std::string title;
    std::vector<std::string> options;
};

std::string questionCall(const std::string& callId, const std::vector<Item>& items, double when, bool async = false)
{
    Json questions = Json::array();
    for (const auto& item : items)
        questions.push_back({{"title", item.title}, {"options", item.options}});
    return record("response_item",
                  {{"type", "function_call"},
                   {"name", async ? "request_user_input_async" : "request_user_input"},
                   {"call_id", callId},
                   {"arguments", dumpJson(Json{{"questions", questions}})}},
                  when);
}

using corvelle::testing::RecordingTerminal;

class EventStoreCodexTest : public ::testing::Test
{
protected:
    EventStoreCodexTest()
    {
        m_now = m_scheduler.now();
        makeStore();
    }

    void makeStore(const std::function<void(EventStore::Options&)>& adjust = {})
    {
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        if (adjust)
            adjust(options);
        m_dataFolder = options.dataFolder;
        fs::create_directories(m_dataFolder);
        m_store.reset();
        m_store = std::make_unique<EventStore>(m_scheduler, options);
        QObject::connect(m_store.get(), &EventStore::changed, [this] { ++m_changes; });
    }

    fs::path todayFolder(const std::optional<fs::path>& sessions = std::nullopt) const
    {
        const std::time_t seconds = static_cast<std::time_t>(nowUnix());
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char text[32];
        std::snprintf(text, sizeof text, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        return sessions.value_or(m_home.path() / ".codex" / "sessions") / text;
    }

    fs::path writeLog(const std::string& name,
                      const std::string& content,
                      double age = 1,
                      const std::optional<fs::path>& sessions = std::nullopt)
    {
        fs::create_directories(todayFolder(sessions));
        const auto path = todayFolder(sessions) / name;
        std::ofstream(path, std::ios::binary | std::ios::app) << content;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(nowUnix() - age);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    // Runs one activity poll to its end on the GUI thread.
    void pollActivity()
    {
        const int before = m_changes;
        m_store->pollCodexActivity();
        ASSERT_TRUE(spinUntil([&] { return m_changes > before; }));
    }

    void showQuestion(const std::string& id)
    {
        m_store->pollCodexQuestions();
        ASSERT_TRUE(spinUntil([&] { return m_store->codexQuestion() && m_store->codexQuestion()->id == id; }));
    }

    std::vector<std::string> transcriptIDs() const
    {
        std::vector<std::string> ids;
        for (const auto& entry : m_store->timeline().entries())
            if (entry.id().rfind("transcript:", 0) == 0)
                ids.push_back(entry.id());
        return ids;
    }

    testing::TempHome m_home;
    testing::RecordingSound m_sound;
    ManualScheduler m_scheduler{nowUnix()};
    double m_now = 0;
    std::unique_ptr<EventStore> m_store;
    int m_changes = 0;
    fs::path m_dataFolder;
};

} // namespace

TEST_F(EventStoreCodexTest, LogSnapshotBecomesASessionWithOneTimelineEntryAcrossRestarts)
{
    // Whole seconds, so the log's millisecond timestamps hold the time exactly.
    const double t = std::floor(m_now) - 60;
    writeLog("rollout-a.jsonl", meta("sess-a", "/work/alpha", t) + toolCall("shell", t + 1));
    pollActivity();

    ASSERT_EQ(m_store->sessions().count("sess-a"), 1u);
    const SessionActivity& session = m_store->sessions().at("sess-a");
    EXPECT_EQ(session.source, "codex");
    EXPECT_EQ(session.cwd, "/work/alpha");
    EXPECT_EQ(session.folder, "alpha");
    EXPECT_EQ(session.event, "PreToolUse");
    EXPECT_EQ(session.tool, "shell");
    EXPECT_EQ(session.startedAt, t + 1);
    EXPECT_EQ(session.updatedAt, t + 1);
    EXPECT_TRUE(m_store->observedCodexIDs().count("sess-a"));
    EXPECT_TRUE(m_store->liveIDs().count("sess-a"));
    const double updatedAt = t + 1;
    const std::vector<std::string> expected = {
        "transcript:sess-a:" + std::to_string(std::bit_cast<std::uint64_t>(updatedAt)) + ":PreToolUse"};
    EXPECT_EQ(transcriptIDs(), expected);

    // The same snapshot again, also for a session that was dismissed meanwhile, adds no entry.
    pollActivity();
    m_store->dismiss("sess-a");
    pollActivity();
    EXPECT_EQ(m_store->sessions().count("sess-a"), 1u);
    EXPECT_EQ(transcriptIDs(), expected);

    // A new run of the application builds the same id from the same log.
    m_store->flushForShutdown();
    fs::remove(m_dataFolder / "sessions.json");
    makeStore();
    ASSERT_EQ(m_store->sessions().count("sess-a"), 0u);
    ASSERT_EQ(transcriptIDs(), expected) << "read back from the timeline file";
    pollActivity();
    EXPECT_EQ(m_store->sessions().count("sess-a"), 1u);
    EXPECT_EQ(transcriptIDs(), expected);
}

TEST_F(EventStoreCodexTest, SnapshotThatIsNotNewerChangesNothingButCountsAsLive)
{
    writeLog("rollout-b.jsonl", meta("sess-b", "/work/beta", m_now - 60) + toolCall("shell", m_now - 59));
    CVInbound hook;
    hook.sessionId = "sess-b";
    hook.source = "codex";
    hook.event = "Stop";
    m_store->updateSession(hook);
    const SessionActivity before = m_store->sessions().at("sess-b");

    pollActivity();
    EXPECT_EQ(m_store->sessions().at("sess-b"), before);
    EXPECT_TRUE(transcriptIDs().empty());
    EXPECT_TRUE(m_store->observedCodexIDs().count("sess-b"));
    EXPECT_TRUE(m_store->liveIDs().count("sess-b"));
}

TEST_F(EventStoreCodexTest, NewestVisibleQuestionIsShownHiddenOnesStayAwayAndItClearsWithTheSessions)
{
    writeLog("older.jsonl",
             meta("sess-1", "/w/one", m_now - 60) + questionCall("call_1", {{"First?", {"Y", "N"}}}, m_now - 50),
             20);
    writeLog("newer.jsonl",
             meta("sess-2", "/w/two", m_now - 60) + questionCall("call_2", {{"Second?", {"Y", "N"}}}, m_now - 50),
             10);
    m_store->pollCodexQuestions();
    EXPECT_FALSE(m_store->codexQuestion()) << "no live Codex session yet";

    pollActivity();
    showQuestion("call_2");
    EXPECT_EQ(m_store->codexQuestion()->sessionID, "sess-2");
    EXPECT_EQ(m_store->codexQuestion()->cwd, "/w/two");
    EXPECT_EQ(m_store->codexSession(*m_store->codexQuestion())->sessionId, "sess-2");
    EXPECT_EQ(m_store->phase(m_store->sessions().at("sess-2"), m_scheduler.now()), SessionPhase::waiting)
        << "an open question makes its session wait for the user";
    EXPECT_NE(m_store->phase(m_store->sessions().at("sess-1"), m_scheduler.now()), SessionPhase::waiting);

    m_store->hideCodexQuestion();
    EXPECT_FALSE(m_store->codexQuestion());
    EXPECT_TRUE(m_store->hiddenCodexCalls().count("call_2"));
    showQuestion("call_1");

    // Both logs fall out of the reader's window: no live Codex session, no question.
    m_scheduler.advance(2000);
    pollActivity();
    EXPECT_TRUE(m_store->liveIDs().empty());
    m_store->pollCodexQuestions();
    EXPECT_FALSE(m_store->codexQuestion());
}

TEST_F(EventStoreCodexTest, OpenQuestionIsWithdrawnWhenItsSessionMovesOnOrEnds)
{
    writeLog("asked.jsonl",
             meta("sess-q", "/w/q", m_now - 60) + questionCall("call_q", {{"Go on?", {"Y", "N"}}}, m_now - 50));
    struct Case
    {
        const char* name;
        std::string session;
        std::string event;
        bool withdrawn;
    };
    const Case cases[] = {
        {"the user writes a new prompt", "sess-q", "UserPromptSubmit", true},
        {"the session ends", "sess-q", "SessionEnd", true},
        {"the turn is interrupted", "sess-q", "Interrupted", true},
        {"a tool runs", "sess-q", "PreToolUse", false},
        {"the turn stops", "sess-q", "Stop", false},
        {"another session's prompt", "sess-other", "UserPromptSubmit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        pollActivity();
        showQuestion("call_q");
        auto message = CVInbound::make(CVMessageType::notify, "codex", c.event);
        message.sessionId = c.session;
        m_store->updateSession(message);
        EXPECT_EQ(!m_store->codexQuestion(), c.withdrawn);
        EXPECT_EQ(m_store->hiddenCodexCalls().count("call_q") == 1, c.withdrawn)
            << "a withdrawn question never comes back from the log";
    }
}

TEST_F(EventStoreCodexTest, OneActivityScanAndOneQuestionScanAtATime)
{
    writeLog("busy.jsonl",
             meta("sess-b", "/w/b", m_now - 60) + questionCall("call_b", {{"Now?", {"Y", "N"}}}, m_now - 50));
    // Counts the opens of the session log while `polls` run back to back on a fresh store, until
    // the store is gone: destroying it waits for every scan it started. Closes are watched too,
    // though not counted: the kernel merges an event into an identical one still unread, which
    // the opens of scans one after another would otherwise be.
    auto opensOfLogs = [&](bool questions, int polls) {
        makeStore();
        if (questions)
            pollActivity();
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(watch, todayFolder().c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
        for (int i = 0; i < polls; ++i) {
            if (questions)
                m_store->pollCodexQuestions();
            else
                m_store->pollCodexActivity();
        }
        m_store.reset();
        int opens = 0;
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if ((e->mask & IN_OPEN) && e->len && std::string(e->name) == "busy.jsonl")
                    ++opens;
                at += sizeof(inotify_event) + e->len;
            }
        }
        ::close(watch);
        return opens;
    };
    for (const bool questions : {false, true}) {
        SCOPED_TRACE(questions ? "question scans" : "activity scans");
        const int one = opensOfLogs(questions, 1);
        ASSERT_GT(one, 0);
        EXPECT_EQ(opensOfLogs(questions, 4), one) << "polls while a scan runs start no other scan";
    }
}

TEST_F(EventStoreCodexTest, TerminalAnswersTypeTheOptionNumberOrTabThenText)
{
    RecordingTerminal terminal;
    writeLog("sync.jsonl",
             meta("sess-t", "/w/t", m_now - 60)
                 + questionCall(
                     "call_t", {{"Pick", {"A", "B", "C"}}, {"Confirm", {"Yes", "No"}}, {"Why?", {}}}, m_now - 50));
    pollActivity();
    showQuestion("call_t");
    const CodexPendingQuestion question = *m_store->codexQuestion();
    const std::string error = "Couldn\u2019t deliver the answer to Codex. Your answer is still here; try again.";

    struct Step
    {
        const char* name;
        std::int64_t option;
        std::optional<std::string> text;
        std::deque<bool> results;
        std::vector<std::string> calls;
        std::int64_t stepAfter;
        bool error;
    };
    const std::string press = "press tab 48 to sess-t for editing Codex's answer";
    const std::vector<Step> steps = {
        {"option at position 2 types 3 without Return",
         2,
         std::nullopt,
         {},
         {"send 3 (active tab) to sess-t"},
         1,
         false},
        {"an option that does not exist sends nothing", 5, std::nullopt, {}, {}, 1, false},
        {"failed Tab types nothing", 2, "Later", {false}, {press}, 1, true},
        {"free text after Tab", 2, "Later", {}, {press, "send Later +return (active tab) to sess-t"}, 2, false},
        {"free text on an item without options",
         0,
         "Because",
         {},
         {"send Because +return (active tab) to sess-t"},
         3,
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        terminal.calls.clear();
        terminal.results = step.results;
        m_store->answerCodex(question, step.option, step.text);
        spinUntil([&] { return !m_store->sendingCodexAnswer(); });
        EXPECT_EQ(terminal.calls, step.calls);
        EXPECT_EQ(m_store->codexAnswerError().has_value(), step.error);
        if (step.error) {
            EXPECT_EQ(m_store->codexAnswerError(), error);
        }
        if (step.stepAfter < 3) {
            EXPECT_EQ(m_store->codexQuestionStep(), step.stepAfter);
        }
    }
    EXPECT_FALSE(m_store->codexQuestion()) << "all items answered";
    EXPECT_TRUE(m_store->hiddenCodexCalls().count("call_t"));

    terminal.calls.clear();
    m_store->answerCodex(question, 0, std::nullopt);
    EXPECT_TRUE(terminal.calls.empty()) << "a question no longer shown takes no answer";
}

TEST_F(EventStoreCodexTest, AsyncAnswersGoThroughTheReplyScript)
{
    testing::FakeCodex codex;
    const std::string thread = "019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e5f";
    writeLog("async.jsonl",
             meta(thread, "/w/a", m_now - 60)
                 + questionCall(
                     "call_a", {{"One", {"1", "2"}}, {"Two", {"1", "2"}}, {"Three", {"1", "2"}}}, m_now - 50, true));
    pollActivity();
    showQuestion("call_a");
    const CodexPendingQuestion question = *m_store->codexQuestion();
    ASSERT_TRUE(question.async);

    // First answer: delivered with exactly Codex's arguments; a second answer meanwhile is ignored.
    {
        const corvelle::testing::ScopedEnv slowCodex("FAKE_CODEX_SLEEP", "0.5");
        m_store->answerCodex(question, 1, std::nullopt);
        EXPECT_TRUE(m_store->sendingCodexAnswer());
        m_store->answerCodex(question, 0, std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return !m_store->sendingCodexAnswer(); }, std::chrono::seconds(20)));
    }
    // The fake ended in `sleep`, which exits 0.
    EXPECT_EQ(codex.runs(), 1);
    const std::vector<std::string> expected = {
        "queue", "--thread", thread, "--message", *question.reply(0, 1, std::nullopt), "--resume"};
    EXPECT_EQ(codex.arguments(), expected);
    EXPECT_EQ(m_store->codexQuestionStep(), 1);
    EXPECT_FALSE(m_store->codexAnswerError());

    // Second answer: Codex refuses, the error shows and the step stays.
    ::setenv("FAKE_CODEX_STATUS", "1", 1);
    m_store->answerCodex(question, 0, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !m_store->sendingCodexAnswer(); }, std::chrono::seconds(20)));
    EXPECT_EQ(m_store->codexQuestionStep(), 1);
    EXPECT_EQ(m_store->codexAnswerError(),
              "Couldn\u2019t deliver the answer to Codex. Your answer is still here; try again.");

    ::setenv("FAKE_CODEX_STATUS", "0", 1);
    for (int i = 0; i < 2; ++i) {
        m_store->answerCodex(question, 0, std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return !m_store->sendingCodexAnswer(); }, std::chrono::seconds(20)));
    }
    EXPECT_FALSE(m_store->codexQuestion());
    EXPECT_TRUE(m_store->hiddenCodexCalls().count("call_a"));
    EXPECT_EQ(codex.runs(), 4);
}

TEST_F(EventStoreCodexTest, TitlesFromTheAgentsFilesAreStoredAndNeverCleared)
{
    writeLog("titled.jsonl", meta("sess-n", "/w/n", m_now - 60) + toolCall("shell", m_now - 59));
    fs::create_directories(m_home.path() / ".codex");
    std::ofstream(m_home.path() / ".codex" / "session_index.jsonl")
        << "{\"id\":\"sess-n\",\"thread_name\":\"Fix the build\"}\n";
    pollActivity();
    m_store->pollTitles();
    ASSERT_TRUE(spinUntil([&] { return m_store->sessions().at("sess-n").customTitle == "Fix the build"; }));

    fs::remove(m_home.path() / ".codex" / "session_index.jsonl");
    const int before = m_changes;
    m_store->pollTitles();
    spinUntil([&] { return m_changes > before; }, std::chrono::milliseconds(300));
    EXPECT_EQ(m_store->sessions().at("sess-n").customTitle, "Fix the build");
}

TEST_F(EventStoreCodexTest, QuestionsAndTitlesComeFromTheStoresRootsNotFromHome)
{
    const fs::path elsewhere = m_home.path() / "elsewhere";
    makeStore([&](EventStore::Options& options) {
        options.codexRoot = elsewhere / "codex" / "sessions";
        options.claudeRoot = elsewhere / "claude" / "projects";
    });
    const std::string claudeID = "claude-" + m_home.path().filename().string();
    auto writeTitles = [&](const fs::path& codexFolder, const fs::path& claudeProjects, const std::string& name) {
        fs::create_directories(codexFolder);
        std::ofstream(codexFolder / "session_index.jsonl")
            << dumpJson(Json{{"id", "sess-r"}, {"thread_name", name + " thread"}}) << "\n";
        fs::create_directories(claudeProjects / "proj");
        std::ofstream(claudeProjects / "proj" / (claudeID + ".jsonl"))
            << dumpJson(Json{{"type", "custom-title"}, {"customTitle", name + " title"}}) << "\n";
    };
    // What HOME holds must not be read: the same session asks another question there, and both
    // agents name the sessions otherwise.
    writeLog("home.jsonl",
             meta("sess-r", "/w/r", m_now - 60) + questionCall("call_home", {{"Home?", {"Y", "N"}}}, m_now - 50));
    writeTitles(m_home.path() / ".codex", m_home.path() / ".claude" / "projects", "Home");
    writeLog("given.jsonl",
             meta("sess-r", "/w/r", m_now - 60) + questionCall("call_root", {{"Root?", {"Y", "N"}}}, m_now - 50),
             1,
             elsewhere / "codex" / "sessions");
    writeTitles(elsewhere / "codex", elsewhere / "claude" / "projects", "Given");

    pollActivity();
    ASSERT_TRUE(m_store->liveIDs().count("sess-r"));
    showQuestion("call_root");

    auto claude = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
    claude.sessionId = claudeID;
    m_store->updateSession(claude);
    m_store->pollTitles();
    ASSERT_TRUE(spinUntil(
        [&] { return m_store->sessions().at("sess-r").customTitle && m_store->sessions().at(claudeID).customTitle; }));
    EXPECT_EQ(m_store->sessions().at("sess-r").customTitle, "Given thread");
    EXPECT_EQ(m_store->sessions().at(claudeID).customTitle, "Given title");
}

} // namespace corvelle

namespace corvelle
{

TEST_F(EventStoreCodexTest, WhatCodexWritesIsReadWithoutAnyPoll)
{
    makeStore([](EventStore::Options& options) { options.startTimers = true; });
    const auto wait = std::chrono::seconds(20);
    // The manual clock never moves: only the watches on the files can bring these in.
    writeLog("watched.jsonl", meta("sess-w", "/w/w", m_now - 60) + toolCall("shell", m_now - 59));
    ASSERT_TRUE(spinUntil([&] { return m_store->sessions().count("sess-w") == 1; }, wait));
    EXPECT_TRUE(m_store->liveIDs().count("sess-w"));

    std::ofstream(m_home.path() / ".codex" / "session_index.jsonl")
        << "{\"id\":\"sess-w\",\"thread_name\":\"Watched\"}\n";
    EXPECT_TRUE(spinUntil([&] { return m_store->sessions().at("sess-w").customTitle == "Watched"; }, wait));

    writeLog("watched.jsonl", questionCall("call_w", {{"Go?", {"Y", "N"}}}, m_now - 30));
    EXPECT_TRUE(spinUntil([&] { return m_store->codexQuestion() && m_store->codexQuestion()->id == "call_w"; }, wait));

    // A log in the next day's folder, made while the application runs.
    const fs::path tomorrow = m_home.path() / ".codex" / "sessions" / "2099" / "01" / "01";
    fs::create_directories(tomorrow);
    std::ofstream(tomorrow / "next.jsonl") << meta("sess-x", "/w/x", m_now - 10) + toolCall("shell", m_now - 9);
    EXPECT_TRUE(spinUntil([&] { return m_store->sessions().count("sess-x") == 1; }, wait));
}

} // namespace corvelle
