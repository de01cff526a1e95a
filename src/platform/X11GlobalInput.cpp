#include "platform/X11GlobalInput.h"

#include "core/base/Log.h"
#include "platform/GuiThread.h"
#include "platform/X11Windows.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <xcb/record.h>
#include <xcb/xcb.h>

namespace corvelle
{
namespace
{

// One recorded protocol event is always 32 bytes.
constexpr std::size_t kEventSize = 32;
// How often a chord another program holds is asked for again.
constexpr int kRetakeEveryMs = 3000;

struct Free
{
    void operator()(void* pointer) const
    {
        std::free(pointer);
    }
};
template <typename T> using XcbReply = std::unique_ptr<T, Free>;

constexpr std::uint32_t kNumLock = 0xff7f;
constexpr std::uint32_t kScrollLock = 0xff14;

// The keyboard as the grab thread needs it: which keys make a keysym unshifted, and which
// modifier bits the lock keys set (a lock that is on must not keep a chord from matching).
struct KeyboardMap
{
    std::uint8_t minKeycode = 0;
    std::uint8_t perKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;
    std::uint16_t numLock = 0;
    std::uint16_t scrollLock = 0;

    std::uint32_t unshifted(std::uint8_t keycode) const
    {
        if (keycode < minKeycode || perKeycode == 0)
            return 0;
        const std::size_t index = static_cast<std::size_t>(keycode - minKeycode) * perKeycode;
        return index < keysyms.size() ? keysyms[index] : 0;
    }
    std::vector<std::uint8_t> keycodesOf(std::uint32_t keysym) const
    {
        std::vector<std::uint8_t> codes;
        for (std::size_t index = 0; perKeycode != 0 && index < keysyms.size(); index += perKeycode)
            if (keysyms[index] == keysym)
                codes.push_back(static_cast<std::uint8_t>(minKeycode + index / perKeycode));
        return codes;
    }
    bool makes(std::uint8_t keycode, std::uint32_t keysym) const
    {
        if (keycode < minKeycode)
            return false;
        const std::size_t first = static_cast<std::size_t>(keycode - minKeycode) * perKeycode;
        for (std::size_t index = first; index < first + perKeycode && index < keysyms.size(); ++index)
            if (keysyms[index] == keysym)
                return true;
        return false;
    }
    std::uint16_t locks() const
    {
        return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock | scrollLock);
    }
    // Every combination of the lock bits, none included.
    std::vector<std::uint16_t> lockVariants() const
    {
        std::vector<std::uint16_t> variants{0};
        for (const std::uint16_t lock : {static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK), numLock, scrollLock}) {
            if (lock == 0)
                continue;
            const std::size_t count = variants.size();
            for (std::size_t i = 0; i < count; ++i)
                if ((variants[i] & lock) == 0)
                    variants.push_back(static_cast<std::uint16_t>(variants[i] | lock));
        }
        return variants;
    }
};

KeyboardMap loadKeyboardMap(xcb_connection_t* connection)
{
    KeyboardMap map;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    map.minKeycode = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    XcbReply<xcb_get_keyboard_mapping_reply_t> keyboard(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
    if (keyboard) {
        map.perKeycode = keyboard->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
        map.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keyboard.get()));
    }
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (modifiers) {
        const int perModifier = modifiers->keycodes_per_modifier;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = keycodes[modifier * perModifier + i];
                const auto bit = static_cast<std::uint16_t>(1u << modifier);
                if (code && map.makes(code, kNumLock))
                    map.numLock = bit;
                if (code && map.makes(code, kScrollLock))
                    map.scrollLock = bit;
            }
    }
    return map;
}

} // namespace

X11GlobalInput::X11GlobalInput(QObject* parent)
    : QObject(parent)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (!startGrabs())
        logLine("Corvelle: keys cannot be taken from other applications; shortcuts work only in the panel");
    if (!start()) {
        logLine("Corvelle: the X server does not offer RECORD; clicks in other applications are not seen");
        if (m_data)
            xcb_disconnect(m_data);
        if (m_control)
            xcb_disconnect(m_control);
        m_data = m_control = nullptr;
    }
}

