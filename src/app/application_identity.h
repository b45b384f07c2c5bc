#pragma once

// Names the application to the desktop: its desktop file, so that Wayland and X11 desktops
// match the window to its menu entry and icon, and its window icon, from the icon theme
// where the program is installed, else the copy built into the program.
void set_application_identity();
