#pragma once

#include "install/engine/output/space_needed.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zipmerge {

struct FileSystemSpace {
    std::uint64_t free_bytes;  // what a user who is not root may still fill
    std::uint64_t block_size;  // the unit free_bytes is counted in
};

// What the file system holding `folder` has free; none where it can't tell.
using FreeSpaceQuery = std::function<std::optional<FileSystemSpace>(const std::filesystem::path& folder)>;

// statvfs: f_bavail blocks of f_frsize. None where it fails or reports no size at all, as
// some network and virtual file systems do.
std::optional<FileSystemSpace> free_space_of(const std::filesystem::path& folder);

// Throws InstallError, before anything is written, if writing `needed` into `folder` would
// not fit in the free space `free_space` reports, saying how much is needed and how much
// is free. Looks at the files there only where the writes' sum doesn't fit, then at each
// path at most once (lstat), and not inside folders that don't exist yet.
void check_free_space(const std::filesystem::path& folder, const SpaceNeeded& needed, const FreeSpaceQuery& free_space);

// A size for people: "512 bytes", "14.1 MiB".
std::string human_size(std::uint64_t bytes);

}  // namespace zipmerge
