#include "platform/KeystrokeTyper.h"

#include "core/terminal/TerminalCommand.h"
#include "platform/GuiThread.h"
#include "platform/X11Windows.h"

#include <unistd.h>

namespace corvelle
{
namespace
{

// xdotool waits this long between keys; short, yet long enough for slow terminals.
constexpr const char* kKeyDelayMs = "2";
constexpr double kBaseTimeoutSeconds = 5;

bool stillActive(KeystrokeTyper::Window window)
{
    const auto active = X11Windows::activeWindow();
    return active && *active == window;
}

// Runs the typing program with `arguments`; answers on the GUI thread.
void run(const std::string& program,
         std::vector<std::string> arguments,
         double timeoutSeconds,
         KeystrokeTyper::Completion done)
{
    arguments.insert(arguments.begin(), program);
    TerminalCommand::run(
        {std::move(arguments)}, timeoutSeconds, std::nullopt, [done = std::move(done)](bool succeeded) {
            GuiThread::post([done, succeeded] { done(succeeded); });
        });
}

} // namespace

KeystrokeTyper::~KeystrokeTyper() = default;

XdotoolTyper::XdotoolTyper(std::string program)
    : m_program(std::move(program))
{
}

bool XdotoolTyper::available() const
{
    return X11Windows::connection() && ::access(m_program.c_str(), X_OK) == 0;
}

void XdotoolTyper::type(Window window, const std::string& text, bool submit, Completion done)
{
    if (!available() || !stillActive(window)) {
        done(false);
        return;
    }
    // Long replies take longer to type; the limit grows with them.
    const double limit = kBaseTimeoutSeconds + static_cast<double>(text.size()) * 0.02;
    run(m_program,
        {"type", "--clearmodifiers", "--delay", kKeyDelayMs, "--", text},
        limit,
        [program = m_program, window, submit, done](bool typed) {
            if (!typed || !submit) {
                done(typed);
                return;
            }
            // Return sends the line: only into the window that was checked.
            if (!stillActive(window)) {
                done(false);
                return;
            }
            run(program, {"key", "--clearmodifiers", "Return"}, kBaseTimeoutSeconds, done);
        });
}

void XdotoolTyper::press(Window window, const std::string& keysym, bool shift, Completion done)
{
    if (!available() || keysym.empty() || !stillActive(window)) {
        done(false);
        return;
    }
    run(m_program,
        {"key", "--clearmodifiers", shift ? "shift+" + keysym : keysym},
        kBaseTimeoutSeconds,
        std::move(done));
}

} // namespace corvelle
