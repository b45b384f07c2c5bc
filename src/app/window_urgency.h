#pragma once

class QWidget;

// Sets the urgency flag of ICCCM's WM_HINTS on the window (under X11; elsewhere nothing
// happens), which window managers that don't read _NET_WM_STATE_DEMANDS_ATTENTION mark the
// window by. Cleared again once the window is activated, as ICCCM asks of the program.
void mark_window_urgent(QWidget& window);
