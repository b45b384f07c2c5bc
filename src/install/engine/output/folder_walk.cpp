/*
 * Walks down a path by opening each folder relative to the handle of the one before it.
 */
#include "install/engine/output/folder_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <string>

namespace zipmerge {

FileDescriptor open_folder_below(int base_fd, std::string_view relative_path, int flags)
{
    if (relative_path.empty())
        return FileDescriptor(::openat(base_fd, ".", flags | O_DIRECTORY | O_CLOEXEC));
    FileDescriptor current;
    int at = base_fd;
    // The bound is <= so that the name after a trailing slash is tried too: for "a/" the second
    // round looks up an empty name, which openat refuses with ENOENT.
    for (std::size_t start = 0; start <= relative_path.size();) {
        const std::size_t slash = std::min(relative_path.find('/', start), relative_path.size());
        const bool last = slash == relative_path.size();
        const std::string name(relative_path.substr(start, slash - start));
        FileDescriptor next(::openat(at, name.c_str(), (last ? flags : O_PATH) | O_DIRECTORY | O_CLOEXEC));
        if (!next)
            return {};
        current = std::move(next);
        at = current.get();
        start = slash + 1;
    }
    return current;
}

}  // namespace zipmerge
