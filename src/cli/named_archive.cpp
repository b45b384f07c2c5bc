/*
 * Reduces an archive argument to a file name inside FOLDER, or says why it can't. An argument
 * without a slash needs only a fitting name; one with a slash must also have FOLDER as its parent.
 * Whether the archive exists isn't checked here.
 */
#include "cli/named_archive.h"

#include "shared/library_archives.h"
#include "shared/printable_text.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

fs::path normal_absolute(const fs::path& path)
{
    std::error_code ignored;
    fs::path normal = fs::absolute(path, ignored).lexically_normal();
    // The slash leaves an empty last part, which would make equal folders compare as different.
    // The root has no relative path and stays as it is.
    if (normal.has_relative_path() && !normal.has_filename())
        normal = normal.parent_path();  // "/a/b/" as "/a/b"
    return normal;
}

// Whether `folder` and `other` name the same folder: the same file where both exist (links
// and ".." followed as the system follows them), the same path otherwise.
bool same_folder(const fs::path& folder, const fs::path& other)
{
    struct stat folder_status {};
    struct stat other_status {};
    // Device and inode together identify a folder, so a link to it matches.
    if (::stat(folder.c_str(), &folder_status) == 0 && ::stat(other.c_str(), &other_status) == 0)
        return folder_status.st_dev == other_status.st_dev && folder_status.st_ino == other_status.st_ino;
    return normal_absolute(folder) == normal_absolute(other);
}

}  // namespace

NamedArchive resolve_named_archive(const std::string& folder, const std::string& argument)
{
    const std::string shown = printable_utf8(argument);
    if (argument.find('/') == std::string::npos) {
        if (!zipmerge::is_library_archive_name(argument))
            return {{}, "not a library archive's name (KR_*.zip): " + shown};
        return {argument, {}};
    }
    const fs::path path = argument;
    const std::string file_name = path.filename().string();
    if (!zipmerge::is_library_archive_name(file_name))
        return {{}, "not a library archive's name (KR_*.zip): " + shown};
    const fs::path parent = path.parent_path().empty() ? fs::path("/") : path.parent_path();
    // An empty FOLDER is compared as the working directory.
    if (!same_folder(folder.empty() ? fs::path(".") : fs::path(folder), parent))
        return {{}, "an archive must lie directly in FOLDER: " + shown};
    return {file_name, {}};
}
