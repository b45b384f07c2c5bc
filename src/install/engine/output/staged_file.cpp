#include "install/engine/output/staged_file.h"

#include "install/engine/base/os_error.h"
#include "install/engine/output/same_content.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>

namespace zipmerge {
namespace {

// Temporary names hold a backslash: in entry names it separates folders (resolve_entry_path),
// so no archive can install a file of such a name.
constexpr std::string_view reserved_prefix = ".kr-install\\";
// FAT, exFAT and SMB refuse a backslash in names; there a temporary gets this name instead,
// which the entry plan refuses in archives, so stale ones of it are removed too.
constexpr std::string_view portable_prefix = ".kr-install-";
constexpr std::string_view temporary_suffix = ".part";

std::string temporary_name(std::string_view prefix)
{
    static std::mt19937_64 generator{std::random_device{}()};
    return std::string(prefix) + std::to_string(generator()) + std::string(temporary_suffix);
}

std::string fd_link(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// errno is read before the message's path is built, which may change it.
[[noreturn]] void fail(const char* action, const OutputFile& target, int error = errno)
{
    throw_os_error(action, target.path(), error);
}

void write_all(int fd, const void* data, std::size_t size, const OutputFile& target)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot write file", target);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A fresh temporary name in the target's folder, given to the file by `give_name` (which
// returns false, errno set, when the name can't be had).
template <typename GiveName>
std::string name_temporary(const OutputFile& target, GiveName give_name)
{
    std::string_view prefix = reserved_prefix;
    for (int attempt = 0;; ++attempt) {
        std::string candidate = temporary_name(prefix);
        if (give_name(candidate))
            return candidate;
        if (errno == EEXIST && attempt <= 100)
            continue;
        if (errno != EEXIST && prefix == reserved_prefix) {
            prefix = portable_prefix;  // whatever the refusal, the other name reports its own
            continue;
        }
        fail("Cannot create file", target);
    }
}

}  // namespace

StagedFile::StagedFile(const OutputFile& target, Naming naming) : target_(target)
{
    if (naming == Naming::unnamed_until_commit) {
        // An unnamed file vanishes by itself if the program dies before commit().
        fd_ = FileDescriptor(::openat(target_.folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd_)
            return;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail("Cannot create file", target_);
    }
    // Named at once, or on file systems without unnamed files: a hidden temporary name.
    temporary_name_ = name_temporary(target_, [this](const std::string& candidate) {
        fd_ = FileDescriptor(
            ::openat(target_.folder_fd, candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
        return static_cast<bool>(fd_);
    });
}

StagedFile::~StagedFile()
{
    fd_.reset();
    if (!temporary_name_.empty())
        ::unlinkat(target_.folder_fd, temporary_name_.c_str(), 0);
}

void StagedFile::write(const void* data, std::size_t size)
{
    write_all(fd_.get(), data, size, target_);
}

void StagedFile::link_under_temporary_name()
{
    const std::string source = fd_link(fd_.get());
    temporary_name_ = name_temporary(target_, [&](const std::string& candidate) {
        return ::linkat(AT_FDCWD, source.c_str(), target_.folder_fd, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}

void StagedFile::commit()
{
    // An unnamed file can only be closed once it has a name: it gets a hidden one first.
    if (temporary_name_.empty())
        link_under_temporary_name();
    if (!fd_.close())
        fail("Cannot write file", target_);  // the destructor removes the hidden name
    put_in_place();
    temporary_name_.clear();
}

void StagedFile::put_in_place()
{
    const int folder = target_.folder_fd;
    const char* const name = target_.name.c_str();
    struct stat existing;
    const bool replaces = ::fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replaces && errno != ENOENT)
        fail("Cannot write file", target_);
    // A folder is never swapped away: it would end up under the temporary name.
    if (replaces && S_ISDIR(existing.st_mode))
        fail("Cannot write file", target_, EISDIR);
    // Swapped with the old file rather than renamed over it: ext4 writes a file's data out
    // at once when a rename replaces another file (auto_da_alloc), and waiting for that at
    // each of thousands of files made an update several times slower than a first install.
    // The old content then lies under the temporary name, whole, until it is unlinked; a
    // kill in between leaves it there for the next run to remove.
    if (replaces && ::renameat2(folder, temporary_name_.c_str(), folder, name, RENAME_EXCHANGE) == 0) {
        // The new file is in place; an old one that can't be unlinked is removed next run.
        ::unlinkat(folder, temporary_name_.c_str(), 0);
        return;
    }
    // A new file, or a file system that can't swap (FAT, network file systems).
    if (replaces && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail("Cannot write file", target_);
    if (::renameat(folder, temporary_name_.c_str(), folder, name) != 0)
        fail("Cannot write file", target_);
}

void write_whole_file(const OutputFile& target, std::span<const unsigned char> content,
                      std::span<unsigned char> scratch)
{
    const void* const data = content.data();
    const std::size_t size = content.size();
    FileDescriptor file(::openat(target.folder_fd, target.name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
    if (!file) {
        if (errno != EEXIST)
            fail("Cannot create file", target);
        if (holds_content(target, content, scratch))
            return;  // already right: left as it is, its time of change too
        StagedFile replacement(target, StagedFile::Naming::named_at_once);
        replacement.write(data, size);
        replacement.commit();
        return;
    }
    try {
        write_all(file.get(), data, size, target);
    } catch (...) {
        file.reset();
        ::unlinkat(target.folder_fd, target.name.c_str(), 0);
        throw;
    }
    if (!file.close()) {
        const int error = errno;
        ::unlinkat(target.folder_fd, target.name.c_str(), 0);
        fail("Cannot write file", target, error);
    }
}

bool is_staged_temporary_name(std::string_view name)
{
    for (const std::string_view prefix : {reserved_prefix, portable_prefix}) {
        if (!name.starts_with(prefix) || !name.ends_with(temporary_suffix)
            || name.size() < prefix.size() + temporary_suffix.size())
            continue;
        const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - temporary_suffix.size());
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

void remove_stale_temporaries(int folder_fd)
{
    FileDescriptor listing(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return;  // an unreadable folder has nothing this run could list
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listing.get()), ::closedir);
    if (!folder)
        return;
    listing.release();  // the listing owns it now
    while (const dirent* entry = ::readdir(folder.get())) {
        struct stat info;
        if (is_staged_temporary_name(entry->d_name)
            && ::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folder_fd, entry->d_name, 0);
    }
}

}  // namespace zipmerge
