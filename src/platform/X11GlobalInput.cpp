#include "platform/X11GlobalInput.h"

#include "core/base/Log.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <xcb/record.h>
#include <xcb/xcb.h>

namespace corvelle
{
namespace
{

// One recorded protocol event is always 32 bytes.
constexpr std::size_t kEventSize = 32;

struct Free
{
    void operator()(void* pointer) const
    {
        std::free(pointer);
    }
};
template <typename T> using XcbReply = std::unique_ptr<T, Free>;

} // namespace

X11GlobalInput::X11GlobalInput(QObject* parent)
    : QObject(parent)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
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
    if (m_running) {
        // Ending the context makes the server close the recording, which ends the thread's read.
        m_running = false;
        xcb_record_disable_context(m_control, m_context);
        xcb_flush(m_control);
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

void X11GlobalInput::setKeyHandler(KeyHandler handler)
{
    m_keys = std::move(handler);
}

bool X11GlobalInput::start()
{
    m_control = xcb_connect(nullptr, nullptr);
    m_data = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_control) || xcb_connection_has_error(m_data))
        return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_control, &xcb_record_id);
    if (!extension || !extension->present)
        return false;
    XcbReply<xcb_record_query_version_reply_t> version(xcb_record_query_version_reply(
        m_control, xcb_record_query_version(m_control, XCB_RECORD_MAJOR_VERSION, XCB_RECORD_MINOR_VERSION), nullptr));
    if (!version)
        return false;

    loadKeyboardMap();

    // Presses and releases: releases only keep the modifier state, which recorded events do
    // not carry reliably.
    xcb_record_range_t range;
    std::memset(&range, 0, sizeof range);
    range.device_events.first = XCB_KEY_PRESS;
    range.device_events.last = XCB_BUTTON_RELEASE;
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

void X11GlobalInput::loadKeyboardMap()
{
    const xcb_setup_t* setup = xcb_get_setup(m_control);
    m_minKeycode = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    XcbReply<xcb_get_keyboard_mapping_reply_t> keyboard(xcb_get_keyboard_mapping_reply(
        m_control, xcb_get_keyboard_mapping(m_control, setup->min_keycode, count), nullptr));
    if (keyboard) {
        m_keysymsPerKeycode = keyboard->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
        m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(keyboard.get()));
    }
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(m_control, xcb_get_modifier_mapping(m_control), nullptr));
    if (modifiers) {
        const int perModifier = modifiers->keycodes_per_modifier;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i)
                if (const xcb_keycode_t code = keycodes[modifier * perModifier + i])
                    m_modifierOfKeycode[code] = static_cast<std::uint16_t>(1u << modifier);
    }
}

std::uint32_t X11GlobalInput::keysymOf(std::uint8_t keycode) const
{
    if (keycode < m_minKeycode || m_keysymsPerKeycode == 0)
        return 0;
    const std::size_t index = static_cast<std::size_t>(keycode - m_minKeycode) * m_keysymsPerKeycode;
    return index < m_keysyms.size() ? m_keysyms[index] : 0;
}

void X11GlobalInput::receive()
{
    // The modifier keys held down, as masks; only this thread touches it.
    std::array<std::uint16_t, 256> held{};
    auto heldModifiers = [&held] {
        std::uint16_t mask = 0;
        for (const std::uint16_t bit : held)
            mask |= bit;
        return mask;
    };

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
            const std::uint8_t type = event[0] & 0x7f;
            const std::uint8_t detail = event[1];
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                const std::uint16_t modifierBit = m_modifierOfKeycode[detail];
                if (type == XCB_KEY_PRESS) {
                    // A modifier key itself is not a press anyone binds to.
                    const GlobalKeyPress press{detail, keysymOf(detail), heldModifiers()};
                    if (modifierBit)
                        held[detail] = modifierBit;
                    else
                        QMetaObject::invokeMethod(
                            this, [this, press] { deliverKey(press); }, Qt::QueuedConnection);
                } else {
                    held[detail] = 0;
                }
            } else if (type == XCB_BUTTON_PRESS) {
                xcb_button_press_event_t press;
                std::memcpy(&press, event, sizeof press);
                const GlobalButtonPress button{detail, QPoint(press.root_x, press.root_y), heldModifiers()};
                QMetaObject::invokeMethod(
                    this, [this, button] { deliverButton(button); }, Qt::QueuedConnection);
            }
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

} // namespace corvelle
