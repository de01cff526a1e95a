#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// Runs child programs: by absolute path with an argument list, never through a shell, with no
/// descriptor of ours but the ones asked for and every signal at its default. The one way the
/// application, the hook and the user's hook scripts start a program.
class ProcessRunner
{
public:
    struct Options
    {
        /// The child's environment ("NAME=value" each); absent keeps this process's.
        std::optional<std::vector<std::string>> environment;
        /// Bytes for the child's standard input; absent gives it /dev/null.
        std::optional<std::string> input;
        /// Collects standard output; otherwise it goes to /dev/null with standard error.
        bool captureOutput = false;
        /// The whole run's limit; over it the child gets SIGTERM and, 50 ms later, SIGKILL.
        double timeoutSeconds = 5;
    };

    struct Outcome
    {
        /// Started, fed its input and ended (output closed too) within the limit.
        bool finished = false;
        /// The wait status, when finished.
        int status = 0;
        std::string output;

        /// Finished with exit status 0.
        bool succeeded() const;
    };

    /// Runs `command` (the absolute path first, then the arguments) and waits for it. Blocks the
    /// calling thread; a write to a child that has gone may raise SIGPIPE in it, which callers
    /// that feed input keep blocked.
    static Outcome run(const std::vector<std::string>& command, const Options& options);

    /// Starts `command` with everything on /dev/null and leaves it to run; a thread of its own
    /// reaps it. False when it could not be started.
    static bool start(const std::vector<std::string>& command);

    /// Starts `command` like `start` and waits up to `settleSeconds` for it to end: its wait
    /// status when it ended by then, none when it is still running (it is left to run and reaped
    /// later) or could not be started (`started` tells which). Blocks the calling thread: for
    /// openers that exit at once when they fail and keep running while what they opened runs.
    static std::optional<int>
    startWatched(const std::vector<std::string>& command, double settleSeconds, bool* started = nullptr);
};

} // namespace corvelle
