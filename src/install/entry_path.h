#pragma once

#include <string>
#include <string_view>

namespace zipmerge {

// The place inside the install folder that an entry's stored name refers to, as a relative
// path with '/' separators and its "." and ".." components resolved ("" is the folder itself).
// Throws InstallError for a name that is absolute (leading '/' or '\', a drive letter) or that
// climbs out of the folder. A backslash counts as a separator for that check on every platform,
// so an archive that is safe here is safe on Windows too.
std::string resolve_entry_path(std::string_view entry_name);

}  // namespace zipmerge
