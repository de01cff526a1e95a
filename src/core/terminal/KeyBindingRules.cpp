#include "core/terminal/KeyBindingRules.h"

#include <utf8proc.h>

#include <array>
#include <utility>

namespace corvelle
{
namespace
{

// Maps every code point through `convert`; bytes that are not valid UTF-8 are kept as they are.
template <typename Convert> std::string mapCodePoints(std::string_view text, Convert convert)
{
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t offset = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (offset < size) {
        utf8proc_int32_t codePoint = 0;
        const auto length = utf8proc_iterate(bytes + offset, size - offset, &codePoint);
        if (length <= 0) {
            result.push_back(text[static_cast<std::size_t>(offset)]);
            ++offset;
            continue;
        }
        utf8proc_uint8_t encoded[4];
        const auto encodedLength = utf8proc_encode_char(convert(codePoint), encoded);
        result.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encodedLength));
        offset += length;
    }
    return result;
}

std::string lowercased(std::string_view text)
{
    return mapCodePoints(text, utf8proc_tolower);
}

std::string uppercased(std::string_view text)
{
    return mapCodePoints(text, utf8proc_toupper);
}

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
    if ((storedModifiers & mask) != (eventModifiers & mask))
        return false;
    if (storedCharacters.empty() || eventCharacters.empty())
        return storedKeyCode == eventKeyCode;
    return lowercased(storedCharacters) == lowercased(eventCharacters);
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
    return uppercased(characters);
}

} // namespace corvelle
