/*
 * Tests CodexQuestions, which takes open questions out of Codex's session logs through an
 * EventStore, shows one at a time and delivers answers to Codex. Synchronous questions are
 * answered by typing into the session's terminal, recorded here by RecordingTerminal; async ones
 * go through CodexQuestionResponder's reply script to a fake `codex`. Each test writes logs, calls
 * pollActivity so the store sees live sessions, then poll so the questions scan them. Scans and
 * deliveries finish later, so results are awaited with spinUntil. Shown questions are tied to the
 * store: an open one makes its session wait, and its session's events can withdraw it.
 */
#include "app/services/CodexQuestions.h"

#include "app/services/CodexQuestionResponder.h"
#include "app/services/EventStore.h"
#include "core/base/Dates.h"
#include "support/AppTestSupport.h"
#include "support/CodexLogs.h"
#include "support/CodexStoreTest.h"
#include "support/ControlRoadForTests.h"
#include "support/FakeCodex.h"
#include "support/RecordingTerminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
namespace codexlog = corvelle::testing::codexlog;
using namespace codexlog;
using corvelle::testing::RecordingTerminal;
using testing::spinUntil;

// Puts the fake `codex` on PATH before the store below starts any thread, and takes it away only
// after the store is gone: the environment is not changed while threads may read it.
struct WithFakeCodex
{
    // Base classes are built in the order they are listed, so this fake exists before
    // CodexStoreTest's store and is destroyed after it.
    testing::FakeCodex codex;
};

// A store and the questions beside it, as the application builds them, on Codex's logs in a
// temporary home.
class CodexQuestionsTest : protected WithFakeCodex, public testing::CodexStoreTest
{
protected:
    // Both bases are built by now, so m_store already holds the store the questions are made on.
    CodexQuestionsTest()
    {
        m_questions = std::make_unique<CodexQuestions>(*m_store);
    }

    // A fresh store and the questions beside it.
    void makeStore(const std::function<void(EventStore::Options&)>& adjust = {})
    {
        // The questions go first, so they never sit on a store that has been replaced.
        m_questions.reset();
        CodexStoreTest::makeStore(adjust);
        m_questions = std::make_unique<CodexQuestions>(*m_store);
    }

    void showQuestion(const std::string& id)
    {
        // The spin matches by call id, so a question shown earlier by another scan does not end
        // the wait.
        m_questions->poll();
        ASSERT_TRUE(spinUntil([&] { return m_questions->question() && m_questions->question()->id == id; },
                              testing::FakeCodex::kHung));
    }

    std::unique_ptr<CodexQuestions> m_questions;
};

} // namespace

TEST_F(CodexQuestionsTest, NewestVisibleQuestionIsShownHiddenOnesStayAwayAndItClearsWithTheSessions)
{
    writeLog("older.jsonl",
             meta("sess-1", "/w/one", m_now - 60) + questionCall("call_1", {{"First?", {"Y", "N"}}}, m_now - 50),
             20);
    writeLog("newer.jsonl",
             meta("sess-2", "/w/two", m_now - 60) + questionCall("call_2", {{"Second?", {"Y", "N"}}}, m_now - 50),
             10);
    m_questions->poll();
    // A question in a log is shown only for a session the store counts as live, and pollActivity
    // has not run yet.
    EXPECT_FALSE(m_questions->question()) << "no live Codex session yet";

    pollActivity();
    // Both calls are open; the one from newer.jsonl is shown first.
    showQuestion("call_2");
    EXPECT_EQ(m_questions->question()->sessionID, "sess-2");
    EXPECT_EQ(m_questions->question()->cwd, "/w/two");
    EXPECT_EQ(m_questions->session(*m_questions->question())->sessionId, "sess-2");
    EXPECT_EQ(m_store->openQuestionSession(), "sess-2") << "the store hears where the question waits";
    EXPECT_EQ(m_store->phase(m_store->sessions().at("sess-2"), m_scheduler.now()), SessionPhase::waiting)
        << "an open question makes its session wait for the user";
    EXPECT_NE(m_store->phase(m_store->sessions().at("sess-1"), m_scheduler.now()), SessionPhase::waiting);
    EXPECT_EQ(m_store->sessionCounts().waiting, 1);

    // hide records the call id in hiddenCalls, so the next scan passes over call_2 and shows
    // call_1.
    m_questions->hide();
    EXPECT_FALSE(m_questions->question());
    EXPECT_FALSE(m_store->openQuestionSession());
    EXPECT_TRUE(m_questions->hiddenCalls().count("call_2"));
    showQuestion("call_1");
    EXPECT_EQ(m_store->openQuestionSession(), "sess-1");

    // Both logs fall out of the reader's window: no live Codex session, no question.
    m_scheduler.advance(2000);
    pollActivity();
    EXPECT_TRUE(m_store->liveIDs().empty());
    // The questions follow the store only when polled: this poll finds no live session and clears
    // both the question and the store's open question session.
    m_questions->poll();
    EXPECT_FALSE(m_questions->question());
    EXPECT_FALSE(m_store->openQuestionSession());
}

