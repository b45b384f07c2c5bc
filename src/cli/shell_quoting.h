#pragma once

#include <string>
#include <string_view>

// `name` written so that a shell reads it back as the same bytes, as GNU ls
// --quoting-style=shell-escape writes it: as it is where it holds nothing a shell treats
// specially; in single quotes (double quotes where it holds a single quote and nothing else
// the two kinds of quotes treat differently); and each unprintable character (invalid UTF-8,
// a control character, a line separator, a bidirectional mark) as $'\n' or $'\033', so that
// nothing of it acts on the terminal. Valid UTF-8 that is printable stays as it is.
std::string shell_quoted(std::string_view name);
