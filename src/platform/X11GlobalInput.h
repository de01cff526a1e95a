#pragma once

#include "platform/GlobalInput.h"

#include <QObject>
#include <QRect>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace corvelle
{

/// Global input on X11, on connections of its own so the GUI thread never waits on the server.
///
/// Clicks: through the RECORD extension, a control connection with a recording context that asks
/// only for button presses of every client, and a data connection that receives them on a thread
/// of its own. Without RECORD clicks in other applications are not seen.
///
/// Keys: chords are taken with passive key grabs on the root window (every Caps, Num and Scroll
/// Lock variant), made, checked and served by one more thread on one more connection: a taken
/// chord's presses come here and reach no other program; a chord another client already holds is
/// reported, not taken, and asked for again every few seconds, so it is ours once that client
/// lets it go. A keyboard map change takes the chords again on the keys that now make them. When
/// the thread's connection fails or is lost, every chord asked for is reported lost and
/// `takesKeys` turns false. Without an X display (Wayland, offscreen) neither works.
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
    bool takesKeys() const override;
    void setButtonHandler(ButtonHandler handler) override;
    void setKeyHandler(KeyHandler handler) override;
    void setGrabHandler(GrabHandler handler) override;
    void grabKeys(std::vector<KeyGrab> keys) override;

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
    bool startGrabs();
    void serveGrabs();
    void deliverButton(const GlobalButtonPress& press);
    void deliverKey(const GlobalKeyPress& press);
    void deliverGrabs(const std::vector<KeyGrab>& keys, const std::vector<GrabResult>& results);

    xcb_connection_t* m_control = nullptr;
    xcb_connection_t* m_data = nullptr;
    std::uint32_t m_context = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    ButtonHandler m_buttons;
    KeyHandler m_keys;
    GrabHandler m_grabHandler;

    // The grab thread: woken through an eventfd to take the newest asked-for chords or to stop.
    std::thread m_grabThread;
    int m_wake = -1;
    std::mutex m_grabMutex;
    std::optional<std::vector<KeyGrab>> m_wanted; // guarded by m_grabMutex
    bool m_stopGrabs = false;                     // guarded by m_grabMutex
    bool m_grabsEnded = false;                    // guarded by m_grabMutex
    // Whether the grab thread serves the keys: set before it starts, cleared as it ends.
    std::atomic<bool> m_takesKeys{false};
};

} // namespace corvelle
