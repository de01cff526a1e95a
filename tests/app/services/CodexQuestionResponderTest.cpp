#include "app/services/CodexQuestionResponder.h"

#include "support/AppTestSupport.h"
#include "support/FakeCodex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

std::optional<bool> sendAndWait(const std::string& reply,
                                const std::string& thread,
                                std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    std::optional<bool> result;
    CodexQuestionResponder::send(reply, thread, [&](bool delivered) { result = delivered; });
    testing::spinUntil([&] { return result.has_value(); }, limit);
    return result;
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
    FakeCodex codex;
    codex.setSleep("60");
    EXPECT_EQ(CodexQuestionResponder::timeLimitSeconds(), 15.0);
    // The limit covers python's start and the script's own work too, which on a loaded two-core
    // machine under the sanitizers (and a full parallel suite) can take seconds before codex even
    // starts.
    const double limit = 6.0;
    CodexQuestionResponder::setTimeLimitSeconds(limit);
    const auto start = std::chrono::steady_clock::now();
    const auto delivered = sendAndWait("hello", kThread, std::chrono::seconds(30));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CodexQuestionResponder::setTimeLimitSeconds(std::nullopt);
    EXPECT_EQ(delivered, false);
    EXPECT_GE(elapsed, limit);
    EXPECT_LE(elapsed, limit + 8.0);
    const pid_t pid = codex.pid();
    ASSERT_GT(pid, 0);
    // Nothing of the attempt stays behind.
    EXPECT_TRUE(testing::spinUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(5)));
}

} // namespace corvelle
