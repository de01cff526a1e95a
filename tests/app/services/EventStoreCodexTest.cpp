/*
 * Tests how EventStore turns Codex session logs and the agents' title files into sessions, live
 * ids and timeline entries. Each test writes logs and title files through the CodexStoreTest
 * fixture's helpers (writeLog, meta, toolCall, questionCall). It then drives the store by
 * pollActivity, pollCodexActivity or pollTitles, or lets the store's own timers and file watches
 * do it, and checks sessions(), liveIDs(), observedCodexIDs() and the timeline. Several tests
 * rebuild the store with makeStore, to cover a restart or different roots and options.
 */
#include "app/services/EventStore.h"
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/records/ActivityTimelineEntry.h"
#include "support/CodexLogs.h"
#include "support/CodexStoreTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using testing::spinUntil;

namespace codexlog = corvelle::testing::codexlog;
using namespace codexlog;

class EventStoreCodexTest : public testing::CodexStoreTest
{
protected:
    // Lists, in timeline order, the ids of entries that start with "transcript:". rfind from
    // position 0 tests only the prefix, so an id holding that text further in does not match, and
    // entries of other kinds are left out of every check.
    std::vector<std::string> transcriptIDs() const
    {
        std::vector<std::string> ids;
        for (const auto& entry : m_store->timeline().entries())
            if (entry.id().rfind("transcript:", 0) == 0)
                ids.push_back(entry.id());
        return ids;
    }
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
    // startedAt is expected to be the tool call's time t + 1, not the meta line's t, so the first
    // snapshot sets both times from the same event.
    EXPECT_EQ(session.startedAt, t + 1);
    EXPECT_EQ(session.updatedAt, t + 1);
    EXPECT_TRUE(m_store->observedCodexIDs().count("sess-a"));
    EXPECT_TRUE(m_store->liveIDs().count("sess-a"));
    const double updatedAt = t + 1;
    // The id joins the session id, the bit pattern of updatedAt read as an unsigned 64-bit
    // integer, and the event name. bit_cast makes the number depend on the exact double, which is
    // why t had to be whole seconds.
    const std::vector<std::string> expected = {
        "transcript:sess-a:" + std::to_string(std::bit_cast<std::uint64_t>(updatedAt)) + ":PreToolUse"};
    EXPECT_EQ(transcriptIDs(), expected);

    // The same snapshot again, also for a session that was dismissed meanwhile, adds no entry.
    pollActivity();
    // After the dismiss, the next poll still finds one session and adds no second entry for the
    // snapshot it already turned into one.
    m_store->dismiss("sess-a");
    pollActivity();
    EXPECT_EQ(m_store->sessions().count("sess-a"), 1u);
    EXPECT_EQ(transcriptIDs(), expected);

    // A new run of the application builds the same id from the same log.
    m_store->flushForShutdown();
    // With sessions.json gone, the new store starts without the session, and only the timeline
    // file still holds the entry. The following poll must build the very same id rather than add
    // another.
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
    // The hook reaches the store at its clock, later than the log's m_now - 59, so the log's
    // snapshot is not newer than what the store holds.
    m_store->updateSession(hook);
    const SessionActivity before = m_store->sessions().at("sess-b");

    pollActivity();
    // The session equals the copy taken before the poll, field for field, yet the id is still
    // recorded as observed and as live.
    EXPECT_EQ(m_store->sessions().at("sess-b"), before);
    EXPECT_TRUE(transcriptIDs().empty());
    EXPECT_TRUE(m_store->observedCodexIDs().count("sess-b"));
    EXPECT_TRUE(m_store->liveIDs().count("sess-b"));
}

TEST_F(EventStoreCodexTest, OneActivityScanAtATime)
{
    writeLog("busy.jsonl",
             meta("sess-b", "/w/b", m_now - 60) + questionCall("call_b", {{"Now?", {"Y", "N"}}}, m_now - 50));
    // The opens of the session log while `polls` run back to back on a fresh store, until the
    // store is gone: destroying it waits for every scan it started.
    auto opensOfLogs = [&](int polls) {
        // Each measurement builds a fresh store, so both counts start from a store that has read
        // nothing.
        makeStore();
        return codexlog::opensDuring(todayFolder(sessionsFolder()), "busy.jsonl", [&] {
            for (int i = 0; i < polls; ++i)
                m_store->pollCodexActivity();
            m_store.reset();
        });
    };
    const int one = opensOfLogs(1);
    ASSERT_GT(one, 0);
    // Four polls that each started their own scan would open the log more times than one poll
    // does. Equal counts show that the later polls started nothing while the first scan ran.
    EXPECT_EQ(opensOfLogs(4), one) << "polls while a scan runs start no other scan";
}

