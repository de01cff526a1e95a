#pragma once

#include "app/services/CodexQuestionResponder.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvelle::testing
{

namespace fs = std::filesystem;

// A `codex` first on PATH that records its arguments (NUL-separated) and its pid, then exits with
// the status `setStatus` gave, or first turns into `sleep` for what `setSleep` gave.
// The fake is steered through files in its folder rather than through the environment: changing
// the environment while the code under test runs threads of its own is a data race.
// While it exists the reply script gets `kScriptLimit` rather than the application's limit: a
// loaded machine has taken ten seconds to start python under the sanitizers, and a test of what
// the script does must not fail on how long that took. A test of the limit sets its own.
class FakeCodex
{
public:
    FakeCodex()
    {
        const char* path = std::getenv("PATH");
        const fs::path bin = m_dir.path() / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "codex")
            << "#!/bin/sh\n"
               "echo $$ > \"$FAKE_CODEX_DIR/pid\"\n"
               "echo run >> \"$FAKE_CODEX_DIR/runs\"\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_CODEX_DIR/args\"\n"
               "if [ -f \"$FAKE_CODEX_DIR/sleep\" ]; then\n"
               "    exec sleep \"$(cat \"$FAKE_CODEX_DIR/sleep\")\"\n"
               "fi\n"
               "status=0\n"
               "if [ -f \"$FAKE_CODEX_DIR/status\" ]; then status=$(cat \"$FAKE_CODEX_DIR/status\"); fi\n"
               "exit \"$status\"\n";
        ::chmod((bin / "codex").c_str(), 0755);
        m_path.emplace("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
        CodexQuestionResponder::setScriptPath(fs::path(CORVELLE_SOURCE_DIR) / "src/resources/corvelle-codex-reply.py");
        CodexQuestionResponder::setTimeLimitSeconds(kScriptLimit.count());
    }
    ~FakeCodex()
    {
        CodexQuestionResponder::setTimeLimitSeconds(std::nullopt);
        CodexQuestionResponder::setScriptPath(std::nullopt);
    }

    /// The reply script's limit while the fake exists.
    static constexpr std::chrono::seconds kScriptLimit{60};
    /// Longer than any run of the script can take short of a hang.
    static constexpr std::chrono::seconds kHung = kScriptLimit + std::chrono::seconds(30);
    std::string folder() const
    {
        return m_dir.path().string();
    }
    /// The arguments of the last run, or absent when codex never ran.
    std::optional<std::vector<std::string>> arguments() const
    {
        std::ifstream in(folder() + "/args", std::ios::binary);
        if (!in)
            return std::nullopt;
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0'))
            args.push_back(arg);
        return args;
    }
    /// How often codex was started.
    int runs() const
    {
        std::ifstream in(folder() + "/runs");
        int count = 0;
        for (std::string line; std::getline(in, line);)
            ++count;
        return count;
    }
    /// The status the next runs exit with.
    void setStatus(int status) const
    {
        std::ofstream(folder() + "/status") << status << "\n";
    }
    /// Seconds the next runs sleep before they end with status 0; absent: they do not sleep.
    void setSleep(const std::optional<std::string>& seconds) const
    {
        if (seconds)
            std::ofstream(folder() + "/sleep") << *seconds << "\n";
        else
            fs::remove(folder() + "/sleep");
    }
    pid_t pid() const
    {
        std::ifstream in(folder() + "/pid");
        pid_t value = 0;
        in >> value;
        return value;
    }

private:
    ScopedTempDir m_dir{"cv-fake-codex"};
    std::optional<ScopedEnv> m_path;
    ScopedEnv m_folder{"FAKE_CODEX_DIR", m_dir.path().string()};
};

} // namespace corvelle::testing
