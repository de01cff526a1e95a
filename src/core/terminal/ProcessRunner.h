#pragma once

#include "core/base/UniqueFd.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvelle
{

/// Runs child programs: by absolute path with an argument list, never through a shell, with no
/// descriptor of ours but the ones asked for and every signal at its default.
///
/// The rule for child processes: every child that is run to its end (`run`) or started and left to
/// run (`start`, `startWatched`) goes through this type, in the hook, the client and the
/// application alike. `run` and `startWatched` block, so the application calls them only off the
/// GUI thread (a `BackgroundWork` job, a `FileThreads` task, a thread of its own). `QProcess` is
/// used only where the GUI thread follows a child while it runs and hears of its end as a signal,
/// never waiting for it: the SSH tunnels and the steps that set a host up (`SSHTunnelManager`).
class ProcessRunner
{
public:
    struct Options
    {
        /// The child's environment ("NAME=value" each); absent gives it `childEnvironment()`.
        std::optional<std::vector<std::string>> environment;
        /// Bytes for the child's standard input; absent gives it /dev/null.
        std::optional<std::string> input;
        /// Collects standard output; otherwise it goes to /dev/null.
        bool captureOutput = false;
        /// Collects standard error apart from the output; otherwise it goes to /dev/null.
        bool captureErrors = false;
        /// The whole run's limit; over it the child gets SIGTERM and, 50 ms later, SIGKILL.
        double timeoutSeconds = 5;
    };

    struct Outcome
    {
        /// The program was started.
        bool started = false;
        /// Started, fed its input and ended (output closed too) within the limit.
        bool finished = false;
        /// The wait status, when finished.
        int status = 0;
        std::string output;
        std::string errors;

        /// Finished with exit status 0.
        bool succeeded() const;
    };

    /// Runs `command` (the absolute path first, then the arguments) and waits for it. Blocks the
    /// calling thread; a write to a child that has gone may raise SIGPIPE in it, which callers
    /// that feed input keep blocked.
    static Outcome run(const std::vector<std::string>& command, const Options& options);

    /// Starts `command` with everything on /dev/null, in `folder` when given, and leaves it to
    /// run; a thread of its own reaps it. False when it could not be started.
    static bool start(const std::vector<std::string>& command,
                      const std::optional<std::filesystem::path>& folder = std::nullopt);

    /// Starts `command` like `start` and waits up to `settleSeconds` for it to end: its wait
    /// status when it ended by then, none when it is still running (it is left to run and reaped
    /// later) or could not be started (`started` tells which). Blocks the calling thread: for
    /// openers that exit at once when they fail and keep running while what they opened runs.
    static std::optional<int>
    startWatched(const std::vector<std::string>& command, double settleSeconds, bool* started = nullptr);

    /// A child left to run while its standard output is read as it comes (its input and errors on
    /// /dev/null). Whoever holds it ends it with `finish`.
    struct Streaming
    {
        pid_t pid = -1;
        UniqueFd pidfd;
        /// Our end of its standard output.
        UniqueFd output;
    };

    /// Starts `command` with its output on a pipe of ours; none when it could not be started.
    static std::optional<Streaming> startStreaming(const std::vector<std::string>& command);
    /// Ends `child` (SIGTERM, then SIGKILL after a short grace) if it still runs, and reaps it.
    /// Blocks for at most the grace: off the GUI thread.
    static void finish(Streaming& child);

    /// Leaves the variables named out of every child's environment: the switches this process
    /// set for itself (a display backend, a drawing path), which would change how the user's own
    /// programs run. Call it with only what this process added, never what the user had set.
    static void withholdFromChildren(std::vector<std::string> names);
    /// This process's environment as a child gets it ("NAME=value" each), without what is withheld.
    static std::vector<std::string> childEnvironment();
};

} // namespace corvelle