TEST_F(EventStoreCodexTest, TitlesFromTheAgentsFilesAreStoredAndNeverCleared)
{
    writeLog("titled.jsonl", meta("sess-n", "/w/n", m_now - 60) + toolCall("shell", m_now - 59));
    fs::create_directories(m_home.path() / ".codex");
    std::ofstream(m_home.path() / ".codex" / "session_index.jsonl")
        << "{\"id\":\"sess-n\",\"thread_name\":\"Fix the build\"}\n";
    pollActivity();
    m_store->pollTitles();
    // The title is in place only some time after pollTitles returns, hence the spin.
    ASSERT_TRUE(spinUntil([&] { return m_store->sessions().at("sess-n").customTitle == "Fix the build"; }));

    fs::remove(m_home.path() / ".codex" / "session_index.jsonl");
    const int before = m_changes;
    m_store->pollTitles();
    // This wait may time out without any change. It only gives the second title poll time to act
    // before the title is checked.
    spinUntil([&] { return m_changes > before; }, std::chrono::milliseconds(300));
    EXPECT_EQ(m_store->sessions().at("sess-n").customTitle, "Fix the build");
}

TEST_F(EventStoreCodexTest, ActivityAndTitlesComeFromTheStoresRootsNotFromHome)
{
    const fs::path elsewhere = m_home.path() / "elsewhere";
    // Both roots lie under elsewhere, so anything found under HOME's .codex and .claude folders
    // must be ignored.
    makeStore([&](EventStore::Options& options) {
        options.codexRoot = elsewhere / "codex" / "sessions";
        options.claudeRoot = elsewhere / "claude" / "projects";
    });
    // The Claude transcript file written by writeTitles is named after this id, which is how its
    // custom title is tied to the session.
    const std::string claudeID = "claude-" + m_home.path().filename().string();
    auto writeTitles = [&](const fs::path& codexFolder, const fs::path& claudeProjects, const std::string& name) {
        fs::create_directories(codexFolder);
        std::ofstream(codexFolder / "session_index.jsonl")
            << dumpJson(Json{{"id", "sess-r"}, {"thread_name", name + " thread"}}) << "\n";
        fs::create_directories(claudeProjects / "proj");
        std::ofstream(claudeProjects / "proj" / (claudeID + ".jsonl"))
            << dumpJson(Json{{"type", "custom-title"}, {"customTitle", name + " title"}}) << "\n";
    };
    // What HOME holds must not be read: both agents name the sessions otherwise there.
    writeLog("home.jsonl",
             meta("sess-r", "/w/r", m_now - 60) + questionCall("call_home", {{"Home?", {"Y", "N"}}}, m_now - 50));
    writeTitles(m_home.path() / ".codex", m_home.path() / ".claude" / "projects", "Home");
    codexlog::writeLog(elsewhere / "codex" / "sessions",
                       "given.jsonl",
                       meta("sess-r", "/w/r", m_now - 60)
                           + questionCall("call_root", {{"Root?", {"Y", "N"}}}, m_now - 50));
    writeTitles(elsewhere / "codex", elsewhere / "claude" / "projects", "Given");

    pollActivity();
    ASSERT_TRUE(m_store->liveIDs().count("sess-r"));

    // The Claude session must exist before a title can be stored on it, so a UserPromptSubmit
    // creates it first.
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
    // With startTimers the store runs its own timers and watches. Even so, the manual clock never
    // advances, so only the file watches can deliver the data checked below.
    makeStore([](EventStore::Options& options) { options.startTimers = true; });
    const auto wait = std::chrono::seconds(20);
    // The manual clock never moves: only the watches on the files can bring these in.
    writeLog("watched.jsonl", meta("sess-w", "/w/w", m_now - 60) + toolCall("shell", m_now - 59));
    ASSERT_TRUE(spinUntil([&] { return m_store->sessions().count("sess-w") == 1; }, wait));
    EXPECT_TRUE(m_store->liveIDs().count("sess-w"));

    std::ofstream(m_home.path() / ".codex" / "session_index.jsonl")
        << "{\"id\":\"sess-w\",\"thread_name\":\"Watched\"}\n";
    EXPECT_TRUE(spinUntil([&] { return m_store->sessions().at("sess-w").customTitle == "Watched"; }, wait));

    // A log in the next day's folder, made while the application runs.
    const fs::path tomorrow = m_home.path() / ".codex" / "sessions" / "2099" / "01" / "01";
    fs::create_directories(tomorrow);
    std::ofstream(tomorrow / "next.jsonl") << meta("sess-x", "/w/x", m_now - 10) + toolCall("shell", m_now - 9);
    EXPECT_TRUE(spinUntil([&] { return m_store->sessions().count("sess-x") == 1; }, wait));
}

} // namespace corvelle
