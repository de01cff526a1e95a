#pragma once

#include <optional>
#include <string>

namespace corvelle
{

/// What running one script gave: its text result, or an error with the engine's own
/// description, its error number and the application that refused, when the engine says.
struct ScriptOutcome
{
    std::optional<std::string> result;
    std::optional<std::string> error;
    std::optional<int> errorNumber;
    std::optional<std::string> application;
};

/// Runs the scripts that drive other applications. Linux has no AppleScript, so the engine here
/// reports every script as unavailable, without an error number; tests hand in their own.
/// GUI thread only; `run` returns when the script has finished.
class ScriptEngine
{
public:
    virtual ~ScriptEngine();

    virtual ScriptOutcome run(const std::string& source) = 0;
    /// Whether scripts can run at all.
    virtual bool available() const = 0;

    /// The engine the application uses; replaceable (not owned) for tests, null restores it.
    static ScriptEngine& shared();
    static void setShared(ScriptEngine* engine);
};

} // namespace corvelle