X11GlobalInput::~X11GlobalInput()
{
    if (m_grabThread.joinable()) {
        {
            const std::lock_guard lock(m_grabMutex);
            m_stopGrabs = true;
        }
        const std::uint64_t one = 1;
        (void)::write(m_wake, &one, sizeof one);
        m_grabThread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_running) {
        // Ending the context makes the server close the recording, which ends the thread's read.
        m_running = false;
        xcb_record_disable_context(m_control, m_context);
        xcb_flush(m_control);
        // The two requests travel on different connections: when the thread's enable reaches
        // the server after this disable (a thread that had not run yet), the recording would
        // go on and the read never end. Shutting its socket ends the read either way.
        ::shutdown(xcb_get_file_descriptor(m_data), SHUT_RDWR);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_control) {
        if (m_context)
            xcb_record_free_context(m_control, m_context);
        xcb_flush(m_control);
        xcb_disconnect(m_control);
    }
    if (m_data)
        xcb_disconnect(m_data);
}

bool X11GlobalInput::available() const
{
    return m_running;
}

void X11GlobalInput::setButtonHandler(ButtonHandler handler)
{
    m_buttons = std::move(handler);
}

bool X11GlobalInput::takesKeys() const
{
    return m_takesKeys.load();
}

void X11GlobalInput::setKeyHandler(KeyHandler handler)
{
    m_keys = std::move(handler);
}

void X11GlobalInput::setGrabHandler(GrabHandler handler)
{
    m_grabHandler = std::move(handler);
}

void X11GlobalInput::grabKeys(std::vector<KeyGrab> keys)
{
    if (!m_grabThread.joinable())
        return;
    {
        const std::lock_guard lock(m_grabMutex);
        if (m_grabsEnded) {
            // The thread is gone: nothing will take them, and the asker hears so.
            const std::vector<GrabResult> lost(keys.size(), GrabResult::lost);
            GuiThread::postTo(this, [this, keys, lost] { deliverGrabs(keys, lost); });
            return;
        }
        m_wanted = std::move(keys);
    }
    // An eventfd write never blocks here: the counter would have to reach 2^64 - 1 first.
    const std::uint64_t one = 1;
    (void)::write(m_wake, &one, sizeof one);
}

bool X11GlobalInput::startGrabs()
{
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return false;
    // True from before the thread runs, so whoever asks right after launch hears yes; the thread
    // clears it on every way out.
    m_takesKeys = true;
    try {
        m_grabThread = std::thread([this] { serveGrabs(); });
    } catch (const std::system_error& error) {
        m_takesKeys = false;
        logLine(std::string("the key grab thread cannot start: ") + error.what());
        return false;
    }
    return true;
}