TEST_F(CodexQuestionsTest, OpenQuestionIsWithdrawnWhenItsSessionMovesOnOrEnds)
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
    // Only a new prompt, the end of the session or an interrupt on the asking session withdraws
    // the question; a tool, a stopped turn or another session's prompt leave it shown.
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
        // A fresh store and fresh questions per case: a withdrawal hides call_q, which would
        // otherwise keep it from showing in the next case.
        makeStore();
        pollActivity();
        showQuestion("call_q");
        auto message = CVInbound::make(CVMessageType::notify, "codex", c.event);
        message.sessionId = c.session;
        // The checks follow with no wait, so the withdrawal has already happened when
        // updateSession returns.
        m_store->updateSession(message);
        EXPECT_EQ(!m_questions->question(), c.withdrawn);
        EXPECT_EQ(!m_store->openQuestionSession(), c.withdrawn);
        EXPECT_EQ(m_questions->hiddenCalls().count("call_q") == 1, c.withdrawn)
            << "a withdrawn question never comes back from the log";
    }
}

TEST_F(CodexQuestionsTest, OneQuestionScanAtATime)
{
    writeLog("busy.jsonl",
             meta("sess-b", "/w/b", m_now - 60) + questionCall("call_b", {{"Now?", {"Y", "N"}}}, m_now - 50));
    // The opens of the session log while `polls` run back to back on fresh questions, until they
    // are gone: destroying them waits for every scan they started.
    auto opensOfLogs = [&](int polls) {
        makeStore();
        pollActivity();
        return codexlog::opensDuring(todayFolder(sessionsFolder()), "busy.jsonl", [&] {
            for (int i = 0; i < polls; ++i)
                m_questions->poll();
            m_questions.reset();
        });
    };
    // One poll gives the baseline; it must have opened the log at least once for the comparison to
    // mean anything.
    const int one = opensOfLogs(1);
    ASSERT_GT(one, 0);
    EXPECT_EQ(opensOfLogs(4), one) << "polls while a scan runs start no other scan";
}

TEST_F(CodexQuestionsTest, TerminalAnswersTypeTheOptionNumberOrTabThenText)
{
    RecordingTerminal terminal;
    writeLog("sync.jsonl",
             meta("sess-t", "/w/t", m_now - 60)
                 + questionCall(
                     "call_t", {{"Pick", {"A", "B", "C"}}, {"Confirm", {"Yes", "No"}}, {"Why?", {}}}, m_now - 50));
    pollActivity();
    showQuestion("call_t");
    const CodexPendingQuestion question = *m_questions->question();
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
    // The steps run in order on one question of three items: Pick (A, B, C), Confirm (Yes, No) and
    // Why? with no options. Option index 2 on Pick is typed as 3, one-based, with no Return,
    // moving to step 1; index 5 is out of range and types nothing. Text on an item with options
    // needs Tab first: when the terminal reports the Tab failed, no text follows and the error
    // shows, and the step stays 1. Text on Why? is typed directly.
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
        // The terminal answers its calls from this queue in turn; only the failing Tab step fills
        // it.
        terminal.results = step.results;
        m_questions->answer(testRoad(), question, step.option, step.text);
        spinUntil([&] { return !m_questions->sendingAnswer(); });
        EXPECT_EQ(terminal.calls, step.calls);
        EXPECT_EQ(m_questions->answerError().has_value(), step.error);
        if (step.error) {
            EXPECT_EQ(m_questions->answerError(), error);
        }
        // A step of 3 means every item is answered, and by then no question is shown, so the step
        // is not checked.
        if (step.stepAfter < 3) {
            EXPECT_EQ(m_questions->step(), step.stepAfter);
        }
    }
    EXPECT_FALSE(m_questions->question()) << "all items answered";
    EXPECT_FALSE(m_store->openQuestionSession());
    EXPECT_TRUE(m_questions->hiddenCalls().count("call_t"));

    terminal.calls.clear();
    // The copy taken before still names call_t, but it is no longer shown, so nothing is typed.
    m_questions->answer(testRoad(), question, 0, std::nullopt);
    EXPECT_TRUE(terminal.calls.empty()) << "a question no longer shown takes no answer";
}

