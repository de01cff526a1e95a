#pragma once

#include <cstdint>
#include <string>

namespace corvelle
{

/// One key press in the terms bindings are stored in: the key code of the key's US position,
/// the key's characters without modifiers (lower case; empty for keys without text) and the
/// modifier flags held. `KeyEventAdapter` makes one from a Qt or an X11 key event.
struct KeyPress
{
    std::uint16_t keyCode = 0;
    std::string characters;
    /// All flags held, not only the four that bindings keep (caps lock 0x10000, keypad 0x200000).
    std::uint64_t modifiers = 0;
};

} // namespace corvelle
