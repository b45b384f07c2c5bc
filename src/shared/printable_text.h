#pragma once

#include "install/engine/base/install_error.h"

#include <exception>
#include <string>
#include <string_view>
#include <vector>

// Text from an archive is data: a name from outside (an archive's file name, an entry's name,
// a path) is shown printable, so that no escape sequence or line break in a name reaches a
// terminal, a log or a box. Standard C++ only: the command line uses it without Qt, and the
// window's box_text.h is built on it.

// A character that must not be shown as it is: a control character (escape sequences among
// them), a line or paragraph separator, or a bidirectional formatting character (invisible,
// yet it reorders the text around it, so a name could show its parts in another order).
bool is_unprintable(char32_t code);

// `bytes` read as UTF-8, each byte that starts no valid sequence as U+FFFD (as Qt decodes),
// and each unprintable character as U+FFFD: a name as standard error shows it, whole.
std::string printable_utf8(std::string_view bytes);

// The text printed for a failure: its names as printable_utf8() shows them, whole; the
// program's and the system's own words as they are. A failure from elsewhere (a folder that
// can't be listed) may hold a name too: its whole text is made printable.
std::string printed_failure_text(const std::exception& failure);

// Text in parts as a failure holds it, shown as printed_failure_text() shows a failure's.
std::string printed_parts(const std::vector<zipmerge::InstallError::Part>& parts);
