#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for.
struct CommandLine {
    enum class Action { install, list, check, verify };
    Action action = Action::install;
    bool quiet = false;
    bool verbose = false;               // an install prints each file as it is written
    std::string folder;                 // as given, in the file system's own bytes
    std::vector<std::string> archives;  // file names inside the folder, in name order, each once; empty: every one
};

// The command line; or the text of a usage error; or, for `--help` and `--version`, the text
// to print before exiting with 0.
struct ParsedCommandLine {
    std::optional<CommandLine> command_line;
    std::string usage_error;
    std::string information;
};

// `arguments` as main() has them, the program's name first, read as GNU getopt_long reads
// them (options anywhere, "--" ends them, a long option by any unambiguous beginning). Names
// are kept as the bytes given, so a folder or an archive whose name is not valid UTF-8 is
// still found.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);
