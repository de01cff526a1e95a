/*
 * Names the terminal a process runs in, either from its environment or from a list of executable
 * paths. detect copies the variables named in metaKeys, then checks terminal-specific variables in
 * a fixed order before it falls back to TERM_PROGRAM through displayName. nameFromProcessList
 * matches paths against a table of case-folded substrings. All loose text matching goes through
 * Unicode case folding.
 */
#include "core/terminal/TerminalDetector.h"

#include "core/base/Text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <utility>

namespace corvelle
{
namespace
{

// Folds case the Unicode way; paths that are not valid UTF-8 fall back to ASCII lower case.
std::string foldCase(std::string_view text)
{
    utf8proc_uint8_t* folded = nullptr;
    const auto length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()),
                     &folded,
                     static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc_map allocates the result and returns a negative error code on bad input; the buffer
    // is freed on both paths.
    if (length >= 0) {
        std::string result(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
        std::free(folded);
        return result;
    }
    std::free(folded);
    return lowerAscii(text);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle)
{
    return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

// Matched in this order as case-folded substrings of an executable path; the first hit names the
// terminal. An Electron path counts as VS Code.
const std::pair<const char*, const char*> kProcessNames[] = {
    {"iTerm", "iTerm"},
    {"wezterm", "WezTerm"},
    {"kitty", "kitty"},
    {"alacritty", "Alacritty"},
    {"ghostty", "Ghostty"},
    {"Terminal", "Terminal"},
    {"Warp", "Warp"},
    {"Hyper", "Hyper"},
    {"tabby", "Tabby"},
    {"rio", "Rio"},
    {"zed", "Zed"},
    {"Wave", "Wave"},
    {"Cursor", "Cursor"},
    {"Windsurf", "Windsurf"},
    {"Electron", "VS Code"},
};

// Exact, case-sensitive TERM_PROGRAM values and the names they give.
const std::pair<const char*, const char*> kTermPrograms[] = {
    {"iTerm.app", "iTerm"},
    {"Apple_Terminal", "Terminal"},
    {"WarpTerminal", "Warp"},
    {"WezTerm", "WezTerm"},
    {"Hyper", "Hyper"},
    {"Tabby", "Tabby"},
    {"rio", "Rio"},
    {"zed", "Zed"},
    {"waveterm", "Wave"},
};

const std::string* find(const TerminalDetector::Environment& env, const std::string& key)
{
    const auto found = env.find(key);
    return found == env.end() ? nullptr : &found->second;
}

bool holds(const TerminalDetector::Environment& env, const std::string& key)
{
    return env.contains(key);
}

} // namespace

TerminalDetector::Detection TerminalDetector::detect(const Environment& env)
{
    Detection result;
    // Each key of metaKeys that the environment holds is copied into meta unchanged.
    for (const auto key : metaKeys) {
        if (const auto* value = find(env, std::string(key)))
            result.meta.emplace(key, *value);
    }

    const auto* termProgram = find(env, "TERM_PROGRAM");
    const auto* emulator = find(env, "TERMINAL_EMULATOR");
    // The first matching check wins, so terminal-specific variables outrank TERM_PROGRAM. An
    // environment with only KITTY_WINDOW_ID and TERM_PROGRAM=vscode gives "kitty". When nothing
    // matches, the name stays as Detection starts it.
    if (holds(env, "GHOSTTY_RESOURCES_DIR") || holds(env, "GHOSTTY_BIN_DIR"))
        result.name = "Ghostty";
    else if (holds(env, "WEZTERM_PANE") || (termProgram && *termProgram == "WezTerm"))
        result.name = "WezTerm";
    else if (holds(env, "KITTY_WINDOW_ID"))
        result.name = "kitty";
    else if (holds(env, "ALACRITTY_WINDOW_ID") || holds(env, "ALACRITTY_SOCKET"))
        result.name = "Alacritty";
    else if (holds(env, "ZELLIJ"))
        result.name = "Zellij";
    else if (emulator && emulator->find("JetBrains") != std::string::npos)
        result.name = "JetBrains";
    else if (termProgram && !termProgram->empty())
        result.name = displayName(*termProgram, env);
    return result;
}

std::optional<std::string> TerminalDetector::nameFromProcessList(const std::vector<std::string>& paths)
{
    // Paths are tried in the given order and, within one path, the needles in table order. For
    // "/Applications/Ghostty.app/Contents/MacOS/ghostty" no earlier needle occurs, so the result
    // is "Ghostty".
    for (const auto& path : paths) {
        const auto folded = foldCase(path);
        for (const auto& [needle, name] : kProcessNames) {
            if (folded.find(foldCase(needle)) != std::string::npos)
                return name;
        }
    }
    return std::nullopt;
}

std::string TerminalDetector::displayName(std::string_view termProgram, const Environment& env)
{
    for (const auto& [value, name] : kTermPrograms) {
        if (termProgram == value)
            return name;
    }
    if (termProgram == "vscode") {
        // Cursor, Windsurf and Antigravity are VS Code builds; only their paths and bundle ids tell.
        std::string hints;
        // The values present are joined with blanks and searched without regard to case. Cursor is
        // tested before Windsurf and Antigravity, and when none of them is found the result is "VS
        // Code".
        for (const char* key : {"VSCODE_GIT_ASKPASS_MAIN", "VSCODE_GIT_ASKPASS_NODE", "__CFBundleIdentifier"}) {
            if (const auto* value = find(env, key)) {
                if (!hints.empty())
                    hints += ' ';
                hints += *value;
            }
        }
        if (containsIgnoringCase(hints, "cursor"))
            return "Cursor";
        if (containsIgnoringCase(hints, "windsurf"))
            return "Windsurf";
        if (containsIgnoringCase(hints, "antigravity"))
            return "Antigravity";
        return "VS Code";
    }
    // Any other value is returned unchanged, except that one containing "ghostty" in any case
    // becomes "Ghostty".
    if (containsIgnoringCase(termProgram, "ghostty"))
        return "Ghostty";
    return std::string(termProgram);
}

} // namespace corvelle
