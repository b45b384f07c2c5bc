#pragma once

#include "install/engine/base/file_descriptor.h"

#include <filesystem>

namespace zipmerge {

// An advisory lock (flock) on the install folder itself, held while the object lives, so
// two runs never write into one folder at once: the second would remove the first's
// temporary files and replace files under it. The kernel drops the lock with the last
// descriptor, however the program ends, a kill included.
class FolderLock {
public:
    // Throws InstallError at once if another run holds the folder. Where the file system
    // has no advisory locks (some network and FUSE file systems), the run goes on without
    // one and says so on standard error: refusing would leave such a folder uninstallable.
    explicit FolderLock(const std::filesystem::path& folder);

    // Throws the same InstallError where a run holds `folder`, holding it from no one: a check
    // asks with a shared lock, which another check's doesn't exclude, and lets go at once, so
    // that an installation started while the check reads goes ahead. Says nothing where the
    // file system has no locks.
    static void refuse_if_held(const std::filesystem::path& folder);

private:
    FileDescriptor fd_;
};

}  // namespace zipmerge
