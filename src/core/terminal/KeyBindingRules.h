#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvelle
{

/// Rules for the user's keyboard shortcuts: which modifier bits count, whether a key event triggers
/// a stored shortcut, and how a shortcut is written for people. Stateless.
///
/// A stored shortcut keeps the numbers of its original format: a macOS virtual key code, the key's
/// characters without modifiers, and the device-independent modifier bits below. `KeyEventAdapter`
/// (src/app/prefs) maps Qt and X11 key events onto them.
class KeyBindingRules
{
public:
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t mask = shift | control | option | command;

    /// Whether a key event triggers the stored shortcut: the four modifiers must agree exactly (caps lock
    /// and other bits are ignored); then the characters decide, compared without case, unless either side
    /// has none, in which case the key codes decide.
    static bool matches(std::string_view storedCharacters,
                        std::uint16_t storedKeyCode,
                        std::uint64_t storedModifiers,
                        std::string_view eventCharacters,
                        std::uint16_t eventKeyCode,
                        std::uint64_t eventModifiers);

    /// The shortcut as shown to people, in Linux names: "Ctrl+", "Alt+", "Shift+", "Super+" in
    /// that order, then the key's name ("Shift+Super+A", "Escape").
    static std::string display(std::uint16_t keyCode, std::string_view characters, std::uint64_t modifiers);

    /// The key part of `display`: a name for the special keys, else the characters in upper case.
    static std::string keyName(std::uint16_t keyCode, std::string_view characters);
};

} // namespace corvelle
