#include "install/engine/output/folder_lock.h"

#include "install/engine/base/os_error.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <cstring>

namespace zipmerge {

FolderLock::FolderLock(const std::filesystem::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (!fd_)
        throw_os_error("Cannot open folder", folder);
    int result;
    do
        result = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    if (errno == EWOULDBLOCK)
        throw InstallError({{"Another installation is running in this folder: ", false}, {folder.string(), true}});
    // ENOLCK, EOPNOTSUPP, ENOSYS; and EBADF on NFS, whose flock needs a descriptor open for
    // writing, which a folder's can't be.
    std::fprintf(stderr, "Installing without a lock on the folder, its file system has none: %s\n",
                 std::strerror(errno));
}

}  // namespace zipmerge
