#include "install/engine/output/output_folder.h"

#include "install/engine/base/os_error.h"
#include "install/engine/output/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zipmerge {
namespace {

// Handles kept open at once; archives usually fill a few folders at a time.
constexpr std::size_t max_open_folders = 256;

}  // namespace

std::filesystem::path OutputFolder::path_of(const std::string& relative_path) const
{
    return relative_path.empty() ? base_ : base_ / relative_path;
}

void OutputFolder::make_directories(const std::string& relative_path)
{
    if (relative_path.empty() || known_directories_.contains(relative_path))
        return;
    // An update finds its folders there already: looked at once, not made again.
    struct stat existing;
    if (::stat(path_of(relative_path).c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        know_with_parents(relative_path);
        return;
    }
    make_missing_directories(relative_path);
}

void OutputFolder::make_missing_directories(const std::string& relative_path)
{
    for (std::size_t slash = relative_path.find('/'); slash != std::string::npos;
         slash = relative_path.find('/', slash + 1)) {
        make_one_directory(relative_path.substr(0, slash));
    }
    make_one_directory(relative_path);
}

void OutputFolder::know_with_parents(const std::string& relative_path)
{
    for (std::size_t end = relative_path.size(); end != std::string::npos && end > 0;
         end = relative_path.rfind('/', end - 1)) {
        if (!known_directories_.insert(relative_path.substr(0, end)).second)
            return;  // and so are the folders above it
    }
}

void OutputFolder::make_one_directory(const std::string& relative_path)
{
    if (known_directories_.contains(relative_path))
        return;
    const std::filesystem::path path = path_of(relative_path);
    if (::mkdir(path.c_str(), 0777) != 0) {
        const int error = errno;
        struct stat existing;
        // An existing folder (or a link to one the user made) is fine; a file there is not.
        if (error != EEXIST || ::stat(path.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode))
            throw_os_error("Cannot create folder", path, error == EEXIST ? ENOTDIR : error);
    }
    known_directories_.insert(relative_path);
}

int OutputFolder::folder_fd(const std::string& relative_path)
{
    if (const auto open = open_folders_.find(relative_path); open != open_folders_.end())
        return open->second.get();
    if (open_folders_.size() >= max_open_folders)
        open_folders_.clear();
    const std::filesystem::path path = path_of(relative_path);
    // Opened first, and made only if that fails: an update finds its folders there already.
    FileDescriptor folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder && !known_directories_.contains(relative_path)) {
        make_missing_directories(relative_path);  // or says why it can't be
        folder = FileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder)
        throw_os_error("Cannot open folder", path);
    know_with_parents(relative_path);
    const int fd = folder.get();
    open_folders_.emplace(relative_path, std::move(folder));
    if (cleaned_folders_.insert(relative_path).second)
        remove_stale_temporaries(fd);
    return fd;
}

OutputFile OutputFolder::file(const std::string& relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : relative_path.substr(0, slash);
    return {folder_fd(folder), relative_path.substr(slash + 1), base_, relative_path};
}

}  // namespace zipmerge
