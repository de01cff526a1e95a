#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>

namespace corvelle
{

/// A mouse button pressed anywhere on the desktop.
struct GlobalButtonPress
{
    /// X11 button number: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
    int button = 0;
    /// Where the pointer was, in Qt's device-independent desktop coordinates (those of window
    /// geometries), whatever the screens' device pixel ratio.
    QPoint position;
    /// X11 modifier and button state mask at the press (ShiftMask 1, ControlMask 4, Mod1Mask 8, …).
    std::uint16_t modifiers = 0;
};

/// A key pressed anywhere on the desktop.
struct GlobalKeyPress
{
    /// X11 keycode of the key.
    std::uint8_t keycode = 0;
    /// The key's unshifted keysym (first column of the keyboard map; 0 when it has none).
    std::uint32_t keysym = 0;
    /// X11 modifier state mask at the press.
    std::uint16_t modifiers = 0;
};

/// Watches presses that go to any application, without taking them: the application in front
/// still gets every key and click. Handlers run on the GUI thread. Nothing observed is stored.
class GlobalInput
{
public:
    using ButtonHandler = std::function<void(const GlobalButtonPress&)>;
    using KeyHandler = std::function<void(const GlobalKeyPress&)>;

    virtual ~GlobalInput() = default;

    /// True when presses of other applications can be seen at all. When false the handlers are
    /// never called, and whoever needs outside clicks uses a fallback.
    virtual bool available() const = 0;
    virtual void setButtonHandler(ButtonHandler handler) = 0;
    virtual void setKeyHandler(KeyHandler handler) = 0;
};

/// Presses sent by hand, for tests.
class ManualGlobalInput final : public GlobalInput
{
public:
    explicit ManualGlobalInput(bool available = true)
        : m_available(available)
    {
    }
    bool available() const override
    {
        return m_available;
    }
    void setButtonHandler(ButtonHandler handler) override
    {
        m_buttons = std::move(handler);
    }
    void setKeyHandler(KeyHandler handler) override
    {
        m_keys = std::move(handler);
    }
    void press(const GlobalButtonPress& press) const
    {
        if (m_available && m_buttons)
            m_buttons(press);
    }
    void press(const GlobalKeyPress& press) const
    {
        if (m_available && m_keys)
            m_keys(press);
    }

private:
    bool m_available;
    ButtonHandler m_buttons;
    KeyHandler m_keys;
};

} // namespace corvelle
