#pragma once

#include "install/engine/output/space_needed.h"

#include <filesystem>
#include <span>

namespace zipmerge {

// Throws InstallError, before anything is written, if the writes of `plans` into `folder`
// would replace a file that this user may not replace although its folder may be written:
// another user's file in a sticky folder (as /tmp) that isn't this user's, where the user
// isn't root; an immutable or append-only file (chattr +i, +a); any file in an append-only
// folder. Looks once at each folder the writes land in that exists, and at a file only where
// its folder's file system keeps such attributes or the folder's own rules ask for it: one
// statx, relative to the install folder.
void refuse_files_not_replaceable(const std::filesystem::path& folder, std::span<const SpaceNeeded> plans);

}  // namespace zipmerge
