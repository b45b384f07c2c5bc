/*
 * Finds out, from environment variables and trial connections, whether a display will take the
 * program's window, and words the reason if none does. The display variables are read first, so a
 * missing setting and a server that doesn't answer give different reasons. X is tried before
 * Wayland, which is asked only if X doesn't answer.
 */
#include "app/graphical_session.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string variable(const char* name)
{
    // getenv gives null for an unset variable; here unset and set but empty come out the same.
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool x_server_answers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);  // DISPLAY, with its authority
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);  // frees even a failed connection
    return answers;
}

bool wayland_compositor_answers(const std::string& display)
{
    // A socket handed over by the compositor that started the program.
    if (!variable("WAYLAND_SOCKET").empty())
        return true;
    std::string path = display;
    if (!display.starts_with('/')) {
        const std::string runtime = variable("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        // For example, wayland-0 in /run/user/1000 gives /run/user/1000/wayland-0.
        path = runtime + '/' + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison leaves room for the closing zero byte: with Linux's 108 bytes, a path of 107
    // is the longest that fits.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

}  // namespace

std::string why_no_window_can_open()
{
    if (!variable("QT_QPA_PLATFORM").empty())
        return {};
    const std::string x_display = variable("DISPLAY");
    const std::string wayland_display = variable("WAYLAND_DISPLAY");
    if (x_display.empty() && wayland_display.empty())
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    if ((!x_display.empty() && x_server_answers())
        || (!wayland_display.empty() && wayland_compositor_answers(wayland_display)))
        return {};
    std::string displays;
    if (!x_display.empty())
        displays = x_display + " (DISPLAY)";
    // With both set: ":0 (DISPLAY) or wayland-0 (WAYLAND_DISPLAY)".
    if (!wayland_display.empty())
        displays += (displays.empty() ? "" : " or ") + wayland_display + " (WAYLAND_DISPLAY)";
    return "cannot connect to the display " + displays;
}
