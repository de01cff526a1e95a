#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvelle
{

/// Types text or presses keys into one X11 window, and only while that window is the active
/// one: the check comes first, so nothing is typed once another window has come to the front.
/// The answer comes once, on the GUI thread.
class KeystrokeTyper
{
public:
    using Window = std::uint32_t;
    using Completion = std::function<void(bool delivered)>;

    virtual ~KeystrokeTyper();

    /// Whether typing can work at all here (an X11 display and the typing program).
    virtual bool available() const = 0;
    /// Types `text` into `window`; with `submit` presses Return afterwards, after checking once
    /// more that `window` is still active.
    virtual void type(Window window, const std::string& text, bool submit, Completion done) = 0;
    /// Presses one key, by its X keysym name ("Escape", "Tab"), with Shift held when asked.
    virtual void press(Window window, const std::string& keysym, bool shift, Completion done) = 0;
};

/// Types with xdotool (XTEST), which sends to whatever has the keyboard: hence the active-window
/// check before every step.
class XdotoolTyper final : public KeystrokeTyper
{
public:
    /// `program`: the xdotool to run (an absolute path).
    explicit XdotoolTyper(std::string program = "/usr/bin/xdotool");

    bool available() const override;
    void type(Window window, const std::string& text, bool submit, Completion done) override;
    void press(Window window, const std::string& keysym, bool shift, Completion done) override;

private:
    std::string m_program;
};

} // namespace corvelle
