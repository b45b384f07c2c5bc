/*
 * Creates folders one level at a time below base_ and records each success in known_directories_,
 * so later calls for the same path return without a system call.
 */
#include "install/output_folder.h"

#include "install/os_error.h"

#include <sys/stat.h>

namespace zipmerge {

std::filesystem::path OutputFolder::path_of(const std::string& relative_path) const
{
    return relative_path.empty() ? base_ : base_ / relative_path;
}

void OutputFolder::make_directories(const std::string& relative_path)
{
    if (relative_path.empty() || known_directories_.contains(relative_path))
        return;
    // mkdir makes one level, so parents come first: "a/b/c" makes "a", then "a/b", then the whole
    // path.
    for (std::size_t slash = relative_path.find('/'); slash != std::string::npos;
         slash = relative_path.find('/', slash + 1)) {
        make_one_directory(relative_path.substr(0, slash));
    }
    make_one_directory(relative_path);
}

void OutputFolder::make_one_directory(const std::string& relative_path)
{
    if (known_directories_.contains(relative_path))
        return;
    const std::filesystem::path path = path_of(relative_path);
    if (::mkdir(path.c_str(), 0777) != 0) {
        // Saved at once, as stat below may overwrite errno.
        const int error = errno;
        struct stat existing;
        // An existing folder (or a link to one the user made) is fine; a file there is not.
        if (error != EEXIST || ::stat(path.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))
            throw_os_error("Cannot create folder", path, error == EEXIST ? ENOTDIR : error);
    }
    // Reached only once the folder exists, so a failed path is tried again.
    known_directories_.insert(relative_path);
}

}  // namespace zipmerge
