#pragma once

#include "install/engine/base/file_descriptor.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace zipmerge {

// A handle on a folder for the *at() calls below it and for fstat(); it reads and writes nothing.
constexpr int folder_handle_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folder at `relative_folder` below the folder `base_fd` ('/' between names, no "." or
// ".." among them, "" for the folder itself), opened one name at a time. The kernel refuses a
// path of more than PATH_MAX (4,096) bytes in one call, even relative to a folder, while a
// folder tree may go deeper: a walk like this one reaches any folder whose names each fit.
// Links to folders are followed, as a path given whole would follow them. On failure the
// descriptor is empty and errno says why.
inline FileDescriptor open_folder_below(int base_fd, std::string_view relative_folder)
{
    FileDescriptor folder(::openat(base_fd, ".", folder_handle_flags));
    std::string name;
    for (std::size_t start = 0; folder && start < relative_folder.size();) {
        const std::size_t slash = std::min(relative_folder.find('/', start), relative_folder.size());
        name.assign(relative_folder.substr(start, slash - start));
        folder = FileDescriptor(::openat(folder.get(), name.c_str(), folder_handle_flags));
        start = slash + 1;
    }
    return folder;
}

}  // namespace zipmerge
