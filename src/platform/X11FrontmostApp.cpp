#include "platform/X11FrontmostApp.h"

#include "core/base/Text.h"
#include "platform/X11Windows.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace corvelle
{
namespace
{

// WM_CLASS class names of terminal programs, lower case. Some set only a reverse-domain id
// (WezTerm, Ghostty, GNOME Console), some their binary's name.
constexpr std::array<std::string_view, 33> kTerminalClasses = {
    "xterm",
    "uxterm",
    "kitty",
    "alacritty",
    "gnome-terminal",
    "gnome-terminal-server",
    "konsole",
    "org.wezfurlong.wezterm",
    "com.mitchellh.ghostty",
    "foot",
    "footclient",
    "tilix",
    "com.gexperts.tilix",
    "terminator",
    "urxvt",
    "rxvt",
    "st",
    "st-256color",
    "xfce4-terminal",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "terminology",
    "eterm",
    "kgx",
    "org.gnome.console",
    "org.gnome.ptyxis",
    "sakura",
    "guake",
    "tilda",
    "cool-retro-term",
    "contour",
    "rio",
};

// What a property change names, or nothing for any other event.
struct PropertyChange
{
    bool isPropertyChange = false;
    std::uint32_t window = 0;
    std::uint32_t atom = 0;
};

// Reads the event Qt hands its native event filters. Qt's X11 reader thread allocates and fills
// it and passes it to the GUI thread through Qt's own event queue, an order the data-race check
// cannot see in a Qt not built for it; the fill itself is inside libxcb, so the check sees only the
// allocation. This read is left out of the check, and only it: nothing of ours is read here.
__attribute__((no_sanitize_thread, noinline)) PropertyChange readPropertyChange(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return {};
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    return {true, change->window, change->atom};
}

} // namespace

// Watches the root window's _NET_ACTIVE_WINDOW through the events Qt reads anyway.
class X11FrontmostApp::Watcher final : public QObject, public QAbstractNativeEventFilter
{
public:
    Watcher()
    {
        const auto root = X11Windows::rootWindow();
        xcb_connection_t* xcb = X11Windows::connection();
        if (!root || !xcb || !QCoreApplication::instance())
            return;
        m_root = root;
        m_activeAtom = X11Windows::atom("_NET_ACTIVE_WINDOW");
        // Qt selects property changes on the root already; adding the bit keeps whatever else
        // Qt selected, and makes the events certain if a later Qt stops selecting them.
        const auto cookie = xcb_get_window_attributes(xcb, root);
        if (auto* attributes = xcb_get_window_attributes_reply(xcb, cookie, nullptr)) {
            const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            std::free(attributes);
            xcb_change_window_attributes(xcb, root, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(xcb);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Watcher() override
    {
        if (m_root && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const PropertyChange change = readPropertyChange(message);
        if (!change.isPropertyChange || change.window != m_root || change.atom != m_activeAtom)
            return false;
        ++changes;
        if (!handler)
            return false;
        // Announced from the event loop, not from inside Qt's event dispatch: the handler will
        // ask the server about the new window, which is a round trip of its own.
        QTimer::singleShot(0, this, [this] {
            if (handler)
                handler();
        });
        return false;
    }

    /// Whether a change of the active window is seen as it happens.
    bool listening() const
    {
        return m_root != 0;
    }

    Handler handler;
    /// Changes of the active window seen so far.
    std::uint64_t changes = 0;

private:
    X11Windows::Window m_root = 0;
    std::uint32_t m_activeAtom = 0;
};

X11FrontmostApp::X11FrontmostApp()
    : m_watcher(std::make_unique<Watcher>())
{
}

X11FrontmostApp::~X11FrontmostApp() = default;

std::optional<FrontmostWindow> X11FrontmostApp::current() const
{
    // The panel asks on every refresh, and each answer is three round trips to the X server that
    // the GUI thread waits for: while no change of the active window was seen, a recent answer
    // stands. The age bound covers a window that changes its class while it stays in front.
    const auto now = std::chrono::steady_clock::now();
    if (m_known && m_knownChanges == m_watcher->changes && now - m_knownAt < kKnownFor)
        return *m_known;
    auto window = ask();
    if (m_watcher->listening()) {
        m_known = window;
        m_knownChanges = m_watcher->changes;
        m_knownAt = now;
    }
    return window;
}

std::optional<FrontmostWindow> X11FrontmostApp::ask()
{
    const auto active = X11Windows::activeWindow();
    if (!active)
        return std::nullopt;
    FrontmostWindow window;
    window.windowId = *active;
    window.pid = X11Windows::windowPid(*active).value_or(0);
    window.windowClass = X11Windows::windowClass(*active).value_or("");
    window.isTerminal = isTerminalClass(window.windowClass);
    return window;
}

void X11FrontmostApp::setChangeHandler(Handler handler)
{
    m_watcher->handler = std::move(handler);
}

bool X11FrontmostApp::isTerminalClass(std::string_view windowClass)
{
    if (windowClass.empty())
        return false;
    const std::string lowered = lowerAscii(windowClass);
    return std::find(kTerminalClasses.begin(), kTerminalClasses.end(), lowered) != kTerminalClasses.end();
}

} // namespace corvelle
