#include "install/engine/output/replaced_file_space.h"

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/folder_walk.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace zipmerge {
namespace {

// The bytes of a file's extents that no other file shares, or none where the extents can't
// be listed. Only asked once the plain sum doesn't fit, so a file in many pieces costs a few
// calls then and nothing in an ordinary run.
std::optional<std::uint64_t> unshared_bytes(int file_fd, bool& any_shared)
{
    constexpr std::uint32_t extents_per_call = 64;
    // fiemap ends in a flexible array: its extents follow it in the same buffer.
    alignas(fiemap) std::array<unsigned char, sizeof(fiemap) + extents_per_call * sizeof(fiemap_extent)> buffer;
    auto* const map = reinterpret_cast<fiemap*>(buffer.data());
    std::uint64_t unshared = 0;
    std::uint64_t start = 0;
    for (;;) {
        buffer.fill(0);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = extents_per_call;
        if (::ioctl(file_fd, FS_IOC_FIEMAP, map) != 0)
            return std::nullopt;
        const std::uint32_t count = std::min(map->fm_mapped_extents, extents_per_call);
        if (count == 0)
            return unshared;
        for (std::uint32_t i = 0; i < count; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                any_shared = true;
            else
                unshared += extent.fe_length;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST)
                return unshared;
        }
        const fiemap_extent& last = map->fm_extents[count - 1];
        if (last.fe_logical + last.fe_length <= start)
            return unshared;  // no progress: take what was listed
        start = last.fe_logical + last.fe_length;
    }
}

}  // namespace

ExistingFile existing_file_at(int folder_fd, const std::string& relative_path)
{
    struct stat info;
    if (at_path_below(folder_fd, relative_path,
                      [&](int at, const char* name) { return ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW); })
        != 0)
        return {};
    ExistingFile existing{true, 0, info.st_nlink == 1, static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)};
    // Replacing a link or a file with other names frees nothing.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_blocks <= 0)
        return existing;
    const std::uint64_t blocks = static_cast<std::uint64_t>(info.st_blocks) * 512;
    // Non-blocking: a file under another program's lease must not hold the check.
    const FileDescriptor file(at_path_below(folder_fd, relative_path, [](int at, const char* name) {
        return ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (!file)
        return existing;
    bool any_shared = false;
    const std::optional<std::uint64_t> unshared = unshared_bytes(file.get(), any_shared);
    // Where no extent is shared, the extents and what the file system keeps for them all go.
    existing.freed = !unshared || !any_shared ? blocks : std::min(*unshared, blocks);
    return existing;
}

}  // namespace zipmerge
