#pragma once

#include <QString>

#include <exception>

// Text from an archive is data: a name from outside (an archive's file name, an entry's
// name, a path) is shown as a box shows it here, printable and of bounded length, so that a
// box stays readable and on the screen whatever the archive holds.

// How many characters of a name a box shows at most.
constexpr qsizetype max_shown_name = 120;

// Control characters, line breaks and bidirectional formatting characters as U+FFFD; a longer name shortened in the middle to
// max_shown_name characters, its beginning and its end kept.
QString shown_name(const QString& name);

// The text of the error box for a failure: its names as shown_name() shows them, the
// program's and the system's own words whole.
QString box_text(const std::exception& failure);
