#pragma once

#include "install/engine/output/space_needed.h"

#include <cstdint>
#include <string>

namespace zipmerge {

// What stands at `relative_path` (below the folder `folder_fd`), and what replacing it frees
// once the replacement is in place: the blocks only this file holds. Nothing for a link or anything
// else that isn't a regular file, for a file with other names (hard links), for blocks it
// shares with other files (a reflinked copy, as coreutils' cp makes by default on XFS and
// btrfs, or a btrfs snapshot), and for a file that can't be opened to tell. Where the file
// system can't list a file's blocks (FIEMAP), as tmpfs, FAT and exFAT can't, it shares none
// with other files, so all of them count. A file held open by another program keeps its
// blocks until it is closed; nothing tells that cheaply, so it counts as freed.
// A file's inode goes with it where this was its only name.
ExistingFile existing_file_at(int folder_fd, const std::string& relative_path);

}  // namespace zipmerge
