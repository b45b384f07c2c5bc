#include "install/engine/output/file_system_identity.h"

#include "install/engine/base/file_descriptor.h"
#include "install/engine/output/file_system_kind.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>

#include <algorithm>
#include <optional>

namespace zipmerge {
namespace {

// The id of the btrfs pool holding the folder; none where it isn't btrfs or can't be told.
std::optional<std::array<unsigned char, 16>> btrfs_pool_of(int folder_fd)
{
    struct statfs about;
    if (::fstatfs(folder_fd, &about) != 0 || type_of_magic(static_cast<unsigned long>(about.f_type)) != FileSystemType::btrfs)
        return std::nullopt;
    // The folder may be open for its path only, which takes no ioctl; this asks no privilege.
    const FileDescriptor folder(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    btrfs_ioctl_fs_info_args info{};
    if (!folder || ::ioctl(folder.get(), BTRFS_IOC_FS_INFO, &info) != 0)
        return std::nullopt;
    std::array<unsigned char, 16> pool;
    std::copy_n(info.fsid, pool.size(), pool.begin());
    return pool;
}

}  // namespace

std::uint64_t FileSystemIdentities::of(std::uint64_t device, const std::function<int()>& open_folder)
{
    const auto [known, first_time] = by_device_.try_emplace(device, device);
    if (first_time) {
        const FileDescriptor folder(open_folder());
        if (const auto pool = folder ? btrfs_pool_of(folder.get()) : std::nullopt)
            known->second = by_pool_.try_emplace(*pool, device).first->second;
    }
    return known->second;
}

}  // namespace zipmerge
