#include "install/engine/output/same_content.h"

#include "install/engine/base/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zipmerge {

bool holds_content(const OutputFile& target, std::span<const unsigned char> content,
                   std::span<unsigned char> scratch)
{
    // TEMPORARY measuring switch: off, cached, always.
    static const std::string_view mode = std::getenv("ZIPMERGE_SAME") ? std::getenv("ZIPMERGE_SAME") : "cached";
    if (mode == "off")
        return false;
    // Not through a link, and never waiting on a FIFO or device.
    const FileDescriptor file(
        ::openat(target.folder_fd, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::uint64_t>(info.st_size) != content.size())
        return false;
    iovec piece{scratch.data(), content.size()};
    // RWF_NOWAIT: only what the page cache holds; a file not all there reads short or not at all.
    const ssize_t read = ::preadv2(file.get(), &piece, 1, 0, mode == "always" ? 0 : RWF_NOWAIT);
    return read == static_cast<ssize_t>(content.size()) && std::memcmp(scratch.data(), content.data(), content.size()) == 0;
}

}  // namespace zipmerge
