#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace zipmerge {

// The stored names that hold a NUL byte, by entry index, read from the archive's central
// directory. libzip turns such bytes into spaces, so "evil\0.txt" would be installed as
// "evil .txt", a name the archive doesn't hold; the run refuses these entries instead.
// An archive this can't read yields nothing: libzip reports its own errors.
std::unordered_map<std::uint64_t, std::string> names_with_nul(const std::filesystem::path& archive);

}  // namespace zipmerge
