// Qt and X11 key events onto the stored form of a binding and back, for every key the bindings
// name and for each modifier.
#include "app/prefs/KeyEventAdapter.h"

#include "app/prefs/CVShortcut.h"
#include "core/terminal/KeyBindingRules.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

using namespace corvelle;

namespace
{

// One key in each form the adapter converts: the Qt key with its unmodified text, the X11 keysym,
// and the stored key code with characters. Keys such as Return, Tab and Escape store empty
// characters even though Qt reports a control character for them, so only the key code identifies
// them.
struct KeyCase
{
    const char* name;
    Qt::Key qtKey;
    QString qtText; // what Qt reports without modifiers
    std::uint32_t keysym;
    std::uint16_t keyCode;
    std::string characters;
};

const std::vector<KeyCase>& keys()
{
    // Static, so the table is built once and the returned reference stays valid across both loops.
    // The comma row expects key code 0xFFFF, the same value SecondaryFormsOfTheSameKeys expects
    // for F5 and for letters beyond ASCII.
    static const std::vector<KeyCase> table{
        {"Return", Qt::Key_Return, "\r", 0xff0d, 36, ""},
        {"Tab", Qt::Key_Tab, "\t", 0xff09, 48, ""},
        {"Space", Qt::Key_Space, " ", 0x20, 49, " "},
        {"Delete", Qt::Key_Backspace, "\b", 0xff08, 51, ""},
        {"Escape", Qt::Key_Escape, "\x1b", 0xff1b, 53, ""},
        {"Left", Qt::Key_Left, "", 0xff51, 123, ""},
        {"Right", Qt::Key_Right, "", 0xff53, 124, ""},
        {"Down", Qt::Key_Down, "", 0xff54, 125, ""},
        {"Up", Qt::Key_Up, "", 0xff52, 126, ""},
        {"A", Qt::Key_A, "a", 'a', 0, "a"},
        {"S", Qt::Key_S, "s", 's', 1, "s"},
        {"G", Qt::Key_G, "g", 'g', 5, "g"},
        {"B", Qt::Key_B, "b", 'b', 11, "b"},
        {"L", Qt::Key_L, "l", 'l', 37, "l"},
        {"N", Qt::Key_N, "n", 'n', 45, "n"},
        {"M", Qt::Key_M, "m", 'm', 46, "m"},
        {"Z", Qt::Key_Z, "z", 'z', 6, "z"},
        {"0", Qt::Key_0, "0", '0', 29, "0"},
        {"1", Qt::Key_1, "1", '1', 18, "1"},
        {"5", Qt::Key_5, "5", '5', 23, "5"},
        {"9", Qt::Key_9, "9", '9', 25, "9"},
        {"comma", Qt::Key_Comma, ",", ',', 0xFFFF, ","},
    };
    return table;
}

// One modifier set in its Qt form, its X11 mask and its stored bits. The masks follow the X11 core
// protocol (0x01 Shift, 0x04 Control, 0x08 Mod1, 0x40 Mod4), so the combined row is 0x04 | 0x40 =
// 0x44 with stored bits control | command. Alt is paired with option and Meta with command.
struct ModifierCase
{
    const char* name;
    Qt::KeyboardModifiers qt;
    std::uint16_t x11;
    std::uint64_t bits;
};

const std::vector<ModifierCase>& modifiers()
{
    static const std::vector<ModifierCase> table{
        {"none", Qt::NoModifier, 0, 0},
        {"shift", Qt::ShiftModifier, 0x01, KeyBindingRules::shift},
        {"control", Qt::ControlModifier, 0x04, KeyBindingRules::control},
        {"alt", Qt::AltModifier, 0x08, KeyBindingRules::option},
        {"super", Qt::MetaModifier, 0x40, KeyBindingRules::command},
        {"control+super",
         Qt::ControlModifier | Qt::MetaModifier,
         0x44,
         KeyBindingRules::control | KeyBindingRules::command},
    };
    return table;
}

// The text Qt gives with modifiers held: a control character with Control, upper case with Shift.
QString textWith(const KeyCase& key, Qt::KeyboardModifiers held)
{
    // Keys with no text, such as the arrows, stay empty whatever is held.
    if (key.qtText.isEmpty())
        return {};
    // Control takes precedence over Shift for letters: the upper-case letter minus '@' gives its
    // control code. For example 'k' becomes 'K' (0x4B), and 0x4B - 0x40 = 0x0B, the same \x0b the
    // Control+K case below passes. Digits, comma and space fall through with Control unchanged.
    if ((held & Qt::ControlModifier) && key.qtText[0].isLetter())
        return QString(QChar(static_cast<char16_t>(key.qtText[0].toUpper().unicode() - '@')));
    // Only letters change here; digits and punctuation keep their unshifted text, so Shift with
    // Key_1 still reports "1".
    if (held & Qt::ShiftModifier)
        return key.qtText.toUpper();
    return key.qtText;
}

} // namespace

