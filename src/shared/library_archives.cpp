/*
 * Picks a folder's library archives by name alone, without opening them, and sorts them, since a
 * directory is listed in no particular order.
 */
#include "shared/library_archives.h"

#include <algorithm>
#include <cctype>

namespace zipmerge {

bool is_library_archive_name(std::string_view name)
{
    constexpr std::string_view prefix = "KR_";
    constexpr std::string_view suffix = ".zip";
    // The size check matters for "KR_" itself: 3 minus 4 would wrap around in substr().
    if (!name.starts_with(prefix) || name.size() < suffix.size())
        return false;
    const std::string_view ending = name.substr(name.size() - suffix.size());
    return std::equal(ending.begin(), ending.end(), suffix.begin(), [](char a, char b) {
        // tolower() is undefined for negative values, which a plain char can hold.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

std::vector<std::string> find_library_archives(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (is_library_archive_name(name))
            names.push_back(std::move(name));
    }
    // std::string compares as unsigned bytes, which for UTF-8 is code-point order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zipmerge
