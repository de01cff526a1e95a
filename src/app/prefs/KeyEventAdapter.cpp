/*
 * Translates key presses from Qt and from X11 into KeyPress records, and stored shortcuts back
 * into a Qt key combination or an X11 keysym and modifier state. Both inbound paths drop a press
 * of a modifier key alone and turn modifier bits into KeyBindingRules flags. They fold Backtab and
 * keypad Enter (or their keysyms) onto Tab and Return, then try the named-key table. Any other key
 * goes through pressOf, which lowercases its text and looks up its US position. The outbound paths
 * undo the flag mapping, try the named-key table by key code, and otherwise use the shortcut's
 * characters or the character at its key code, so both directions depend on the same tables.
 */
#include "app/prefs/KeyEventAdapter.h"

#include "core/terminal/KeyBindingRules.h"

#include <QKeyEvent>

#include <array>

namespace corvelle
{
namespace
{

// Given to any key outside both tables, so the press matches by its characters alone.
constexpr std::uint16_t kUnknownKey = 0xFFFF;
// Flags a binding never keeps, carried so that matching can be seen to ignore them.
constexpr std::uint64_t kCapsLockFlag = 0x10000;
// Set only from Qt's keypad modifier, as the caps lock flag is set only from X11's Lock bit; toQt
// and toX11 map neither back.
constexpr std::uint64_t kKeypadFlag = 0x200000;

// The keys with a name instead of characters (Space keeps its " ").
struct NamedKey
{
    std::uint16_t keyCode;
    int qtKey;
    std::uint32_t keysym;
};
// Searched by qtKey in fromQt, by keysym in fromX11 and by keyCode in toQt and toX11; Space is the
// only entry whose press carries characters.
constexpr std::array<NamedKey, 9> kNamedKeys{{
    {36, Qt::Key_Return, 0xff0d},
    {48, Qt::Key_Tab, 0xff09},
    {49, Qt::Key_Space, 0x20},
    {51, Qt::Key_Backspace, 0xff08},
    {53, Qt::Key_Escape, 0xff1b},
    {123, Qt::Key_Left, 0xff51},
    {124, Qt::Key_Right, 0xff53},
    {125, Qt::Key_Down, 0xff54},
    {126, Qt::Key_Up, 0xff52},
}};

// US positions of the letters and digits.
struct PositionedKey
{
    char character;
    std::uint16_t keyCode;
};
// Each character and each code appears once, so positionOf and characterAt invert each other; the
// codes have gaps (there is no 10, for one).
constexpr std::array<PositionedKey, 36> kPositions{{
    {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},  {'c', 8},
    {'v', 9},  {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16}, {'t', 17}, {'1', 18},
    {'2', 19}, {'3', 20}, {'4', 21}, {'6', 22}, {'5', 23}, {'9', 25}, {'7', 26}, {'8', 28}, {'0', 29},
    {'o', 31}, {'u', 32}, {'i', 34}, {'p', 35}, {'l', 37}, {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46},
}};

// What Shift makes of the digit keys on a US keyboard, so Shift+1 keeps the characters "1" as
// the X11 side (which reads the unshifted column) gives it.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

// Only one ASCII character is looked up, so "ab" or "é" gives kUnknownKey; upper case also misses,
// which is why pressOf lowercases first.
std::uint16_t positionOf(const QString& characters)
{
    if (characters.size() != 1 || characters[0].unicode() > 0x7f)
        return kUnknownKey;
    const char c = static_cast<char>(characters[0].unicode());
    for (const auto& key : kPositions)
        if (key.character == c)
            return key.keyCode;
    return kUnknownKey;
}

// Used when a shortcut has a key code but no characters, to rebuild the text toQt and toX11 need.
std::optional<char> characterAt(std::uint16_t keyCode)
{
    for (const auto& key : kPositions)
        if (key.keyCode == keyCode)
            return key.character;
    return std::nullopt;
}

// Key_unknown and 0 count here too, so fromQt gives none for them instead of an unknown press.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_unknown:
    case 0:
        return true;
    default:
        return false;
    }
}