void X11GlobalInput::serveGrabs()
{
    std::vector<KeyGrab> asked;
    // However the thread ends, it says it takes no keys any more, and every chord asked for,
    // answered or not, is told lost.
    struct Ending
    {
        X11GlobalInput* input;
        const std::vector<KeyGrab>& asked;
        ~Ending()
        {
            std::optional<std::vector<KeyGrab>> pending;
            {
                const std::lock_guard lock(input->m_grabMutex);
                input->m_grabsEnded = true;
                input->m_takesKeys = false;
                if (input->m_stopGrabs)
                    return;
                pending.swap(input->m_wanted);
            }
            std::vector<KeyGrab> keys = pending ? std::move(*pending) : asked;
            if (keys.empty())
                return;
            const std::vector<GrabResult> lost(keys.size(), GrabResult::lost);
            X11GlobalInput* target = input;
            GuiThread::postTo(target, [target, keys, lost] { target->deliverGrabs(keys, lost); });
        }
    } ending{this, asked};

    // Connected here, not on the GUI thread: every round trip of the grabs is this thread's.
    int screenNumber = 0;
    xcb_connection_t* connection = X11Windows::connectOwn(&screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        logLine("Corvelle: no X connection for the shortcut keys; they work only in the panel");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    KeyboardMap map = loadKeyboardMap(connection);
    // Every passive grab this connection holds: key code and modifier state.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> held;
    // The answer for each of `asked`, as last reported.
    std::vector<GrabResult> results;

    const auto takeOne = [&](const KeyGrab& key) {
        const std::vector<std::uint8_t> codes = map.keycodesOf(key.keysym);
        if (codes.empty())
            return GrabResult::noSuchKey;
        const std::vector<std::uint16_t> variants = map.lockVariants();
        std::vector<std::pair<std::uint8_t, std::uint16_t>> made;
        std::vector<xcb_void_cookie_t> cookies;
        for (const std::uint8_t code : codes)
            for (const std::uint16_t lock : variants) {
                const auto modifiers = static_cast<std::uint16_t>(key.modifiers | lock);
                made.emplace_back(code, modifiers);
                cookies.push_back(xcb_grab_key_checked(
                    connection, 0, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
        // BadAccess: another client holds the chord (in one lock state at least).
        bool refused = false;
        for (const xcb_void_cookie_t cookie : cookies)
            if (XcbReply<xcb_generic_error_t> error{xcb_request_check(connection, cookie)})
                refused = true;
        if (refused) {
            // Half a chord is no chord: what was taken goes back.
            for (const auto& [code, modifiers] : made)
                xcb_ungrab_key(connection, code, root, modifiers);
            return GrabResult::heldElsewhere;
        }
        held.insert(held.end(), made.begin(), made.end());
        return GrabResult::taken;
    };
    const auto report = [&] {
        xcb_flush(connection);
        GuiThread::postTo(this, [this, keys = asked, results] { deliverGrabs(keys, results); });
    };
    const auto take = [&] {
        for (const auto& [code, modifiers] : held)
            xcb_ungrab_key(connection, code, root, modifiers);
        held.clear();
        results.clear();
        for (const KeyGrab& key : asked)
            results.push_back(takeOne(key));
        report();
    };
    // The server says nothing when another program lets a chord go: asked again now and then.
    const auto retakeFreed = [&] {
        bool changed = false;
        for (std::size_t i = 0; i < asked.size(); ++i)
            if (results[i] == GrabResult::heldElsewhere && takeOne(asked[i]) == GrabResult::taken) {
                results[i] = GrabResult::taken;
                changed = true;
            }
        if (changed)
            report();
    };
    const auto anyHeldElsewhere = [&] {
        return std::find(results.begin(), results.end(), GrabResult::heldElsewhere) != results.end();
    };

    for (;;) {
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
                const GlobalKeyPress press{
                    key->detail, map.unshifted(key->detail), static_cast<std::uint16_t>(key->state & ~map.locks())};
                GuiThread::postTo(this, [this, press] { deliverKey(press); });
            } else if (type == XCB_MAPPING_NOTIFY) {
                const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get());
                if (mapping->request != XCB_MAPPING_POINTER) {
                    map = loadKeyboardMap(connection);
                    if (!asked.empty())
                        take();
                }
            }
        }
        if (xcb_connection_has_error(connection)) {
            logLine("Corvelle: the X connection of the shortcut keys was lost");
            break;
        }
        pollfd waits[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int waited = ::poll(waits, 2, anyHeldElsewhere() ? kRetakeEveryMs : -1);
        if (waited < 0 && errno != EINTR)
            break;
        if (waited == 0) {
            retakeFreed();
            continue;
        }
        if (waits[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)::read(m_wake, &count, sizeof count);
            std::optional<std::vector<KeyGrab>> wanted;
            {
                const std::lock_guard lock(m_grabMutex);
                if (m_stopGrabs)
                    break;
                wanted.swap(m_wanted);
            }
            if (wanted) {
                asked = std::move(*wanted);
                take();
            }
        }
    }
    // Disconnecting gives every grab back.
    xcb_disconnect(connection);
}

bool X11GlobalInput::start()
{
    m_control = X11Windows::connectOwn();
    m_data = X11Windows::connectOwn();
    if (xcb_connection_has_error(m_control) || xcb_connection_has_error(m_data))
        return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_control, &xcb_record_id);
    if (!extension || !extension->present)
        return false;
    XcbReply<xcb_record_query_version_reply_t> version(xcb_record_query_version_reply(
        m_control, xcb_record_query_version(m_control, XCB_RECORD_MAJOR_VERSION, XCB_RECORD_MINOR_VERSION), nullptr));
    if (!version)
        return false;

    // Button presses only: keys reach us through grabs, and only the chords that are bound.
    xcb_record_range_t range;
    std::memset(&range, 0, sizeof range);
    range.device_events.first = XCB_BUTTON_PRESS;
    range.device_events.last = XCB_BUTTON_PRESS;
    const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
    m_context = xcb_generate_id(m_control);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        m_control, xcb_record_create_context_checked(m_control, m_context, 0, 1, 1, &clients, &range)));
    if (error) {
        m_context = 0;
        return false;
    }
    m_running = true;
    // A thread that cannot be made leaves the shortcuts without global presses, not the
    // application ended; the destructor frees the context.
    try {
        m_thread = std::thread([this] { receive(); });
    } catch (const std::system_error& error) {
        m_running = false;
        logLine(std::string("global key presses are not available: ") + error.what());
        return false;
    }
    return true;
}

