#pragma once

#include "install/engine/base/file_descriptor.h"

#include <string_view>

namespace zipmerge {

// Opens the folder at `relative_path` ("" for the folder itself) below the open folder
// `base_fd`, one name at a time and following links as a write through the path would, so
// that no path is too long to reach (PATH_MAX binds only whole paths). `flags` are for the
// last folder: O_RDONLY to list it, O_PATH to look at names in it. Not open where a name on the
// way isn't a folder or can't be reached; errno says why.
FileDescriptor open_folder_below(int base_fd, std::string_view relative_path, int flags);

}  // namespace zipmerge
