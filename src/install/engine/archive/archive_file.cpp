/*
 * Opens a regular file, notes its size at that moment and serves reads by position. The
 * constructor checks the path, opens it, then checks the descriptor it got; read_at() builds exact
 * reads out of the possibly short ones of read_some(). Reads use pread(), so there is no shared
 * file position to keep in step.
 */
#include "install/engine/archive/archive_file.h"

#include "install/engine/base/install_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zipmerge {
namespace {

[[noreturn]] void refuse_kind(const struct stat& info)
{
    throw InstallError(S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
}

}  // namespace

ArchiveFile::ArchiveFile(const std::filesystem::path& path)
{
    // Looked at before opening: opening some devices has effects of its own.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        // stat() also gives ENOENT for a link whose target is gone, so lstat() looks for the link
        // itself; only if that finds nothing is the archive missing. The first errno is saved
        // because lstat() may overwrite it.
        if (error == ENOENT && ::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
            throw ArchiveMissing(path.filename().string());
        throw InstallError(std::strerror(error));
    }
    if (!S_ISREG(info.st_mode))
        refuse_kind(info);
    fd_ = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_)
        throw InstallError(std::strerror(errno));
    // Whatever was opened is what counts, should the path have changed meanwhile.
    struct stat opened;
    if (::fstat(fd_.get(), &opened) != 0)
        throw InstallError(std::strerror(errno));
    if (!S_ISREG(opened.st_mode))
        refuse_kind(opened);
    size_ = static_cast<std::uint64_t>(opened.st_size);
}

ssize_t ArchiveFile::read_some(std::uint64_t offset, void* data, std::size_t length) const
{
    ssize_t count;
    do {
        count = ::pread(fd_.get(), data, length, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return count;
}

bool ArchiveFile::read_at(std::uint64_t offset, void* data, std::size_t length) const
{
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t count = read_some(offset, bytes, length);
        // Zero means the file ended early and fails like an error; the buffer may by then hold
        // part of the bytes.
        if (count <= 0)
            return false;
        bytes += count;
        offset += static_cast<std::uint64_t>(count);
        length -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace zipmerge
