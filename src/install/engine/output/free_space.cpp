/*
 * Measures free space through statvfs and turns a shortfall into an error the user can act on.
 * Both functions that take plans build a view of the install tree and pass its queries to the
 * space calculation, which asks for devices, free space and existing files as it needs them. The
 * check then words the shortfall it gets back and throws it as an InstallError. The queries point
 * back into the view, so it has to live until the calculation returns.
 */
#include "install/engine/output/free_space.h"

#include "install/engine/output/file_system_identity.h"
#include "install/engine/output/file_system_kind.h"
#include "install/engine/output/replaced_file_space.h"
#include "install/engine/output/size_text.h"

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/folder_walk.h"
#include "install/engine/base/install_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

namespace zipmerge {
namespace {

// The install folder's tree on the disk, as the space check asks about it.
class InstallTreeOnDisk {
public:
    // A folder that can't be opened doesn't throw here: folder_ stays without a handle, and
    // folder_device then answers none for every folder.
    explicit InstallTreeOnDisk(const std::filesystem::path& folder)
        : folder_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
    }

    // Links followed: a sub-folder the user linked to another disk is on that disk. The
    // sub-volumes of one btrfs pool are one file system.
    std::optional<std::uint64_t> folder_device(const std::string& relative_folder)
    {
        if (!folder_)
            return std::nullopt;
        struct stat info;
        const int result = relative_folder.empty() ? ::fstat(folder_.get(), &info)
                                                   : at_path_below(folder_.get(), relative_folder, [&](int at, const char* name) {
                                                       return ::fstatat(at, name, &info, 0);
                                                   });
        // The result is tested first, because info is filled in only by a call that succeeded.
        if (result != 0 || !S_ISDIR(info.st_mode))
            return std::nullopt;
        // The folder is opened only if identities_ calls this function, so a device number that
        // settles the matter costs no extra handle.
        return identities_.of(static_cast<std::uint64_t>(info.st_dev), [&] {
            return open_folder_below(folder_.get(), relative_folder).release();
        });
    }

    ExistingFile existing_file(const std::string& relative_path) const
    {
        return existing_file_at(folder_.get(), relative_path);
    }

    // What the space check asks, answered from this tree; `folder` is its path.
    InstallTreeQueries queries(const std::filesystem::path& folder, const FreeSpaceQuery& free_space)
    {
        // The path is copied into its lambda, but the tree and free_space are held by reference:
        // the queries must not outlive either.
        return {
            [this](const std::string& relative_folder) { return folder_device(relative_folder); },
            [folder, &free_space](const std::string& relative_folder) {
                // Appending an empty path would add a slash at the end ("/games" would become
                // "/games/"), so the folder itself is passed as it is.
                return free_space(relative_folder.empty() ? folder : folder / relative_folder);
            },
            [this](const std::string& relative_path) { return existing_file(relative_path); },
        };
    }

private:
    FileDescriptor folder_;
    FileSystemIdentities identities_;
};

}  // namespace

std::optional<FileSystemSpace> free_space_of(const std::filesystem::path& folder)
{
    // O_PATH is enough for fstatvfs and needs no right to read the folder.
    const FileDescriptor handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct statvfs info;
    if (!handle || ::fstatvfs(handle.get(), &info) != 0 || info.f_blocks == 0)
        return std::nullopt;
    // Widened before multiplying, so that a large disk can't overflow a narrower field type.
    // f_bavail leaves out the blocks kept for root: 1,000 available blocks of 4,096 bytes give
    // 4,096,000 bytes.
    FileSystemSpace space{static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize, info.f_frsize,
                          static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize};
    space.type = file_system_kind(handle.get()).type;
    // btrfs and some network file systems make inodes as needed and report none.
    if (info.f_files > 0)
        space.free_inodes = static_cast<std::uint64_t>(info.f_favail);
    return space;
}

std::vector<FileSystemWrites> writes_by_file_system(const std::filesystem::path& folder,
                                                    std::span<const SpaceNeeded> plans,
                                                    const FreeSpaceQuery& free_space)
{
    InstallTreeOnDisk tree(folder);
    return writes_by_file_system(plans, tree.queries(folder, free_space));
}

void check_free_space(const std::filesystem::path& folder, std::span<const SpaceNeeded> plans,
                      const FreeSpaceQuery& free_space)
{
    InstallTreeOnDisk tree(folder);
    const std::optional<SpaceShortfall> shortfall = space_shortfall(plans, tree.queries(folder, free_space));
    if (!shortfall)
        return;
    const std::filesystem::path where =
        shortfall->relative_folder.empty() ? folder : folder / shortfall->relative_folder;
    // A lack of inodes gets its own message, as freeing bytes alone may not help; none of the size
    // texts below are made for it.
    if (shortfall->short_of_inodes) {
        throw InstallError({{"Not enough free inodes in ", false},
                            {where.string(), true},
                            {": the selected archives make " + std::to_string(shortfall->inodes_needed)
                                 + " new files and folders there, the file system has room for "
                                 + std::to_string(shortfall->free_inodes) + " more (free inodes)",
                             false}});
    }
    std::string need_text = human_size(shortfall->need);
    std::string reserve_text = human_size(shortfall->reserve);
    std::string free_text = human_size(shortfall->free_bytes);
    // The reserve is cut to what still fits in 64 bits above need, so that need + kept can't wrap
    // around. With need 100, reserve 20 and 90 free, short_by is 120 - 90 = 30; the min in it
    // keeps the subtraction from going below zero.
    const std::uint64_t kept = std::min(shortfall->reserve, std::numeric_limits<std::uint64_t>::max() - shortfall->need);
    // What the user has to free, so that nobody has to work it out: never less than needed.
    const std::uint64_t short_by = shortfall->need + kept - std::min(shortfall->free_bytes, shortfall->need + kept);
    std::string short_by_text = human_size_at_least(short_by);
    // Close enough to round alike: the bytes show which is more.
    if (human_size(shortfall->need + kept) == free_text) {
        // All four figures change to exact bytes together, so that the user can compare and add
        // them in one unit.
        need_text = exact_size(shortfall->need);
        reserve_text = exact_size(shortfall->reserve);
        free_text = exact_size(shortfall->free_bytes);
        short_by_text = exact_size(short_by);
    }
    // Without a reserve the clause is left out, and the message goes straight from the need to
    // what is free.
    const std::string must_stay = shortfall->reserve == 0 ? "" : " and " + reserve_text + " must stay free";
    throw InstallError({{"Not enough free space in ", false},
                        {where.string(), true},
                        {": the selected archives need " + need_text + must_stay + ", " + free_text
                             + " is free; free " + short_by_text
                             + " more on the drive that holds this folder, then install again",
                         false}});
}

}  // namespace zipmerge