TEST(KeyEventAdapter, QtAndX11MapOntoTheStoredFormAndBack)
{
    // Every key with every modifier set: 22 keys times 6 sets gives 132 combinations. Each one
    // goes through fromQt, fromX11, toQt and toX11 against the same expected press.
    for (const auto& key : keys()) {
        for (const auto& modifier : modifiers()) {
            SCOPED_TRACE(std::string(key.name) + " with " + modifier.name);
            // Built from the table alone, so the Qt path and the X11 path have to agree with each
            // other as well as with the stored form.
            const KeyPress expected{key.keyCode, key.characters, modifier.bits};

            const QKeyEvent event(QEvent::KeyPress, key.qtKey, modifier.qt, textWith(key, modifier.qt));
            const auto fromQt = KeyEventAdapter::fromQt(event);
            // An ASSERT inside the loops returns from the whole test, so a missing result stops
            // the remaining combinations instead of dereferencing an empty optional below.
            ASSERT_TRUE(fromQt);
            EXPECT_EQ(fromQt->keyCode, expected.keyCode);
            EXPECT_EQ(fromQt->characters, expected.characters);
            EXPECT_EQ(fromQt->modifiers, expected.modifiers);

            // The first field is 38 for every key, so the expected result has to come from the
            // keysym and the mask alone.
            const auto fromX11 = KeyEventAdapter::fromX11(GlobalKeyPress{38, key.keysym, modifier.x11});
            ASSERT_TRUE(fromX11);
            EXPECT_EQ(fromX11->keyCode, expected.keyCode);
            EXPECT_EQ(fromX11->characters, expected.characters);
            EXPECT_EQ(fromX11->modifiers, expected.modifiers);

            const CVShortcut stored{expected.keyCode, expected.characters, expected.modifiers};
            // The round trip must give back exactly the table's Qt key with the Qt modifiers, e.g.
            // Key_A with ShiftModifier, not a key derived from shifted text.
            EXPECT_EQ(KeyEventAdapter::toQt(stored), QKeyCombination(modifier.qt, key.qtKey));
            const auto x11 = KeyEventAdapter::toX11(stored);
            ASSERT_TRUE(x11);
            EXPECT_EQ(x11->keysym, key.keysym);
            EXPECT_EQ(x11->modifiers, modifier.x11);

            // A binding recorded from the Qt event is triggered by the same key from X11.
            if (const auto binding = CVShortcut::capture(*fromQt)) {
                // capture may decline a press; matching is checked only where it produced a
                // binding.
                EXPECT_TRUE(binding->matches(*fromX11));
            }
        }
    }
}

