#include "install/engine/output/output_folder.h"

#include "install/engine/base/folder_walk.h"
#include "install/engine/base/os_error.h"
#include "install/engine/base/relative_path.h"
#include "install/engine/output/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zipmerge {
namespace {

// Handles kept open at once; archives usually fill a few folders at a time.
constexpr std::size_t max_open_folders = 256;
// Folders above one without a handle that are looked for among those with one.
constexpr int max_looks_up = 32;

bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool same_link(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec
           && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

OutputFolder::OutputFolder(std::filesystem::path base, timespec links_made_before)
    : base_(std::move(base)),
      base_folder_{FileDescriptor(::open(base_.c_str(), folder_handle_flags))},
      links_made_before_(links_made_before)
{
    if (!base_folder_.fd)
        throw_os_error("Cannot open folder", base_);
}

std::filesystem::path OutputFolder::path_of(std::string_view relative_path) const
{
    return relative_path.empty() ? base_ : base_ / relative_path;
}

void OutputFolder::fail(const char* action, std::string_view relative_path, int error) const
{
    throw_os_error(action, path_of(relative_path), error);
}

void OutputFolder::refuse_new_link(std::string_view relative_path) const
{
    throw InstallError({{"Cannot open folder \"", false},
                        {path_of(relative_path).string(), true},
                        {"\": a link was put there during the installation; it is not followed", false}});
}

void OutputFolder::make_directories(const std::string& relative_path)
{
    open_folder(relative_path);
}

OutputFile OutputFolder::file(const std::string& relative_path)
{
    const std::string_view folder_path = folder_of(relative_path);
    OpenFolder& folder = open_folder(folder_path);
    if (!folder.cleaned) {
        folder.cleaned = true;
        if (cleaned_folders_.emplace(folder_path).second)  // not yet, before its handle was let go
            remove_stale_temporaries(folder.fd.get());
    }
    return {folder.fd.get(), std::string(name_of(relative_path)), base_, relative_path};
}

std::pair<int, std::size_t> OutputFolder::nearest_open_above(std::string_view relative_path) const
{
    // Looked for a few levels up only: each look hashes a path, and for a path of thousands
    // of names that would cost more than walking it from the top.
    std::size_t slash = relative_path.size();
    for (int looks = 0; looks < max_looks_up; ++looks) {
        slash = relative_path.rfind('/', slash - 1);
        if (slash == std::string_view::npos || slash == 0)
            break;
        if (const auto open = open_folders_.find(relative_path.substr(0, slash)); open != open_folders_.end())
            return {open->second.fd.get(), slash + 1};
    }
    return {base_folder_.fd.get(), 0};
}

OutputFolder::OpenFolder& OutputFolder::open_folder(std::string_view relative_path)
{
    if (relative_path.empty())
        return base_folder_;
    if (const auto open = open_folders_.find(relative_path); open != open_folders_.end())
        return open->second;
    if (open_folders_.size() >= max_open_folders)
        open_folders_.clear();

    // From the nearest folder above with a handle, one name at a time.
    auto [above, start] = nearest_open_above(relative_path);
    FileDescriptor passed;  // a folder on the way that found no room among the kept ones
    for (;;) {
        const std::size_t slash = std::min(relative_path.find('/', start), relative_path.size());
        const std::string_view reached = relative_path.substr(0, slash);
        FileDescriptor folder = open_or_make(above, reached, relative_path.substr(start, slash - start));
        if (slash == relative_path.size()) {
            if (open_folders_.size() >= max_open_folders)
                open_folders_.clear();  // the folders above are no longer needed
            return open_folders_.emplace(reached, OpenFolder{std::move(folder)}).first->second;
        }
        if (open_folders_.size() < max_open_folders) {
            above = open_folders_.emplace(reached, OpenFolder{std::move(folder)}).first->second.fd.get();
        } else {
            passed = std::move(folder);
            above = passed.get();
        }
        start = slash + 1;
    }
}

FileDescriptor OutputFolder::open_or_make(int above, std::string_view relative_path, std::string_view name_view)
{
    const std::string name(name_view);
    // Opened first, and made only if that fails: an update finds its folders there already.
    // A link isn't followed here (the open fails with ENOTDIR): it is looked at first.
    FileDescriptor folder(::openat(above, name.c_str(), folder_handle_flags | O_NOFOLLOW));
    if (folder)
        return folder;
    if (errno == ENOTDIR)
        return open_through_link(above, relative_path, name);  // or says what is in the way
    // Missing, or else mkdir says why it can't be made (a name the file system refuses, no
    // right to write). Made meanwhile by someone else is fine.
    if (::mkdirat(above, name.c_str(), 0777) != 0 && errno != EEXIST)
        fail("Cannot create folder", relative_path);
    folder = FileDescriptor(::openat(above, name.c_str(), folder_handle_flags | O_NOFOLLOW));
    if (folder)
        return folder;
    if (errno == ENOTDIR)
        return open_through_link(above, relative_path, name);
    fail("Cannot open folder", relative_path);
}

FileDescriptor OutputFolder::open_through_link(int above, std::string_view relative_path, const std::string& name)
{
    struct stat before;
    if (::fstatat(above, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        fail("Cannot open folder", relative_path);
    if (!S_ISLNK(before.st_mode))
        fail("Cannot create folder", relative_path, ENOTDIR);  // a file is in the way
    // A link's change time is set when it is made or moved, and no call sets it back.
    if (later(before.st_ctim, links_made_before_))
        refuse_new_link(relative_path);
    FileDescriptor folder(::openat(above, name.c_str(), folder_handle_flags));
    if (!folder && (errno == ENOENT || errno == ENOTDIR))
        fail("Cannot create folder", relative_path, ENOTDIR);  // a link to a file, or leading nowhere
    if (!folder)
        fail("Cannot open folder", relative_path);
    // The link followed is the one looked at: one put in its place meanwhile has a new change time.
    struct stat after;
    if (::fstatat(above, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 || !same_link(before, after))
        refuse_new_link(relative_path);
    return folder;
}

}  // namespace zipmerge