TEST_F(CodexQuestionsTest, AsyncAnswersGoThroughTheReplyScript)
{
    const std::string thread = "019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e5f";
    writeLog("async.jsonl",
             meta(thread, "/w/a", m_now - 60)
                 + questionCall(
                     "call_a", {{"One", {"1", "2"}}, {"Two", {"1", "2"}}, {"Three", {"1", "2"}}}, m_now - 50, true));
    pollActivity();
    showQuestion("call_a");
    const CodexPendingQuestion question = *m_questions->question();
    ASSERT_TRUE(question.async);

    // First answer: delivered with exactly Codex's arguments; a second answer meanwhile is ignored.
    codex.setSleep("0.5");
    m_questions->answer(testRoad(), question, 1, std::nullopt);
    EXPECT_TRUE(m_questions->sendingAnswer());
    m_questions->answer(testRoad(), question, 0, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !m_questions->sendingAnswer(); }, testing::FakeCodex::kHung));
    codex.setSleep(std::nullopt);
    // The fake ended in `sleep`, which exits 0.
    EXPECT_EQ(codex.runs(), 1);
    const std::vector<std::string> expected = {
        "queue", "--thread", thread, "--message", *question.reply(0, 1, std::nullopt), "--resume"};
    EXPECT_EQ(codex.arguments(), expected);
    EXPECT_EQ(m_questions->step(), 1);
    EXPECT_FALSE(m_questions->answerError());

    // Second answer: Codex refuses, the error shows and the step stays.
    codex.setStatus(1);
    m_questions->answer(testRoad(), question, 0, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !m_questions->sendingAnswer(); }, testing::FakeCodex::kHung));
    EXPECT_EQ(m_questions->step(), 1);
    EXPECT_EQ(m_questions->answerError(),
              "Couldn\u2019t deliver the answer to Codex. Your answer is still here; try again.");

    codex.setStatus(0);
    // Two more answers finish items 1 and 2; the runs add up to 4: one success, one refusal, two
    // successes.
    for (int i = 0; i < 2; ++i) {
        m_questions->answer(testRoad(), question, 0, std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return !m_questions->sendingAnswer(); }, testing::FakeCodex::kHung));
    }
    EXPECT_FALSE(m_questions->question());
    EXPECT_TRUE(m_questions->hiddenCalls().count("call_a"));
    EXPECT_EQ(codex.runs(), 4);
}

TEST_F(CodexQuestionsTest, AQuestionWrittenWhileAnAnswerIsOnItsWayShowsOnceItIsDelivered)
{
    const std::string thread = "019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e6a";
    writeLog("first.jsonl",
             meta(thread, "/w/a", m_now - 60) + questionCall("call_a", {{"One", {"1", "2"}}}, m_now - 50, true));
    pollActivity();
    showQuestion("call_a");
    const CodexPendingQuestion question = *m_questions->question();

    // The answer takes a while to deliver; meanwhile another session asks, and the watch on the
    // logs reports it once. Nothing is written after the delivery.
    codex.setSleep("5");
    m_questions->answer(testRoad(), question, 0, std::nullopt);
    ASSERT_TRUE(m_questions->sendingAnswer());
    writeLog("second.jsonl",
             meta("019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e6b", "/w/b", m_now - 40)
                 + questionCall("call_b", {{"Two", {"1", "2"}}}, m_now - 30, true));
    pollActivity();
    // This poll comes while sending, so it is the delivery's end, not another poll, that must
    // bring call_b.
    m_questions->poll();
    ASSERT_TRUE(m_questions->sendingAnswer()) << "the delivery outlasted the new question's arrival";
    ASSERT_TRUE(spinUntil([&] { return !m_questions->sendingAnswer(); }, testing::FakeCodex::kHung));
    codex.setSleep(std::nullopt);

    EXPECT_TRUE(spinUntil([&] { return m_questions->question() && m_questions->question()->id == "call_b"; },
                          testing::FakeCodex::kHung))
        << "the question asked during the delivery is shown without another write";
}

TEST_F(CodexQuestionsTest, QuestionsComeFromTheStoresRootNotFromHome)
{
    const fs::path elsewhere = m_home.path() / "elsewhere" / "codex" / "sessions";
    // codexRoot points the store at a folder outside HOME; writeLog below still writes under HOME.
    makeStore([&](EventStore::Options& options) { options.codexRoot = elsewhere; });
    // What HOME holds must not be read: the same session asks another question there.
    writeLog("home.jsonl",
             meta("sess-r", "/w/r", m_now - 60) + questionCall("call_home", {{"Home?", {"Y", "N"}}}, m_now - 50));
    // The same session id appears in both places, so only the question's id tells which folder was
    // read.
    codexlog::writeLog(elsewhere,
                       "given.jsonl",
                       meta("sess-r", "/w/r", m_now - 60)
                           + questionCall("call_root", {{"Root?", {"Y", "N"}}}, m_now - 50));

    pollActivity();
    ASSERT_TRUE(m_store->liveIDs().count("sess-r"));
    showQuestion("call_root");
}

TEST_F(CodexQuestionsTest, WhatCodexWritesBringsTheQuestionWithoutAnyPoll)
{
    // startTimers lets the store run its own watch; the test never polls after this.
    makeStore([](EventStore::Options& options) { options.startTimers = true; });
    const auto wait = std::chrono::seconds(20);
    // The manual clock never moves: only the store's watch on Codex's logs can bring these in.
    writeLog("watched.jsonl", meta("sess-w", "/w/w", m_now - 60) + toolCall("shell", m_now - 59));
    // Twenty seconds allow for a slow watch, as only file events can bring the session in.
    ASSERT_TRUE(spinUntil([&] { return m_store->liveIDs().count("sess-w") == 1; }, wait));

    writeLog("watched.jsonl", questionCall("call_w", {{"Go?", {"Y", "N"}}}, m_now - 30));
    EXPECT_TRUE(spinUntil([&] { return m_questions->question() && m_questions->question()->id == "call_w"; }, wait));
    EXPECT_EQ(m_store->openQuestionSession(), "sess-w");
}

} // namespace corvelle
