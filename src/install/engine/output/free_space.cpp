#include "install/engine/output/free_space.h"

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/install_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cstdio>
#include <unordered_map>

namespace zipmerge {
namespace {

// What the files in the install folder take now, by relative path.
class SpaceTakenNow {
public:
    explicit SpaceTakenNow(const std::filesystem::path& folder)
        : folder_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
    }

    std::uint64_t operator()(const std::string& relative_path)
    {
        // Nothing stands at a path that isn't there, or where no folder holds it: one look
        // per folder spares a look per file in a fresh install.
        const std::size_t slash = relative_path.rfind('/');
        if (!folder_ || (slash != std::string::npos && !is_folder(relative_path.substr(0, slash))))
            return 0;
        struct stat info;
        if (::fstatat(folder_.get(), relative_path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return 0;
        // Replacing a link or a file with other names frees nothing.
        if (!S_ISREG(info.st_mode) || info.st_nlink > 1)
            return 0;
        return static_cast<std::uint64_t>(info.st_blocks) * 512;
    }

private:
    bool is_folder(const std::string& relative_path)
    {
        const auto known = folders_.find(relative_path);
        if (known != folders_.end())
            return known->second;
        struct stat info;
        const bool folder = ::fstatat(folder_.get(), relative_path.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
        folders_.emplace(relative_path, folder);
        return folder;
    }

    FileDescriptor folder_;
    std::unordered_map<std::string, bool> folders_;
};

std::string exact_size(std::uint64_t bytes)
{
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

std::optional<FileSystemSpace> free_space_of(const std::filesystem::path& folder)
{
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0 || info.f_blocks == 0)
        return std::nullopt;
    return FileSystemSpace{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize, info.f_frsize};
}

std::string human_size(std::uint64_t bytes)
{
    if (bytes < 1024)
        return exact_size(bytes);
    static constexpr std::array units{"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1023.95 && unit + 1 < units.size()) {  // never "1024.0 KiB"
        value /= 1024;
        ++unit;
    }
    std::array<char, 32> text;
    std::snprintf(text.data(), text.size(), "%.1f %s", value, units[unit]);
    return text.data();
}

void check_free_space(const std::filesystem::path& folder, const SpaceNeeded& needed, const FreeSpaceQuery& free_space)
{
    const std::optional<FileSystemSpace> space = free_space(folder);
    if (!space)
        return;  // the writes themselves will say if the space runs out
    // Where even every write as a new file fits, as in most runs, no file needs a look.
    if (needed.without_replacements(space->block_size) <= space->free_bytes)
        return;
    SpaceTakenNow taken(folder);
    const std::uint64_t need =
        needed.peak(space->block_size, [&taken](const std::string& relative_path) { return taken(relative_path); });
    if (need <= space->free_bytes)
        return;
    std::string need_text = human_size(need);
    std::string free_text = human_size(space->free_bytes);
    if (need_text == free_text) {  // close enough to round alike: the bytes show which is more
        need_text = exact_size(need);
        free_text = exact_size(space->free_bytes);
    }
    throw InstallError({{"Not enough free space in ", false},
                        {folder.string(), true},
                        {": the selected archives need " + need_text + ", " + free_text + " is free", false}});
}

}  // namespace zipmerge
