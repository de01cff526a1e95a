/*
 * Checks the key-binding rules: the bit values of the four stored modifiers, how a saved binding
 * is matched against a key event, and how a binding is written out for display. Each behavior is a
 * table of named cases run in a loop, and SCOPED_TRACE names the case that fails. kCapsLock and
 * kFunction are bits outside the modifier mask, and they show that bits outside the mask affect
 * neither matching nor display.
 */
#include "core/terminal/KeyBindingRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace corvelle;
using K = KeyBindingRules;

namespace
{

// Neither bit falls inside K::mask (0x1E0000), so the cases below expect matches and display to
// ignore both.
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kFunction = 0x800000;

} // namespace

TEST(KeyBindingRules, ModifierBitsKeepTheirStoredValues)
{
    // These numbers are in users' saved settings; they must never drift.
    EXPECT_EQ(K::shift, 0x20000u);
    EXPECT_EQ(K::control, 0x40000u);
    EXPECT_EQ(K::option, 0x80000u);
    EXPECT_EQ(K::command, 0x100000u);
    // The mask is the OR of the four modifiers: 0x20000 | 0x40000 | 0x80000 | 0x100000 = 0x1E0000.
    EXPECT_EQ(K::mask, 0x1E0000u);
}

TEST(KeyBindingRules, MatchesComparesModifiersThenCharactersOrKeyCode)
{
    struct Case
    {
        const char* name;
        std::string storedCharacters;
        std::uint16_t storedKeyCode;
        std::uint64_t storedModifiers;
        std::string eventCharacters;
        std::uint16_t eventKeyCode;
        std::uint64_t eventModifiers;
        bool expected;
    };
    // The cases expect modifiers inside the mask to be equal on both sides, with no bit missing
    // and none extra. Characters are then compared without case when both sides have them, and key
    // codes are ignored: "y" on 16 matches "y" on 6. When either side has no characters, only the
    // key codes are compared: "" on 36 matches "\r" on 36 but not "\t" on 48.
    const Case cases[] = {
        {"case and caps lock are ignored",
         "a",
         0,
         K::command | K::shift,
         "A",
         0,
         K::command | K::shift | kCapsLock,
         true},
        {"missing modifier", "a", 0, K::command | K::shift, "a", 0, K::command, false},
        {"extra modifier", "a", 0, K::command, "a", 0, K::command | K::option, false},
        {"function bit is ignored", "k", 40, K::control, "k", 40, K::control | kFunction, true},
        {"characters decide, key codes are not compared", "y", 16, K::command, "y", 6, K::command, true},
        {"different characters on the same key", "y", 16, K::command, "z", 16, K::command, false},
        {"stored without characters matches on key code", "", 36, K::command, "\r", 36, K::command, true},
        {"stored without characters, other key", "", 36, K::command, "\t", 48, K::command, false},
        {"event without characters matches on key code", "x", 7, 0, "", 7, 0, true},
        {"event without characters, other key", "x", 7, 0, "", 8, 0, false},
        {"non-ASCII letters compare without case", "\u00e9", 0, K::option, "\u00c9", 1, K::option, true},
        {"no modifiers on either side", "j", 38, 0, "J", 38, kCapsLock, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(K::matches(c.storedCharacters,
                             c.storedKeyCode,
                             c.storedModifiers,
                             c.eventCharacters,
                             c.eventKeyCode,
                             c.eventModifiers),
                  c.expected);
    }
}

TEST(KeyBindingRules, DisplayWritesLinuxModifierNamesThenKeyName)
{
    struct Case
    {
        const char* name;
        std::uint16_t keyCode;
        std::string characters;
        std::uint64_t modifiers;
        std::string expected;
    };
    // The cases expect modifier names in the order Ctrl, Alt, Shift, Super, whatever order the
    // bits were ORed in, each followed by "+". Next comes a key name looked up from the key code
    // or characters, or else the characters in upper case. The key code decides for arrows: 124
    // with "x" still gives "Right". Empty characters on an unnamed key leave just "Super+".
    const Case cases[] = {
        {"return with super and shift", 36, "\r", K::command | K::shift, "Shift+Super+Return"},
        {"letter with control", 0, "k", K::control, "Ctrl+K"},
        {"all four in fixed order",
         49,
         " ",
         K::command | K::shift | K::option | K::control,
         "Ctrl+Alt+Shift+Super+Space"},
        {"other bits draw nothing", 53, "\x1b", kCapsLock | K::option, "Alt+Escape"},
        {"tab", 48, "\t", 0, "Tab"},
        {"backspace", 51, "\x7f", 0, "Backspace"},
        {"arrows", 123, "", 0, "Left"},
        {"right arrow", 124, "x", 0, "Right"},
        {"down arrow", 125, "", 0, "Down"},
        {"up arrow", 126, "", 0, "Up"},
        {"non-ASCII letter in upper case", 41, "\u00f6", K::command, "Super+\u00d6"},
        {"punctuation unchanged", 44, "/", K::command, "Super+/"},
        {"no characters", 99, "", K::command, "Super+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(K::display(c.keyCode, c.characters, c.modifiers), c.expected);
    }
}
