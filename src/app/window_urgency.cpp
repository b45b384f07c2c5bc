/*
 * Marks a window urgent through its X11 hints property. Setting and clearing are the same read,
 * change and write back of the whole property, with one bit differing. Both callers ask Qt for the
 * X connection first and leave the property alone without one, as under Wayland.
 */
#include "app/window_urgency.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t urgency_flag = 1u << 8;  // XUrgencyHint
using WmHints = std::array<std::uint32_t, 9>;   // the property's nine 32-bit fields

xcb_connection_t* x_connection()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Rewrites the window's WM_HINTS with the urgency flag set or cleared, keeping the rest
// (Qt writes the input and window group fields).
void set_urgency(xcb_connection_t* connection, xcb_window_t window, bool urgent)
{
    // Stays all zero if the window has no such property yet.
    WmHints hints{};
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, hints.size());
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (reply->format == 32) {
            // A shorter property fills only the first fields and the rest stay zero; a longer one
            // can't run past the array.
            const auto length = std::min<std::size_t>(xcb_get_property_value_length(reply), sizeof hints);
            std::memcpy(hints.data(), xcb_get_property_value(reply), length);
        }
        std::free(reply);
    }
    // Only bit 8 changes: flags of 3 become 259 when set and 3 again when cleared.
    hints[0] = urgent ? hints[0] | urgency_flag : hints[0] & ~urgency_flag;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        hints.size(), hints.data());
    // xcb buffers requests; without the flush this one could wait until something else is sent.
    xcb_flush(connection);
}

// Clears the flag when the window is next activated, then goes.
class ClearWhenActivated final : public QObject {
public:
    ClearWhenActivated(QWidget& window, xcb_window_t id) : QObject(&window), id_(id) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::WindowActivate) {
            if (xcb_connection_t* connection = x_connection())
                set_urgency(connection, id_, false);
            // Deleted later, as the object is still inside its own event filter.
            deleteLater();
        }
        return false;
    }

private:
    xcb_window_t id_;
};

}  // namespace

void mark_window_urgent(QWidget& widget)
{
    QWidget& window = *widget.window();
    xcb_connection_t* connection = x_connection();
    // winId() would create a native window where there is none yet, and a window already active
    // needs no mark.
    if (!connection || !window.windowHandle() || window.isActiveWindow())
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    set_urgency(connection, id, true);
    if (!window.findChild<ClearWhenActivated*>(QString(), Qt::FindDirectChildrenOnly))
        new ClearWhenActivated(window, id);
}
