/*
 * Starts the reply script as a python3 child process with one JSON line on its standard input, and
 * reports on the GUI thread whether it succeeded. Process-wide overrides of the script path and
 * the time limit replace the bundled defaults. Every exit path, including a missing script,
 * reports through answerOnGuiThread.
 */
#include "app/services/CodexQuestionResponder.h"

#include "core/base/Json.h"
#include "core/terminal/TerminalCommand.h"
#include "platform/AppLayout.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>

#include <system_error>

namespace corvelle
{
namespace
{

std::optional<std::filesystem::path> g_scriptOverride;
std::optional<double> g_timeLimitOverride;

std::optional<std::filesystem::path> bundledScript()
{
    const auto resources = AppLayout::resources();
    if (!resources)
        return std::nullopt;
    return *resources / CodexQuestionResponder::kScriptName;
}

void answerOnGuiThread(CodexQuestionResponder::Completion done, bool delivered)
{
    if (!done)
        return;
    // Without an application object there is no event loop to post to, so the completion runs at
    // once on the calling thread.
    if (!QCoreApplication::instance()) {
        done(delivered);
        return;
    }
    GuiThread::post([done = std::move(done), delivered] { done(delivered); });
}

} // namespace

std::optional<std::filesystem::path> CodexQuestionResponder::scriptPath()
{
    auto path = g_scriptOverride ? g_scriptOverride : bundledScript();
    std::error_code error;
    // A path that is absent, is not a regular file, or fails the check counts as no script; the
    // error code keeps is_regular_file from throwing.
    if (!path || !std::filesystem::is_regular_file(*path, error))
        return std::nullopt;
    return path;
}

void CodexQuestionResponder::setScriptPath(std::optional<std::filesystem::path> path)
{
    g_scriptOverride = std::move(path);
}

double CodexQuestionResponder::timeLimitSeconds()
{
    return g_timeLimitOverride.value_or(kTimeLimitSeconds);
}

void CodexQuestionResponder::setTimeLimitSeconds(std::optional<double> seconds)
{
    g_timeLimitOverride = seconds;
}

void CodexQuestionResponder::send(const std::string& reply, const std::string& sessionID, Completion done)
{
    const auto script = scriptPath();
    if (!script) {
        answerOnGuiThread(std::move(done), false);
        return;
    }
    const Json request = {{"threadId", sessionID}, {"text", reply}};
    std::string input = dumpJsonEscapingSlashes(request);
    input.push_back('\n');
    TerminalCommand::run(
        {{"/usr/bin/env", "python3", script->string()}},
        timeLimitSeconds(),
        std::move(input),
        [done = std::move(done)](bool succeeded) mutable { answerOnGuiThread(std::move(done), succeeded); });
}

} // namespace corvelle
