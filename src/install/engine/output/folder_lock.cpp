#include "install/engine/output/folder_lock.h"

#include "install/engine/base/os_error.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cstdio>
#include <cstring>

namespace zipmerge {

namespace {

// The folder opened and locked with `operation` (LOCK_EX or LOCK_SH); false, with errno set,
// where the file system refused the lock. Throws where the folder can't be opened, and where
// a run holds it.
bool lock_folder(FileDescriptor& fd, const std::filesystem::path& folder, int operation)
{
    fd = FileDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        throw_os_error("Cannot open folder", folder);
    int result;
    do
        result = ::flock(fd.get(), operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    if (errno == EWOULDBLOCK)
        throw InstallError({{"Another installation is running in this folder: ", false}, {folder.string(), true}});
    return false;
}

}  // namespace

void FolderLock::refuse_if_held(const std::filesystem::path& folder)
{
    FileDescriptor fd;
    lock_folder(fd, folder, LOCK_SH);
}

FolderLock::FolderLock(const std::filesystem::path& folder)
{
    if (lock_folder(fd_, folder, LOCK_EX))
        return;
    // ENOLCK, EOPNOTSUPP, ENOSYS; and EBADF on NFS, whose flock needs a descriptor open for
    // writing, which a folder's can't be.
    std::fprintf(stderr, "Installing without a lock on the folder, its file system has none: %s\n",
                 std::strerror(errno));
}

}  // namespace zipmerge