void X11GlobalInput::receive()
{
    const xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(m_data, m_context);
    for (;;) {
        XcbReply<xcb_record_enable_context_reply_t> reply(xcb_record_enable_context_reply(m_data, cookie, nullptr));
        if (!reply)
            break; // the connection went away
        if (reply->category == 5 /* end of data */)
            break;
        if (reply->category != 0 /* from server */ || reply->client_swapped)
            continue;
        const std::uint8_t* data = xcb_record_enable_context_data(reply.get());
        const int length = xcb_record_enable_context_data_length(reply.get());
        for (int offset = 0; offset + static_cast<int>(kEventSize) <= length; offset += kEventSize) {
            const std::uint8_t* event = data + offset;
            if ((event[0] & 0x7f) != XCB_BUTTON_PRESS)
                continue;
            xcb_button_press_event_t press;
            std::memcpy(&press, event, sizeof press);
            const GlobalButtonPress button{press.detail, QPoint(press.root_x, press.root_y), press.state};
            GuiThread::postTo(this, [this, button] { deliverButton(button); });
        }
    }
}

QPoint X11GlobalInput::deviceIndependent(QPoint rootPixels, const std::vector<ScreenScale>& screens)
{
    if (screens.empty())
        return rootPixels;
    const ScreenScale* on = &screens.front();
    for (const ScreenScale& screen : screens) {
        const QRectF pixels(screen.geometry.topLeft(), QSizeF(screen.geometry.size()) * screen.ratio);
        if (pixels.contains(rootPixels)) {
            on = &screen;
            break;
        }
    }
    const double ratio = on->ratio > 0 ? on->ratio : 1.0;
    const QPointF origin = on->geometry.topLeft();
    // Down, not to the nearest: a pixel belongs to the device-independent point it lies in.
    const QPointF scaled = origin + (QPointF(rootPixels) - origin) / ratio;
    return QPoint(static_cast<int>(std::floor(scaled.x())), static_cast<int>(std::floor(scaled.y())));
}

void X11GlobalInput::deliverButton(const GlobalButtonPress& press)
{
    if (!m_buttons)
        return;
    // The recording reports X pixels; the panel compares with Qt's device-independent geometry.
    std::vector<ScreenScale> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    GlobalButtonPress scaled = press;
    scaled.position = deviceIndependent(press.position, screens);
    m_buttons(scaled);
}

void X11GlobalInput::deliverKey(const GlobalKeyPress& press)
{
    if (m_keys)
        m_keys(press);
}

void X11GlobalInput::deliverGrabs(const std::vector<KeyGrab>& keys, const std::vector<GrabResult>& results)
{
    if (m_grabHandler)
        m_grabHandler(keys, results);
}

} // namespace corvelle
