#pragma once

#include <string>
#include <string_view>

namespace zipmerge {

// The place inside the install folder that an entry's stored name refers to, as a relative
// path with '/' separators and its "." and ".." components resolved ("" is the folder itself).
// Both '/' and '\' separate components: Windows tools write "content\maps\north.txt", and
// no real archive means a backslash as part of a name. Throws InstallError for a name that
// is absolute (leading '/' or '\', a drive letter) or that climbs out of the folder.
std::string resolve_entry_path(std::string_view entry_name);

}  // namespace zipmerge
