#pragma once

#include "install/engine/output/file_system_kind.h"

#include <cstdint>
#include <string_view>

namespace zipmerge {

// What the names of new files and folders take on a file system: each lands as a record in
// its folder, and a folder grows in whole blocks. Counted cautiously, from what each file
// system's format writes, so that a run of many empty files with long names can't fill a
// disk the space check said had room.

// The bytes of the record that `name` takes in its folder.
std::uint64_t name_record_bytes(FileSystemType type, std::string_view name);

// The bytes a folder takes, in whole blocks of `block_size`, for `record_bytes` of new
// records in it: nothing for none. A folder of more than one block may keep each block only
// half full (ext4 and XFS split a full block of a hashed folder in two), so it counts twice
// its records.
std::uint64_t folder_bytes(FileSystemType type, std::uint64_t record_bytes, std::uint64_t block_size);

// What each new file or folder takes from the free space besides its name and content: XFS
// makes its inodes from free space, NTFS gives each file a record in its master file table.
std::uint64_t inode_bytes(FileSystemType type);

}  // namespace zipmerge
