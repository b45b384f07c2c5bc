#pragma once

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/relative_path.h"

#include <fcntl.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

namespace zipmerge {

// A handle on a folder for the *at() calls below it and for fstat(); it reads and writes nothing.
constexpr int folder_handle_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The folder at `relative_path` below the folder `base_fd` ('/' between names, no "." or ".."
// among them, "" for the folder itself), opened one name at a time. The kernel refuses a path
// of more than PATH_MAX (4,096) bytes in one call, even relative to a folder, while a folder
// tree may go deeper: a walk like this one reaches any folder whose names each fit. Links to
// folders are followed, as a path given whole would follow them. `flags` are for the last
// folder: O_PATH to look at names in it, O_RDONLY to list it. On failure the descriptor is
// empty and errno says why.
inline FileDescriptor open_folder_below(int base_fd, std::string_view relative_path, int flags = O_PATH)
{
    if (relative_path.empty())
        return FileDescriptor(::openat(base_fd, ".", flags | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor current;
    int at = base_fd;
    std::string name;
    for (std::size_t start = 0; start <= relative_path.size();) {
        const std::size_t slash = std::min(relative_path.find('/', start), relative_path.size());
        const bool last = slash == relative_path.size();
        name.assign(relative_path.substr(start, slash - start));
        FileDescriptor next(::openat(at, name.c_str(), (last ? flags : O_PATH) | O_DIRECTORY | O_CLOEXEC));
        if (!next)
            return {};
        current = std::move(next);
        at = current.get();
        start = slash + 1;
    }
    return current;
}

// Calls `call(folder_fd, name)` (an fstatat, statx or openat) for `relative_path` below the
// folder `base_fd`: with the path whole where the kernel takes it, as it nearly always does, and
// otherwise from its folder, reached by open_folder_below. -1 with errno set where that folder
// can't be reached.
template <typename Call>
int at_path_below(int base_fd, const std::string& relative_path, Call call)
{
    if (relative_path.size() < PATH_MAX)
        return call(base_fd, relative_path.c_str());
    const FileDescriptor folder = open_folder_below(base_fd, folder_of(relative_path));
    if (!folder)
        return -1;
    return call(folder.get(), name_of(relative_path).data());  // the path's tail, so NUL-terminated
}

}  // namespace zipmerge
