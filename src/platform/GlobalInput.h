#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <vector>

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

/// A key chord taken from every application: the key's unshifted keysym and the X11 modifier
/// state (Shift, Control, Mod1 for Alt, Mod4 for Super). Caps Lock, Num Lock and Scroll Lock
/// never stop it from being taken.
struct KeyGrab
{
    std::uint32_t keysym = 0;
    std::uint16_t modifiers = 0;

    bool operator==(const KeyGrab&) const = default;
};

/// What became of one asked-for chord.
enum class GrabResult
{
    /// Its presses now come to us alone.
    taken,
    /// Another program holds it: its presses go there, never to us.
    heldElsewhere,
    /// No key of this keyboard makes that keysym.
    noSuchKey,
    /// The connection that took the keys failed or was lost: nothing takes it any more.
    lost,
};

/// Clicks made in any application, seen without taking them (the application under the pointer
/// still gets every click), and key chords taken from every application: a taken chord's presses
/// come to us and to no other program. Handlers run on the GUI thread. Nothing is stored.
class GlobalInput
{
public:
    using ButtonHandler = std::function<void(const GlobalButtonPress&)>;
    using KeyHandler = std::function<void(const GlobalKeyPress&)>;
    /// The chords of one `grabKeys` call, with one result each in the same order.
    using GrabHandler = std::function<void(const std::vector<KeyGrab>&, const std::vector<GrabResult>&)>;

    virtual ~GlobalInput() = default;

    /// True when clicks in other applications can be seen. When false the button handler is never
    /// called, and whoever needs outside clicks uses a fallback.
    virtual bool available() const = 0;
    /// True when chords can be taken from other applications. When false `grabKeys` takes
    /// nothing; it reports nothing, or every chord `lost` once the taking has ended.
    virtual bool takesKeys() const = 0;
    virtual void setButtonHandler(ButtonHandler handler) = 0;
    /// Receives the presses of taken chords.
    virtual void setKeyHandler(KeyHandler handler) = 0;
    /// Receives the outcome of each `grabKeys` call.
    virtual void setGrabHandler(GrabHandler handler) = 0;
    /// Takes exactly these chords from now on, giving back any taken before and not asked again.
    /// Returns at once; the outcome reaches the grab handler later.
    virtual void grabKeys(std::vector<KeyGrab> keys) = 0;
};

/// Presses sent by hand, for tests. Asked-for chords are kept, and answered by `answerGrabs`.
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
    bool takesKeys() const override
    {
        return m_available;
    }
    void setGrabHandler(GrabHandler handler) override
    {
        m_grabs = std::move(handler);
    }
    void grabKeys(std::vector<KeyGrab> keys) override
    {
        if (m_available)
            m_asked = std::move(keys);
    }
    /// The chords last asked for.
    const std::vector<KeyGrab>& asked() const
    {
        return m_asked;
    }
    /// Answers the last call: every chord taken except those named in `elsewhere`.
    void answerGrabs(const std::vector<KeyGrab>& elsewhere = {}) const
    {
        std::vector<GrabResult> results;
        for (const KeyGrab& key : m_asked) {
            bool held = false;
            for (const KeyGrab& other : elsewhere)
                held = held || other == key;
            results.push_back(held ? GrabResult::heldElsewhere : GrabResult::taken);
        }
        if (m_grabs)
            m_grabs(m_asked, results);
    }
    /// Answers the last call as a connection that went away does: every chord lost.
    void loseGrabs() const
    {
        if (m_grabs)
            m_grabs(m_asked, std::vector<GrabResult>(m_asked.size(), GrabResult::lost));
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
    GrabHandler m_grabs;
    std::vector<KeyGrab> m_asked;
};

} // namespace corvelle
