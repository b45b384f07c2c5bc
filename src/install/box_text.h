#pragma once

#include "install/engine/base/install_error.h"

#include <QString>

#include <exception>
#include <string_view>
#include <vector>

// Text from an archive is data: a name from outside (an archive's file name, an entry's
// name, a path) is shown as a box shows it here, printable and of bounded length, so that a
// box stays readable and on the screen whatever the archive holds.

// How many characters of a name a box shows at most.
constexpr qsizetype max_shown_name = 120;

// Where a name is shortened in the middle: in a box, and on a label, where Qt draws the same
// character.
constexpr QChar ellipsis(0x2026);

// A name as it is stored (bytes, UTF-8 or not), made printable as printable_utf8() makes it:
// a name as the list and the status line show it, whole.
QString printable_name(std::string_view name);

// printable_name(), and a longer name shortened in the middle to max_shown_name characters,
// its beginning and its end kept: a name as a box shows it.
QString shown_name(std::string_view name);

// The text of the error box for a failure: its names as shown_name() shows them, the
// program's and the system's own words whole.
QString box_text(const std::exception& failure);

// Text in parts as a failure holds it (a run's summary), shown as box_text() shows a failure's.
QString box_text(const std::vector<zipmerge::InstallError::Part>& parts);

// The text printed on standard error for a failure: its names as printable_name() shows
// them, whole; the program's and the system's own words as they are.
QString printed_text(const std::exception& failure);
