#pragma once

#include <string>

// Why the window can't open, or an empty string where it can. Qt, finding no display,
// aborts inside QApplication's constructor with a message about reinstalling; this is asked
// before, so that the program can say what it needs instead.
//
// A platform named in QT_QPA_PLATFORM (the tests' "offscreen", a VNC server's "vnc") is Qt's
// to start: nothing is checked. Otherwise, as Qt would, it looks for a display: an X server
// (DISPLAY), connected to and let go, or a Wayland compositor (WAYLAND_DISPLAY), whose socket
// is connected to and closed; one that answers is enough.
std::string why_no_window_can_open();
