// The real OpenCode CLI (from npm) obeying Corvelle, offline: see opencode-live.py, which sets up
// a scripted model, a headless Corvelle and OpenCode in a temporary folder, and decides OpenCode's
// permission requests with the command-line client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

constexpr int kSkipped = 77;

struct Outcome
{
    int status = -1;
    std::string output;
};

/// Runs the driver script with `mode`; its standard output and error together.
Outcome drive(const std::string& mode)
{
    char pattern[] = "/tmp/cv-opencode-live-XXXXXX";
    if (!::mkdtemp(pattern))
        return {};
    const fs::path folder = pattern;
    const fs::path log = folder / "driver.out";
    const std::string source = CORVELLE_SOURCE_DIR;
    const std::string binary = CORVELLE_BINARY_DIR;
    std::vector<std::string> args = {"/usr/bin/python3",
                                     source + "/tests/live/opencode-live.py",
                                     "--mode",
                                     mode,
                                     "--bundle",
                                     fs::path(CORVELLE_MACOS_DIR).parent_path().parent_path().string(),
                                     "--cache",
                                     binary + "/live-agents"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    int status = 0;
    if (error == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    std::ifstream in(log);
    outcome.output.assign(std::istreambuf_iterator<char>(in), {});
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return outcome;
}

class OpenCodeLive : public ::testing::TestWithParam<const char*>
{
};

// OpenCode asks before running `touch marker.txt`; `corvelle approve` makes it run the command
// and `corvelle deny` refuses it, and OpenCode's own prompt goes away with either decision: under
// `opencode serve`, under a password-protected `opencode serve`, and in the terminal interface.
TEST_P(OpenCodeLive, ObeysCorvellesDecisions)
{
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_FAIL() << "python3 is not installed (scripts/install-deps.sh --tests installs it)";
    const Outcome outcome = drive(GetParam());
    if (outcome.status == kSkipped)
        GTEST_SKIP() << outcome.output;
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         OpenCodeLive,
                         ::testing::Values("serve", "protected-serve", "interactive"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
