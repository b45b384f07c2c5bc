#pragma once

#include <string>

// An archive named on the command line: by its file name inside the folder, or by a path to
// it (relative to the working directory or absolute) whose folder is the install folder
// itself, however it is spelt (what a shell's completion gives: `tool DIR DIR/KR_Core.zip`).
struct NamedArchive {
    std::string file_name;  // inside the folder; empty where `error` says why there is none
    std::string error;
};

NamedArchive resolve_named_archive(const std::string& folder, const std::string& argument);
