#pragma once

#include "platform/GlobalInput.h"

#include <QObject>
#include <QRect>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace corvelle
{

/// Global presses through the X server's RECORD extension: a second and a third connection to
/// the display, one to control a recording context that asks only for key and button presses
/// of every client, one that receives them on a thread of its own. Each press is handed to the
/// GUI thread. Without an X display (Wayland, offscreen) or without RECORD it is unavailable.
class X11GlobalInput final : public QObject, public GlobalInput
{
    Q_OBJECT
public:
    /// Connects to the display named by $DISPLAY when the GUI runs on X11.
    explicit X11GlobalInput(QObject* parent = nullptr);
    ~X11GlobalInput() override;
    X11GlobalInput(const X11GlobalInput&) = delete;
    X11GlobalInput& operator=(const X11GlobalInput&) = delete;

    bool available() const override;
    void setButtonHandler(ButtonHandler handler) override;
    void setKeyHandler(KeyHandler handler) override;

    /// One screen as Qt lays it out: its device-independent geometry and its device pixel ratio.
    struct ScreenScale
    {
        QRect geometry;
        double ratio = 1;
    };
    /// A point in X root-window pixels in Qt's device-independent desktop coordinates, where
    /// every window's geometry is given. Qt keeps each screen's top-left corner and divides the
    /// rest by the screen's ratio (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, Xft.dpi); a point
    /// on no screen keeps the first screen's ratio, and without screens it is unchanged.
    static QPoint deviceIndependent(QPoint rootPixels, const std::vector<ScreenScale>& screens);

private:
    bool start();
    void receive();
    void loadKeyboardMap();
    std::uint32_t keysymOf(std::uint8_t keycode) const;
    void deliverButton(const GlobalButtonPress& press);
    void deliverKey(const GlobalKeyPress& press);

    xcb_connection_t* m_control = nullptr;
    xcb_connection_t* m_data = nullptr;
    std::uint32_t m_context = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    ButtonHandler m_buttons;
    KeyHandler m_keys;
    // The unshifted column of the keyboard map, read once at start (GUI thread only).
    std::uint8_t m_minKeycode = 0;
    std::uint8_t m_keysymsPerKeycode = 0;
    std::vector<std::uint32_t> m_keysyms;
    // The modifier mask each modifier key sets (0 for other keys), read once at start.
    std::array<std::uint16_t, 256> m_modifierOfKeycode{};
};

} // namespace corvelle