bool isModifierKeysym(std::uint32_t keysym)
{
    // Shift_L … Hyper_R, Caps_Lock, Num_Lock, the ISO level shifts, Mode_switch.
    return (keysym >= 0xffe1 && keysym <= 0xffee) || keysym == 0xff7f || keysym == 0xff7e
           || (keysym >= 0xfe01 && keysym <= 0xfe13);
}

// For Shift+A the text "A" becomes "a" before both the lookup and the stored characters, giving
// key code 0 and "a".
KeyPress pressOf(const QString& characters, std::uint64_t modifiers)
{
    const QString lower = characters.toLower();
    return KeyPress{positionOf(lower), lower.toStdString(), modifiers};
}

// The Unicode text of a keysym that stands for a character; empty for the others.
QString textOfKeysym(std::uint32_t keysym)
{
    // Latin-1 keysyms equal their code points; others carry the point plus 0x01000000, so keysym
    // 0x01000142 gives U+0142.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return QString(QChar(static_cast<char16_t>(keysym)));
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
        const char32_t point = keysym - 0x01000000;
        return QString::fromUcs4(&point, 1);
    }
    return {};
}

// The inverse of textOfKeysym: U+0142 gives 0x01000142. Text of more than one code point, and
// control characters below 0x20 or between 0x7f and 0x9f, give none.
std::optional<std::uint32_t> keysymOfText(const QString& text)
{
    const auto points = text.toUcs4();
    if (points.size() != 1)
        return std::nullopt;
    const char32_t point = points.front();
    if ((point >= 0x20 && point <= 0x7e) || (point >= 0xa0 && point <= 0xff))
        return point;
    if (point >= 0x100)
        return 0x01000000 + point;
    return std::nullopt;
}

} // namespace

std::optional<KeyPress> KeyEventAdapter::fromQt(const QKeyEvent& event)
{
    return fromQt(event.key(), event.modifiers(), event.text());
}

std::optional<KeyPress> KeyEventAdapter::fromQt(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    if (isModifierKey(key))
        return std::nullopt;
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= KeyBindingRules::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= KeyBindingRules::control;
    if (modifiers & Qt::AltModifier)
        flags |= KeyBindingRules::option;
    if (modifiers & Qt::MetaModifier)
        flags |= KeyBindingRules::command;
    if (modifiers & Qt::KeypadModifier)
        flags |= kKeypadFlag;

    // Shift+Tab arrives as its own key, Enter is Return's twin on the keypad.
    if (key == Qt::Key_Backtab)
        key = Qt::Key_Tab;
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    // Runs after the folding above, so Shift+Tab arrives as Backtab yet yields code 48 with the
    // shift flag.
    for (const auto& named : kNamedKeys)
        if (named.qtKey == key)
            return KeyPress{named.keyCode, key == Qt::Key_Space ? std::string(" ") : std::string(), flags};

    // Keys below the private range are Unicode characters (upper case for letters), which is
    // steadier than the text: with Control held the text is a control character.
    if (key > 0 && key < 0x01000000) {
        // Shift+1 arrives as '!', found at index 1 of kShiftedDigits, so '0' + 1 gives "1" and
        // position 18; the key < 0x80 test stops a wider key whose low byte happens to match.
        if (modifiers & Qt::ShiftModifier)
            if (const auto digit = kShiftedDigits.find(static_cast<char>(key));
                key < 0x80 && digit != std::string_view::npos)
                return pressOf(QString(QChar(static_cast<char16_t>('0' + digit))), flags);
        // Letters come upper case: Key_A (0x41) becomes "A", which pressOf turns into "a" at
        // position 0.
        const char32_t point = static_cast<char32_t>(key);
        return pressOf(QString::fromUcs4(&point, 1), flags);
    }
    // Keys in the private range have no code point; printable text is used if present, else the
    // press keeps only its flags.
    if (!text.isEmpty() && text[0].isPrint())
        return pressOf(text, flags);
    return KeyPress{kUnknownKey, {}, flags};
}

