#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace zipmerge {

// What libzip's reading of an archive hides, from the raw central directory:
// - stored names that hold a NUL byte, by entry index: libzip turns such bytes into spaces,
//   so "evil\0.txt" would be installed as "evil .txt", a name the archive doesn't hold;
// - entries whose data overlap: no archiver writes them, and they let a small archive
//   expand into far more data than it holds (a "zip bomb").
// An archive this can't read yields no findings: libzip reports its own errors.
struct CentralDirectoryCheck {
    std::unordered_map<std::uint64_t, std::string> names_with_nul;
    bool entries_overlap = false;
};

CentralDirectoryCheck check_central_directory(const std::filesystem::path& archive);

}  // namespace zipmerge
