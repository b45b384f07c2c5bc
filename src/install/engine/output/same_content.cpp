#include "install/engine/output/same_content.h"

#include "install/engine/base/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zipmerge {
namespace {

// cachestat(2), Linux 6.5: how much of a file the page cache holds, asked without reading it.
// (A read with RWF_NOWAIT of a file not in memory still starts reading it from the disk, and
// on a cold cache those reads made an update twice as slow as writing every file anew.)
constexpr long cachestat_call = 451;  // the same number on every architecture
struct CachestatRange {
    std::uint64_t offset;
    std::uint64_t length;  // 0: to the end
};
struct Cachestat {
    std::uint64_t cached;
    std::uint64_t dirty;
    std::uint64_t writeback;
    std::uint64_t evicted;
    std::uint64_t recently_evicted;
};

// Whether every page of the file is in memory; false where the kernel can't tell.
bool wholly_in_memory(int fd, std::uint64_t size)
{
    CachestatRange range{0, 0};
    Cachestat pages{};
    if (::syscall(cachestat_call, fd, &range, &pages, 0) != 0)
        return false;
    const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return pages.cached >= (size + page_size - 1) / page_size;
}

}  // namespace

bool holds_content(const OutputFile& target, std::span<const unsigned char> content,
                   std::span<unsigned char> scratch)
{
    // Not through a link, and never waiting on a FIFO or device.
    const FileDescriptor file(
        ::openat(target.folder_fd, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::uint64_t>(info.st_size) != content.size() || !wholly_in_memory(file.get(), content.size()))
        return false;
    iovec piece{scratch.data(), content.size()};
    // Still only what the page cache holds, should a page have gone meanwhile. Where the file
    // system takes no such read (tmpfs), the whole file was just found in memory: read it plainly.
    ssize_t read = ::preadv2(file.get(), &piece, 1, 0, RWF_NOWAIT);
    if (read < 0 && errno == EOPNOTSUPP)
        read = ::preadv(file.get(), &piece, 1, 0);
    if (read != static_cast<ssize_t>(content.size()) || std::memcmp(scratch.data(), content.data(), content.size()) != 0)
        return false;
    // A file that grew while it was read holds more than the entry, however its start compares.
    return ::fstat(file.get(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == content.size();
}

}  // namespace zipmerge
