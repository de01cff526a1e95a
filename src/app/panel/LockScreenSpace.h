#pragma once

#include "platform/WindowServerSpaces.h"

#include <cstdint>
#include <optional>

class QWidget;

namespace corvelle
{

/// A window-server space above the lock screen that carries the panel's window while the
/// "lockScreenNotch" setting is on. Made, levelled and shown at construction; hidden and
/// destroyed at destruction (the owner detaches first). Holds at most one window.
class LockScreenSpace final
{
public:
    /// Above every other level, the lock screen's included.
    static constexpr std::int32_t kLevel = 2147483647;

    explicit LockScreenSpace(WindowServerSpaces& spaces = WindowServerSpaces::system());
    ~LockScreenSpace();
    LockScreenSpace(const LockScreenSpace&) = delete;
    LockScreenSpace& operator=(const LockScreenSpace&) = delete;

    /// Moves `window` into the space, taking out whatever was there.
    void attach(QWidget& window);
    /// Moves `windowNumber` into the space, taking out whatever was there.
    void attach(WindowServerSpaces::WindowNumber windowNumber);
    /// Takes the window out of the space, if one is in it.
    void detach();

    std::optional<std::int32_t> attached() const
    {
        return m_attached;
    }

private:
    WindowServerSpaces& m_spaces;
    WindowServerSpaces::SpaceId m_space = 0;
    std::optional<std::int32_t> m_attached;
};

} // namespace corvelle