TEST(KeyEventAdapter, KeysThatAreNotBindingsOnTheirOwn)
{
    // Modifier keys and Key_unknown on their own give no press, even with Control held.
    for (const auto key :
         {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Meta, Qt::Key_Alt, Qt::Key_CapsLock, Qt::Key_unknown}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(KeyEventAdapter::fromQt(key, Qt::ControlModifier, {}));
    }
    // Control_L, Shift_R, Super_L, Caps_Lock, ISO_Level3_Shift, no keysym.
    for (const std::uint32_t keysym : {0xffe3u, 0xffe2u, 0xffebu, 0xffe5u, 0xfe03u, 0u}) {
        SCOPED_TRACE(keysym);
        // The same kind of keys from X11 with the Control mask, and keysym 0, must give nothing
        // either.
        EXPECT_FALSE(KeyEventAdapter::fromX11(GlobalKeyPress{37, keysym, 0x04}));
    }
}

TEST(KeyEventAdapter, SecondaryFormsOfTheSameKeys)
{
    // got is computed when the table is built, before the loop runs; expected is compared field by
    // field.
    struct Case
    {
        const char* name;
        std::optional<KeyPress> got;
        KeyPress expected;
    };
    // Each row is an input the main table does not cover, landing on an existing stored form.
    // Keypad Enter gets Return's code 36, Backtab gets Tab's 48 with shift, Key_Exclam with Shift
    // gets the "1" row's code 18 and characters, and Control+K keeps "k" despite the \x0b text. F5
    // and letters beyond ASCII expect 0xFFFF. On X11, Mod2 (0x10) vanishes from the stored bits,
    // caps lock (0x02) adds 0x10000, and keysym 0x01000101 is Unicode U+0101, ā.
    const std::vector<Case> cases{
        {"Qt keypad Enter is Return",
         KeyEventAdapter::fromQt(Qt::Key_Enter, Qt::KeypadModifier, "\r"),
         {36, "", 0x200000}},
        {"Qt Shift+Tab arrives as Backtab",
         KeyEventAdapter::fromQt(Qt::Key_Backtab, Qt::ShiftModifier, {}),
         {48, "", KeyBindingRules::shift}},
        {"Qt Shift+1 keeps the digit",
         KeyEventAdapter::fromQt(Qt::Key_Exclam, Qt::ShiftModifier, "!"),
         {18, "1", KeyBindingRules::shift}},
        {"Qt Control+K ignores the control character",
         KeyEventAdapter::fromQt(Qt::Key_K, Qt::ControlModifier, "\x0b"),
         {40, "k", KeyBindingRules::control}},
        {"Qt a letter beyond ASCII",
         KeyEventAdapter::fromQt(0xc9, Qt::ControlModifier, "é"),
         {0xFFFF, "é", KeyBindingRules::control}},
        {"Qt a function key",
         KeyEventAdapter::fromQt(Qt::Key_F5, Qt::ControlModifier, {}),
         {0xFFFF, "", KeyBindingRules::control}},
        {"X11 caps lock is a flag bindings ignore",
         KeyEventAdapter::fromX11({38, 'a', 0x02 | 0x04}),
         {0, "a", 0x10000 | KeyBindingRules::control}},
        {"X11 num lock (Mod2) is dropped",
         KeyEventAdapter::fromX11({38, 'a', 0x10 | 0x04}),
         {0, "a", KeyBindingRules::control}},
        {"X11 KP_Enter is Return", KeyEventAdapter::fromX11({104, 0xff8d, 0}), {36, "", 0}},
        {"X11 ISO_Left_Tab is Tab", KeyEventAdapter::fromX11({23, 0xfe20, 0x01}), {48, "", KeyBindingRules::shift}},
        {"X11 a Unicode keysym",
         KeyEventAdapter::fromX11({30, 0x01000101, 0x04}),
         {0xFFFF, "ā", KeyBindingRules::control}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing result ends the whole test here, so later rows go unreported.
        ASSERT_TRUE(c.got);
        EXPECT_EQ(c.got->keyCode, c.expected.keyCode);
        EXPECT_EQ(c.got->characters, c.expected.characters);
        EXPECT_EQ(c.got->modifiers, c.expected.modifiers);
    }
}
