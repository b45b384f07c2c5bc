#pragma once

#include <string_view>

namespace zipmerge {

// A path inside the install folder ("maps/north/a.txt", no leading or trailing slash) split at
// its last slash: the folder it lies in ("maps/north", empty at the top) and its last name.

inline std::string_view folder_of(std::string_view relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : relative_path.substr(0, slash);
}

inline std::string_view name_of(std::string_view relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
}

}  // namespace zipmerge
