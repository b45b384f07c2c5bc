#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

// What the command line asks for.
struct CommandLine {
    enum class Action { install, list, check };
    Action action = Action::install;
    bool quiet = false;
    std::string folder;                 // as given, in the file system's own bytes
    std::vector<std::string> archives;  // named archives, in name order, each once; empty: every one
};

// The command line; or the text of a usage error; or, for `--help` and `--version`, the text
// to print before exiting with 0.
struct ParsedCommandLine {
    std::optional<CommandLine> command_line;
    QString usage_error;
    QString information;
};

// `arguments` as main() has them, the program's name first. Names are kept as the bytes
// given, so a folder or an archive whose name is not valid UTF-8 is still found.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);
