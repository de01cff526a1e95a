/*
 * Decides how to type text into an agent's terminal. `make` first rejects text holding control
 * characters other than CR and LF, then asks TerminalMeta for a pane address. A pane address
 * yields argument vectors, with the text escaped where that tool needs it. Without one, a tty and
 * a terminal name select a script built from an escaped copy of the text. Each pane case returns
 * before the script branch, so a plan holds commands or a script, never both.
 */
#include "core/terminal/InjectionPlan.h"

#include "core/base/Text.h"
#include "core/terminal/TerminalCommand.h"
#include "core/terminal/TerminalMeta.h"

namespace corvelle
{
namespace
{

// kitty reads send-text's argument as the body of a Python string literal: backslashes and quotes
// would otherwise be decoded, and a raw carriage return would arrive as a line feed.
std::string kittyText(std::string_view text, bool submit)
{
    std::string escaped;
    escaped.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\\' || c == '\'')
            escaped += '\\';
        escaped += c;
    }
    if (submit)
        escaped += "\\r";
    return escaped;
}

std::string appleScriptString(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Quotes and backslashes get a backslash before them, so they cannot close the script's string
    // literal early.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            escaped += "\\n";
            ++i;
        } else if (c == '\n' || c == '\r')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

std::string iTermScript(const std::string& device, const std::string& text, bool submit)
{
    // Walks every session of every window and writes only into the one whose tty matches,
    // returning "ok" there; with no match the script ends without that result. Without submit,
    // "newline NO" stops write text from adding its Return.
    return "tell application \"iTerm2\"\n"
           "    repeat with w in windows\n"
           "        repeat with t in tabs of w\n"
           "            repeat with s in sessions of t\n"
           "                if tty of s is \""
           + device
           + "\" then\n"
             "                    tell s to write text \""
           + text + "\"" + (submit ? "" : " newline NO")
           + "\n"
             "                    return \"ok\"\n"
             "                end if\n"
             "            end repeat\n"
             "        end repeat\n"
             "    end repeat\n"
             "end tell";
}

std::string terminalScript(const std::string& device, const std::string& text)
{
    // Tabs are matched by tty in the same way. `do script` runs the text as a command, which
    // includes pressing Return, so `make` builds this script only when submit is set.
    return "tell application \"Terminal\"\n"
           "    repeat with w in windows\n"
           "        repeat with t in tabs of w\n"
           "            if tty of t is \""
           + device
           + "\" then\n"
             "                do script \""
           + text
           + "\" in t\n"
             "                return \"ok\"\n"
             "            end if\n"
             "        end repeat\n"
             "    end repeat\n"
             "end tell";
}

} // namespace

InjectionPlan InjectionPlan::make(const std::optional<std::string>& terminal,
                                  const std::optional<std::string>& tty,
                                  const Meta& meta,
                                  std::string_view text,
                                  bool submit)
{
    InjectionPlan plan;
    // Line breaks can be typed only where the script escapes them; any other control character
    // would reach the agent as a key (Escape, Ctrl-C, Ctrl-D) instead of as text.
    std::string withoutLineBreaks(text);
    // A copy without CR and LF lets the control-character test ignore line breaks, and its shorter
    // length shows whether any were present.
    std::erase_if(withoutLineBreaks, [](char c) { return c == '\r' || c == '\n'; });
    if (hasControlCharacter(withoutLineBreaks))
        return plan;
    const bool hasLineBreak = withoutLineBreaks.size() != text.size();
    const std::string typed(text);

    using Kind = TerminalMeta::PaneAddress::Kind;
    const auto pane = TerminalMeta::paneAddress(meta);
    // The pane roads type a line at a time; a line break would send the line before it is whole.
    if (pane.kind != Kind::none && hasLineBreak)
        return plan;
    switch (pane.kind) {
    case Kind::tmux:
        // -l sends the text literally rather than as key names. Return is sent as a separate
        // "Enter" key, so it comes after the whole text.
        plan.commands.push_back(
            {"/usr/bin/env", "tmux", "-S", pane.server, "send-keys", "-t", pane.pane, "-l", "--", typed});
        if (submit)
            plan.commands.push_back({"/usr/bin/env", "tmux", "-S", pane.server, "send-keys", "-t", pane.pane, "Enter"});
        return plan;
    case Kind::wezterm:
        // --no-paste sends the text as typed rather than as a paste, and the carriage return
        // appended for submit acts as Return.
        plan.commands.push_back({"/usr/bin/env",
                                 "wezterm",
                                 "cli",
                                 "send-text",
                                 "--pane-id",
                                 pane.pane,
                                 "--no-paste",
                                 "--",
                                 submit ? typed + "\r" : typed});
        return plan;
    case Kind::kitty:
        // Gets the escaped form of `text`; line breaks were already refused on this path.
        plan.commands.push_back({"/usr/bin/env",
                                 "kitty",
                                 "@",
                                 "--to",
                                 pane.server,
                                 "send-text",
                                 "--match",
                                 "id:" + pane.pane,
                                 "--",
                                 kittyText(text, submit)});
        return plan;
    case Kind::none:
        break;
    }

    // Without a valid tty there is no tab to find, so the plan stays empty.
    if (!tty || !TerminalCommand::validTTY(*tty))
        return plan;
    // A bare name such as "ttys001" becomes "/dev/ttys001"; a full path is kept as it is.
    const std::string device = tty->starts_with("/dev/") ? *tty : "/dev/" + *tty;
    const std::string escaped = appleScriptString(text);
    if (terminal == "iTerm")
        plan.appleScript = iTermScript(device, escaped, submit);
    else if (terminal == "Terminal" && submit)
        plan.appleScript = terminalScript(device, escaped);
    // Other terminal names, and "Terminal" without submit, get no script, so `isSupported` reports
    // false.
    return plan;
}

} // namespace corvelle
