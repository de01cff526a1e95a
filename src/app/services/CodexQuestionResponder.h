#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvelle
{

/// Hands an answer for an asynchronous Codex question to the bundled reply script, which queues
/// it as the user's next message of the Codex thread.
class CodexQuestionResponder
{
public:
    using Completion = std::function<void(bool delivered)>;

    /// The script gets this long to report success.
    static constexpr double kTimeLimitSeconds = 15.0;
    /// The limit in force: kTimeLimitSeconds unless a test set a shorter one.
    static double timeLimitSeconds();
    /// Uses another limit (tests); absent restores kTimeLimitSeconds.
    static void setTimeLimitSeconds(std::optional<double> seconds);
    static constexpr const char* kScriptName = "corvelle-codex-reply.py";

    /// Runs the reply script with {"threadId": sessionID, "text": reply} on its standard input.
    /// `done` is called once, on the GUI thread: true when the script exited with status 0 in time.
    static void send(const std::string& reply, const std::string& sessionID, Completion done);

    /// The reply script in the application bundle's resources, when it is there.
    static std::optional<std::filesystem::path> scriptPath();
    /// Uses another script (tests); absent restores the bundle's.
    static void setScriptPath(std::optional<std::filesystem::path> path);
};

} // namespace corvelle
