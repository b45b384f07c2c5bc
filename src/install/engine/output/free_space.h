#pragma once

#include "install/engine/output/size_text.h"  // human_size, for the callers that print sizes
#include "install/engine/output/space_needed.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zipmerge {

// What the file system holding `folder` has free; none where it can't tell.
using FreeSpaceQuery = std::function<std::optional<FileSystemSpace>(const std::filesystem::path& folder)>;

// statvfs: f_bavail blocks of f_frsize, of f_blocks. None where it fails or reports no size
// at all, as some network and virtual file systems do.
std::optional<FileSystemSpace> free_space_of(const std::filesystem::path& folder);

// Throws InstallError, before anything is written, if writing `plans` (one after another)
// into `folder` would leave less than its reserve (reserve_of) free on any file system the
// writes land on, saying where, how much is needed, what must stay free and how much is
// free. `free_space` is asked once per file system; the folders of the install tree are
// looked at once each (stat, links followed), and the files only where the plain sum of the
// writes doesn't fit, each at most once (space_freed_by_replacing).
void check_free_space(const std::filesystem::path& folder, std::span<const SpaceNeeded> plans,
                      const FreeSpaceQuery& free_space);

// What writing `plans` into `folder` puts on each file system, with its free space as
// `free_space` reports it (writes_by_file_system).
std::vector<FileSystemWrites> writes_by_file_system(const std::filesystem::path& folder,
                                                    std::span<const SpaceNeeded> plans,
                                                    const FreeSpaceQuery& free_space);

}  // namespace zipmerge
