#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zipmerge {

// A library archive's name starts with "KR_" (exactly) and ends with ".zip" in any letter case.
bool is_library_archive_name(std::string_view name);

// Names of the library archives directly inside `folder` (every kind of entry, one level),
// sorted by plain byte value. Throws std::filesystem::filesystem_error if it can't be read.
std::vector<std::string> find_library_archives(const std::filesystem::path& folder);

}  // namespace zipmerge
