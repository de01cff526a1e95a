#include "app/services/CodexQuestionResponder.h"

#include "support/AppTestSupport.h"
#include "support/FakeCodex.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

using testing::FakeCodex;

const char* const kThread = "019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e5f";

// The script's answer; none when it gave none within `limit`, which only a hang reaches. An
// answer that comes later still has somewhere to go.
std::optional<bool>
sendAndWait(const std::string& reply, const std::string& thread, std::chrono::milliseconds limit = FakeCodex::kHung)
{
    auto result = std::make_shared<std::optional<bool>>();
    CodexQuestionResponder::send(reply, thread, [result](bool delivered) { *result = delivered; });
    testing::spinUntil([&] { return result->has_value(); }, limit);
    return *result;
}

// Whether `pid` still runs: a process that ended but that no one has reaped yet (an orphan
// waits for whatever adopted it) counts as ended.
bool running(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto state = line.rfind(") ");
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] != 'Z';
}

} // namespace

TEST(CodexQuestionResponder, QueuesTheTextWithCodexAsSeparateArguments)
{
    FakeCodex codex;
    const std::string reply = "<send_user_message_question_reply>\n"
                              "[{\"answer\":\"a\\/b $(touch pwned) 'q' \\\"x\\\"\"}]\n"
                              "</send_user_message_question_reply>";
    EXPECT_EQ(sendAndWait(reply, kThread), true);
    const std::vector<std::string> expected = {"queue", "--thread", kThread, "--message", reply, "--resume"};
    EXPECT_EQ(codex.arguments(), expected);
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(CodexQuestionResponder, FailsWhenCodexRefusesOrTheRequestIsUnsafe)
{
    FakeCodex codex;
    struct Case
    {
        const char* name;
        std::string thread;
        int status;
        bool codexRuns;
    };
    const std::vector<Case> cases = {
        {"codex exits 1", kThread, 1, true},
        {"thread id not a UUID", "my-thread", 0, false},
        {"thread id that looks like an option", "--help", 0, false},
        {"UUID with an option in front", std::string("-") + kThread, 0, false},
        {"UUID with a line feed after it", std::string(kThread) + "\n", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(codex.folder() + "/args");
        codex.setStatus(c.status);
        EXPECT_EQ(sendAndWait("hello", c.thread), false);
        EXPECT_EQ(codex.arguments().has_value(), c.codexRuns);
    }
}

TEST(CodexQuestionResponder, MissingScriptFails)
{
    FakeCodex codex;
    CodexQuestionResponder::setScriptPath(fs::path(codex.folder()) / "no-such-script.py");
    EXPECT_EQ(sendAndWait("hello", kThread), false);
    EXPECT_FALSE(codex.arguments());
}

TEST(CodexQuestionResponder, CodexThatHangsPastTheLimitFailsAndIsEnded)
{
    EXPECT_EQ(CodexQuestionResponder::timeLimitSeconds(), 15.0);
    FakeCodex codex;
    // Far longer than any wait below: only a script that waits for codex to end sees it end.
    codex.setSleep("600");
    // The limit covers python's start and the script's own work too, which on a loaded machine
    // under the sanitizers has taken ten seconds before codex even started. The fact tested needs
    // codex running when the limit comes: a limit that came first is doubled and tried again.
    double limit = 4.0;
    pid_t pid = 0;
    for (; pid <= 0 && limit <= 64.0; limit *= 2) {
        SCOPED_TRACE("limit " + std::to_string(int(limit)) + " s");
        std::filesystem::remove(codex.folder() + "/pid");
        CodexQuestionResponder::setTimeLimitSeconds(limit);
        const auto start = std::chrono::steady_clock::now();
        // Given up at the limit, not when codex ends ten minutes later.
        const auto delivered = sendAndWait("hello", kThread, std::chrono::seconds(int(limit)) + FakeCodex::kHung);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(delivered, false);
        EXPECT_GE(elapsed, limit);
        pid = codex.pid();
    }
    ASSERT_GT(pid, 0) << "codex never started within " << limit / 2 << " s";
    // Nothing of the attempt stays behind, however long the script took to hear it was given up.
    const bool ended = testing::spinUntil([&] { return !running(pid); }, FakeCodex::kHung);
    EXPECT_TRUE(ended) << "codex was left running";
    if (!ended)
        ::kill(pid, SIGKILL);
}

TEST(CodexQuestionResponder, ACodexStartedByTheScriptEndsWhenTheScriptIsKilledOutright)
{
    // The application ends a script that overran with SIGTERM and, a moment later, SIGKILL; a
    // busy machine may not run the script's own handler in that moment.
    FakeCodex codex;
    codex.setSleep("600");
    QProcess script;
    script.start(QStringLiteral("/usr/bin/env"),
                 {QStringLiteral("python3"),
                  QString::fromStdString(CodexQuestionResponder::scriptPath().value_or("").string())});
    ASSERT_TRUE(script.waitForStarted(int(std::chrono::milliseconds(FakeCodex::kHung).count())));
    script.write(QByteArray("{\"threadId\": \"") + kThread + "\", \"text\": \"hello\"}\n");
    ASSERT_TRUE(testing::spinUntil([&] { return codex.pid() > 0; }, FakeCodex::kHung))
        << script.readAllStandardError().toStdString();
    const pid_t pid = codex.pid();
    script.kill();
    script.waitForFinished();
    const bool ended = testing::spinUntil([&] { return !running(pid); }, FakeCodex::kHung);
    EXPECT_TRUE(ended) << "codex was left running";
    if (!ended)
        ::kill(pid, SIGKILL);
}

} // namespace corvelle
