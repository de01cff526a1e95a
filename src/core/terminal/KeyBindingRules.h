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
/// characters without modifiers, and the device-independent modifier bits below. A Qt key event maps
/// onto it like this (the mapping itself lives with the shortcut monitor):
/// - modifiers: Qt::ShiftModifier -> shift, Qt::ControlModifier -> control, Qt::AltModifier -> option,
///   Qt::MetaModifier (the Super/Windows key) -> command; Qt::KeypadModifier and others are dropped.
/// - key code: from QKeyEvent::key(), never from nativeVirtualKey() (an X11 keysym here):
///   Key_Return/Key_Enter 36, Key_Tab 48, Key_Space 49, Key_Backspace 51, Key_Escape 53, Key_Left 123,
///   Key_Right 124, Key_Down 125, Key_Up 126; letters and digits by their ANSI key position
///   (A 0, S 1, D 2, F 3, H 4, G 5, Z 6, X 7, C 8, V 9, B 11, Q 12, W 13, E 14, R 15, Y 16, T 17,
///   1 18, 2 19, 3 20, 4 21, 6 22, 5 23, 9 25, 7 26, 8 28, 0 29, O 31, U 32, I 34, P 35, L 37, J 38,
///   K 40, N 45, M 46); any other key 0xFFFF, so it matches through its characters only.
/// - characters: the key's own text without modifiers, lower case for letters; when QKeyEvent::text()
///   is empty or a control character (Ctrl+K gives U+000B), the text of the Qt::Key instead.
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

    /// The shortcut as shown to people: modifier glyphs in the order ⌃⌥⇧⌘, then the key's name.
    static std::string display(std::uint16_t keyCode, std::string_view characters, std::uint64_t modifiers);

    /// The key part of `display`: a name for the special keys, else the characters in upper case.
    static std::string keyName(std::uint16_t keyCode, std::string_view characters);
};

} // namespace corvelle
