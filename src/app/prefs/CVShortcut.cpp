#include "app/prefs/CVShortcut.h"

#include "core/base/Json.h"
#include "core/terminal/KeyBindingRules.h"

#include <cmath>
#include <limits>

namespace corvelle
{
namespace
{

constexpr std::uint16_t kEscape = 53;
constexpr std::uint16_t kReturn = 36;
constexpr std::uint16_t kTab = 48;
constexpr std::uint16_t kSpace = 49;
// Keys the adapter has no US position for.
constexpr std::uint16_t kUnknownKey = 0xFFFF;

// A JSON number as an unsigned whole number no larger than `limit`; none for anything the field
// would have to narrow or round.
std::optional<std::uint64_t> wholeNumber(const Json& value, std::uint64_t limit)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= limit ? std::optional(number) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0 || static_cast<std::uint64_t>(number) > limit)
            return std::nullopt;
        return static_cast<std::uint64_t>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 itself is out of range; every double below it that is whole converts exactly.
        if (!std::isfinite(number) || number < 0 || number != std::floor(number) || number >= 18446744073709551616.0)
            return std::nullopt;
        const auto whole = static_cast<std::uint64_t>(number);
        return whole <= limit ? std::optional(whole) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<CVShortcut> CVShortcut::capture(const KeyPress& press)
{
    const std::uint64_t modifiers = press.modifiers & KeyBindingRules::mask;
    if (modifiers == 0 && press.keyCode != kEscape && press.keyCode != kReturn && press.keyCode != kTab
        && press.keyCode != kSpace)
        return std::nullopt;
    if (press.keyCode == kUnknownKey && press.characters.empty())
        return std::nullopt;
    return CVShortcut{press.keyCode, press.characters, modifiers};
}

std::optional<CVShortcut> CVShortcut::defaultFor(CVAction action)
{
    // A bound chord is taken from every application, so the defaults must be keys nobody types
    // for anything else. Terminal emulators send no program Super (xterm, VTE, Konsole, kitty,
    // alacritty), so bash/readline, zsh, tmux, screen, vim, emacs and less cannot bind it; Control
    // or Alt with a letter, with Shift or not, are all theirs. Desktops that reserve Super chords
    // leave these free by default (as shipped): GNOME takes Super+A, Super+D (some versions),
    // Ctrl+Super+D, Alt+Super+S, Shift+Super+S (screenshot) and Shift+Super with arrows, Home,
    // End, Page Up/Down, Tab and Space; KDE Plasma Meta+E, Meta+D, Meta+L, Meta+V, Meta+W,
    // Meta+Shift+S and Meta+Shift+Tab; Xfce Super+E, F, L, M, P, R, T and W; openbox W-d, W-e,
    // W-F1…F4 and Shift+W with arrows. None of them uses Shift+Super+A, D or J.
    constexpr std::uint64_t kChord = KeyBindingRules::shift | KeyBindingRules::command;
    switch (action) {
    case CVAction::approve:
        return CVShortcut{0, "a", kChord};
    case CVAction::deny:
        return CVShortcut{2, "d", kChord};
    case CVAction::jump:
        return CVShortcut{38, "j", kChord};
    case CVAction::collapse:
        // Vim's and less's key: it collapses only while the panel has the keyboard.
        return CVShortcut{kEscape, "", 0};
    case CVAction::alwaysAllow:
    case CVAction::bypass:
        // Lasting permission is given from the panel, or from a key the user chose.
        return std::nullopt;
    }
    return std::nullopt;
}

CVShortcut CVShortcut::palette()
{
    return {40, "k", KeyBindingRules::control};
}

std::string CVShortcut::encode() const
{
    Json json = Json::object();
    json["keyCode"] = keyCode;
    json["characters"] = characters;
    json["modifiers"] = modifiers;
    return dumpJson(json);
}

std::optional<CVShortcut> CVShortcut::decode(std::string_view text)
{
    const auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto keyCode = json->find("keyCode");
    const auto characters = json->find("characters");
    const auto modifiers = json->find("modifiers");
    if (keyCode == json->end() || characters == json->end() || modifiers == json->end())
        return std::nullopt;
    if (!characters->is_string())
        return std::nullopt;
    const auto code = wholeNumber(*keyCode, std::numeric_limits<std::uint16_t>::max());
    const auto flags = wholeNumber(*modifiers, std::numeric_limits<std::uint64_t>::max());
    if (!code || !flags)
        return std::nullopt;
    return CVShortcut{static_cast<std::uint16_t>(*code), characters->get<std::string>(), *flags};
}

bool CVShortcut::isGlobal() const
{
    return (modifiers & (KeyBindingRules::control | KeyBindingRules::option | KeyBindingRules::command)) != 0;
}

bool CVShortcut::matches(const KeyPress& press) const
{
    return KeyBindingRules::matches(characters, keyCode, modifiers, press.characters, press.keyCode, press.modifiers);
}

std::string CVShortcut::display() const
{
    return KeyBindingRules::display(keyCode, characters, modifiers);
}

} // namespace corvelle