std::optional<KeyPress> KeyEventAdapter::fromX11(const GlobalKeyPress& press)
{
    if (press.keysym == 0 || isModifierKeysym(press.keysym))
        return std::nullopt;
    std::uint64_t flags = 0;
    if (press.modifiers & kX11Shift)
        flags |= KeyBindingRules::shift;
    // Caps lock reaches a KeyPress only from X11.
    if (press.modifiers & kX11Lock)
        flags |= kCapsLockFlag;
    if (press.modifiers & kX11Control)
        flags |= KeyBindingRules::control;
    if (press.modifiers & kX11Alt)
        flags |= KeyBindingRules::option;
    if (press.modifiers & kX11Super)
        flags |= KeyBindingRules::command;

    std::uint32_t keysym = press.keysym;
    if (keysym == 0xff8d) // KP_Enter
        keysym = 0xff0d;
    if (keysym == 0xfe20) // ISO_Left_Tab
        keysym = 0xff09;
    for (const auto& named : kNamedKeys)
        if (named.keysym == keysym)
            return KeyPress{named.keyCode, keysym == 0x20 ? std::string(" ") : std::string(), flags};
    // A keysym that is neither named nor a character still gives a press, with kUnknownKey and no
    // characters, not none.
    const QString text = textOfKeysym(keysym);
    if (text.isEmpty())
        return KeyPress{kUnknownKey, {}, flags};
    return pressOf(text, flags);
}

// Only the four binding flags map back; the caps lock and keypad flags are dropped.
std::optional<QKeyCombination> KeyEventAdapter::toQt(const CVShortcut& shortcut)
{
    Qt::KeyboardModifiers modifiers;
    if (shortcut.modifiers & KeyBindingRules::shift)
        modifiers |= Qt::ShiftModifier;
    if (shortcut.modifiers & KeyBindingRules::control)
        modifiers |= Qt::ControlModifier;
    if (shortcut.modifiers & KeyBindingRules::option)
        modifiers |= Qt::AltModifier;
    if (shortcut.modifiers & KeyBindingRules::command)
        modifiers |= Qt::MetaModifier;

    for (const auto& named : kNamedKeys)
        if (named.keyCode == shortcut.keyCode)
            return QKeyCombination(modifiers, static_cast<Qt::Key>(named.qtKey));
    QString text = QString::fromStdString(shortcut.characters);
    if (text.isEmpty())
        if (const auto character = characterAt(shortcut.keyCode))
            text = QString(QChar(static_cast<char16_t>(*character)));
    // Upper case because Qt's letter keys are upper-case code points: "a" becomes Key_A. A digit
    // stays its digit key with Shift added, not the shifted symbol.
    const auto points = text.toUpper().toUcs4();
    if (points.size() != 1 || points.front() < 0x20)
        return std::nullopt;
    return QKeyCombination(modifiers, static_cast<Qt::Key>(points.front()));
}

// Keysyms are lowercased and the first field is 0; state holds only the four modifier bits.
std::optional<GlobalKeyPress> KeyEventAdapter::toX11(const CVShortcut& shortcut)
{
    std::uint16_t state = 0;
    if (shortcut.modifiers & KeyBindingRules::shift)
        state |= kX11Shift;
    if (shortcut.modifiers & KeyBindingRules::control)
        state |= kX11Control;
    if (shortcut.modifiers & KeyBindingRules::option)
        state |= kX11Alt;
    if (shortcut.modifiers & KeyBindingRules::command)
        state |= kX11Super;

    for (const auto& named : kNamedKeys)
        if (named.keyCode == shortcut.keyCode)
            return GlobalKeyPress{0, named.keysym, state};
    QString text = QString::fromStdString(shortcut.characters);
    if (text.isEmpty())
        if (const auto character = characterAt(shortcut.keyCode))
            text = QString(QChar(static_cast<char16_t>(*character)));
    const auto keysym = keysymOfText(text.toLower());
    if (!keysym)
        return std::nullopt;
    return GlobalKeyPress{0, *keysym, state};
}

} // namespace corvelle
