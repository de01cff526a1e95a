/*
 * Implements the stateless shortcut rules. Matching reduces both modifier sets to the four known
 * bits before comparing keys. `display` builds the modifier prefix and then asks `keyName` for the
 * key's label.
 */
#include "core/terminal/KeyBindingRules.h"

#include "core/base/Text.h"

#include <array>
#include <utility>

namespace corvelle
{
namespace
{

// Key codes that have a fixed label; any other key is shown by its characters.
constexpr std::array<std::pair<std::uint16_t, const char*>, 9> kKeyNames{{
    {36, "Return"},
    {48, "Tab"},
    {49, "Space"},
    {51, "Backspace"},
    {53, "Escape"},
    {123, "Left"},
    {124, "Right"},
    {125, "Down"},
    {126, "Up"},
}};

} // namespace

bool KeyBindingRules::matches(std::string_view storedCharacters,
                              std::uint16_t storedKeyCode,
                              std::uint64_t storedModifiers,
                              std::string_view eventCharacters,
                              std::uint16_t eventKeyCode,
                              std::uint64_t eventModifiers)
{
    // Bits outside `mask`, such as caps lock, are cleared on both sides, so they never prevent a
    // match.
    if ((storedModifiers & mask) != (eventModifiers & mask))
        return false;
    // When either side has no characters, the comparison falls back to key codes.
    if (storedCharacters.empty() || eventCharacters.empty())
        return storedKeyCode == eventKeyCode;
    // Characters compare without case, so a stored "K" matches an event "k".
    return lowerUnicode(storedCharacters) == lowerUnicode(eventCharacters);
}

std::string KeyBindingRules::display(std::uint16_t keyCode, std::string_view characters, std::uint64_t modifiers)
{
    // The names printed on a Linux keyboard, in the order desktops write them.
    std::string text;
    if (modifiers & control)
        text += "Ctrl+";
    if (modifiers & option)
        text += "Alt+";
    if (modifiers & shift)
        text += "Shift+";
    if (modifiers & command)
        text += "Super+";
    return text + keyName(keyCode, characters);
}

std::string KeyBindingRules::keyName(std::uint16_t keyCode, std::string_view characters)
{
    for (const auto& [code, name] : kKeyNames) {
        if (code == keyCode)
            return name;
    }
    // An unknown code with no characters gives an empty name, so `display` can end in "+".
    return upperUnicode(characters);
}

} // namespace corvelle
