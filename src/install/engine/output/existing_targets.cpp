#include "install/engine/output/existing_targets.h"

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/os_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

namespace zipmerge {
namespace {

std::string parent_of(const std::string& relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string::npos ? std::string() : relative_path.substr(0, slash);
}

std::string last_component(const std::string& relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string::npos ? relative_path : relative_path.substr(slash + 1);
}

// No Linux file system takes a name of more than 255 bytes (NAME_MAX).
constexpr std::size_t longest_name = 255;

void refuse_long_names(const char* action, const std::filesystem::path& path, const std::string& relative_path)
{
    for (std::size_t start = 0; start <= relative_path.size();) {
        const std::size_t slash = std::min(relative_path.find('/', start), relative_path.size());
        if (slash - start > longest_name)
            throw_os_error(action, path, ENAMETOOLONG);
        start = slash + 1;
    }
}

}  // namespace

FolderNotWritable::FolderNotWritable(const std::filesystem::path& folder, int error)
    : InstallError({{"The folder \"", false},
                    {folder.string(), true},
                    {std::string("\" is not writable: ") + std::strerror(error), false}})
{
}

std::filesystem::path ExistingTargets::path_of(const std::string& relative_path) const
{
    return relative_path.empty() ? base_ : base_ / relative_path;
}

void ExistingTargets::list(Folder& folder, const std::string& relative_path)
{
    folder.listed = true;
    const std::filesystem::path path = path_of(relative_path);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(path.c_str()), ::closedir);
    if (!listing) {
        folder.listable = false;  // each name is then looked at by itself
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Some file systems don't tell the type; a link to a folder counts as one.
            struct stat info;
            is_folder = ::fstatat(::dirfd(listing.get()), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (is_folder)
            folder.subfolders.emplace(entry->d_name);
    }
}

bool ExistingTargets::holds_folder(Folder& parent, const std::string& parent_path, const std::string& name)
{
    if (!parent.listed)
        list(parent, parent_path);
    if (parent.listable)
        return parent.subfolders.contains(name);
    struct stat info;
    return ::stat(path_of(parent_path.empty() ? name : parent_path + '/' + name).c_str(), &info) == 0
        && S_ISDIR(info.st_mode);
}

ExistingTargets::Folder& ExistingTargets::folder(const std::string& relative_path)
{
    if (const auto known = folders_.find(relative_path); known != folders_.end())
        return known->second;
    // A file an earlier entry of the run writes stands there by then.
    if (files_.contains(relative_path))
        throw_os_error("Cannot create folder", path_of(relative_path), ENOTDIR);
    Folder found;
    if (relative_path.empty()) {
        found.exists = true;  // the run holds a lock on it
    } else {
        const std::string parent_path = parent_of(relative_path);
        Folder& parent = folder(parent_path);
        if (parent.exists && holds_folder(parent, parent_path, last_component(relative_path))) {
            found.exists = true;
        } else if (parent.exists) {
            // Missing, or something else stands there: once per folder, whatever its files.
            const std::filesystem::path path = path_of(relative_path);
            struct stat info;
            if (::stat(path.c_str(), &info) == 0)
                found.exists = S_ISDIR(info.st_mode);  // made since the listing, or else in the way
            if (!found.exists && ::lstat(path.c_str(), &info) == 0)
                throw_os_error("Cannot create folder", path, ENOTDIR);  // a file, or a link leading nowhere
        }
    }
    return folders_.emplace(relative_path, std::move(found)).first->second;
}

void ExistingTargets::require_writable(Folder& folder, const std::string& relative_path)
{
    if (folder.writable_checked)
        return;
    folder.writable_checked = true;
    // A missing folder is made in the nearest one above it that exists.
    if (!folder.exists) {
        const std::string parent_path = parent_of(relative_path);
        require_writable(this->folder(parent_path), parent_path);
        return;
    }
    // The effective user's rights, as the writes will have them; a read-only mount says so
    // even to root.
    const std::filesystem::path path = path_of(relative_path);
    // A path too long to ask about whole can't be told here; the writes reach it name by name.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENAMETOOLONG)
        throw FolderNotWritable(path, errno);
}

void ExistingTargets::check_file(const std::string& relative_path)
{
    refuse_long_names("Cannot create file", path_of(relative_path), relative_path);
    const std::string parent_path = parent_of(relative_path);
    Folder& parent = folder(parent_path);
    require_writable(parent, parent_path);
    // A folder there now, or one the run makes for an earlier entry.
    if (folders_.contains(relative_path)
        || (parent.exists && holds_folder(parent, parent_path, last_component(relative_path))))
        throw_os_error("Cannot create file", path_of(relative_path), EISDIR);
    files_.insert(relative_path);
}

void ExistingTargets::check_folder(const std::string& relative_path)
{
    refuse_long_names("Cannot create folder", path_of(relative_path), relative_path);
    Folder& made = folder(relative_path);
    require_writable(made, relative_path);
}

}  // namespace zipmerge
