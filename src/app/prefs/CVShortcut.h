#pragma once

#include "app/prefs/CVAction.h"
#include "app/prefs/KeyPress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

/// One key binding: the key code of the key's US position, its characters without modifiers
/// (lower case, may be empty) and the modifier bits of `KeyBindingRules::mask`. Stored as the
/// JSON object {"characters", "keyCode", "modifiers"}.
struct CVShortcut
{
    std::uint16_t keyCode = 0;
    std::string characters;
    std::uint64_t modifiers = 0;

    bool operator==(const CVShortcut&) const = default;

    /// The binding a key press records, or none when that key may not be bound: without a
    /// modifier only Escape, Return, Tab and Space are taken (a bare letter is typing), and a
    /// key with neither a known key code nor characters cannot be told apart from others.
    static std::optional<CVShortcut> capture(const KeyPress& press);
    /// The binding an action has on a fresh installation: Shift+Super with a letter for approve,
    /// deny and jump (a chord no terminal program can be sent and no common desktop takes), Escape
    /// for collapse, which acts only in the panel (see `isGlobal`). Always Allow and Bypass grant
    /// lasting permission and have none.
    static std::optional<CVShortcut> defaultFor(CVAction action);
    /// The command palette's key, built into the panel and not rebindable: Control+K, shown
    /// wherever the palette's key is named.
    static CVShortcut palette();

    /// The stored JSON text.
    std::string encode() const;
    /// The binding in stored JSON text; none when a key is missing, has the wrong type, or holds
    /// a number the field cannot hold exactly (a key code outside 0…65535, a negative or
    /// fractional modifier value): such a value is refused, never cut to fit.
    static std::optional<CVShortcut> decode(std::string_view text);

    /// Whether the binding is taken from every other application while Corvelle runs: only a
    /// chord with Control, Alt or Super. A bare key or Shift with a key is typing everywhere else,
    /// so such a binding acts only while the panel has the keyboard.
    bool isGlobal() const;

    /// Whether the press triggers this binding (see `KeyBindingRules::matches`).
    bool matches(const KeyPress& press) const;
    /// As shown to people, in the names of a Linux keyboard: "Shift+Super+A", "Escape".
    std::string display() const;
};

} // namespace corvelle
