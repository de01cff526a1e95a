#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QRect>
#include <QString>
#include <QThread>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace corvelle::testing
{

/// A desktop bar for tests: a window of type dock that reserves a strip along the top or bottom
/// edge of the screen (_NET_WM_STRUT_PARTIAL), as a desktop's top bar or taskbar does, so the
/// window manager takes that strip out of the work area. It can appear, move to another edge or
/// change its height, and go.
class StrutBar
{
public:
    enum class Edge
    {
        top,
        bottom,
    };

    StrutBar() = default;
    StrutBar(const StrutBar&) = delete;
    StrutBar& operator=(const StrutBar&) = delete;
    ~StrutBar()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    /// Connects to `display`; false when no server answers there.
    bool connect(const QString& display)
    {
        const QByteArray name = display.toLocal8Bit();
        m_connection = xcb_connect(name.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        return m_screen != nullptr;
    }

    /// Shows the bar along `edge`, `height` tall across the whole width; an existing bar moves.
    void show(Edge edge, int height)
    {
        const int width = m_screen->width_in_pixels;
        const int y = edge == Edge::top ? 0 : m_screen->height_in_pixels - height;
        m_frame = QRect(0, y, width, height);
        const bool created = m_window == 0;
        if (created) {
            m_window = xcb_generate_id(m_connection);
            const uint32_t values[] = {m_screen->white_pixel};
            xcb_create_window(m_connection,
                              XCB_COPY_FROM_PARENT,
                              m_window,
                              m_screen->root,
                              0,
                              static_cast<int16_t>(y),
                              static_cast<uint16_t>(width),
                              static_cast<uint16_t>(height),
                              0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              m_screen->root_visual,
                              XCB_CW_BACK_PIXEL,
                              values);
            const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
            xcb_change_property(m_connection,
                                XCB_PROP_MODE_REPLACE,
                                m_window,
                                atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM,
                                32,
                                1,
                                &dock);
            const char title[] = "strut-bar";
            xcb_change_property(m_connection,
                                XCB_PROP_MODE_REPLACE,
                                m_window,
                                XCB_ATOM_WM_NAME,
                                XCB_ATOM_STRING,
                                8,
                                sizeof title - 1,
                                title);
        }
        // The position and size are the program's own wish, so the window manager keeps them.
        std::array<uint32_t, 18> hints{};
        hints[0] = 1 | 2; // USPosition | USSize
        hints[1] = 0;
        hints[2] = static_cast<uint32_t>(y);
        hints[3] = static_cast<uint32_t>(width);
        hints[4] = static_cast<uint32_t>(height);
        xcb_change_property(m_connection,
                            XCB_PROP_MODE_REPLACE,
                            m_window,
                            XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS,
                            32,
                            hints.size(),
                            hints.data());
        // left, right, top, bottom, then the start and end of each along its edge.
        std::array<uint32_t, 12> strut{};
        const uint32_t last = static_cast<uint32_t>(width - 1);
        if (edge == Edge::top) {
            strut[2] = static_cast<uint32_t>(height);
            strut[9] = last;
        } else {
            strut[3] = static_cast<uint32_t>(height);
            strut[11] = last;
        }
        xcb_change_property(m_connection,
                            XCB_PROP_MODE_REPLACE,
                            m_window,
                            atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL,
                            32,
                            strut.size(),
                            strut.data());
        if (created) {
            mapAndWaitUntilShown();
        } else {
            const uint32_t geometry[] = {
                0, static_cast<uint32_t>(y), static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
            xcb_configure_window(m_connection,
                                 m_window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                     | XCB_CONFIG_WINDOW_HEIGHT,
                                 geometry);
        }
        xcb_flush(m_connection);
    }

    /// The bar goes away, and with it its strip.
    void remove()
    {
        if (m_window == 0)
            return;
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        m_window = 0;
        m_frame = {};
    }

    /// Where the bar asked to be; empty when it is not shown.
    QRect frame() const
    {
        return m_frame;
    }
    /// Its window id in the decimal form xdotool takes.
    QString window() const
    {
        return QString::number(m_window);
    }

    /// The work area the window manager publishes (_NET_WORKAREA of the first desktop).
    QRect publishedWorkArea() const
    {
        const auto cookie =
            xcb_get_property(m_connection, 0, m_screen->root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        QRect area;
        if (reply && xcb_get_property_value_length(reply) >= 16) {
            const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            area = QRect(static_cast<int>(values[0]),
                         static_cast<int>(values[1]),
                         static_cast<int>(values[2]),
                         static_cast<int>(values[3]));
        }
        free(reply);
        return area;
    }

private:
    /// Maps the new bar and waits until it shows. openbox drops a map request that reaches it
    /// while it is still starting up (after it has announced itself, before it handles events),
    /// and the bar then stays unmapped for good; asking again is harmless once it is shown, so
    /// the request is repeated until the bar is viewable.
    void mapAndWaitUntilShown()
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            xcb_map_window(m_connection, m_window);
            xcb_flush(m_connection);
            QDeadlineTimer asked(1000);
            while (!asked.hasExpired()) {
                if (viewable())
                    return;
                QThread::msleep(20);
            }
        }
    }

    bool viewable() const
    {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
        const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return shown;
    }

    xcb_atom_t atom(const char* name) const
    {
        const auto cookie = xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_window_t m_window = 0;
    QRect m_frame;
};

} // namespace corvelle::testing
