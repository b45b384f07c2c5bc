/*
 * Writes a file's content out of sight and gives it its final name in commit(). The constructor
 * opens an unnamed file in the target's folder, or a temporarily named one where that isn't
 * possible, and write() fills it. temporary_path_ tells the two apart, and whatever it still names
 * at the end is removed by the destructor.
 */
#include "install/staged_file.h"

#include "install/os_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

namespace zipmerge {
namespace {

std::string temporary_name()
{
    static std::mt19937_64 generator{std::random_device{}()};
    return ".kr-install-" + std::to_string(generator()) + ".part";
}

std::string fd_link(int fd)
{
    // linkat() follows this link to the open file, which is how a file without a name gets one.
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

StagedFile::StagedFile(std::filesystem::path target)
    : target_(std::move(target)), folder_(target_.parent_path())
{
    // An unnamed file vanishes by itself if the program dies before commit().
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        return;
    // These errors mean that unnamed files aren't available here; others, such as a missing
    // permission, would fail a named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw_os_error("Cannot create file", target_);
    // File systems without unnamed files get a hidden temporary name instead.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_path_ = folder_ / temporary_name();
        fd_ = ::open(temporary_path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        // A name already taken leads to another try with a new one.
        if (fd_ < 0 && (errno != EEXIST || attempt > 100))
            throw_os_error("Cannot create file", temporary_path_);
    }
}

StagedFile::~StagedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_path_.empty())
        ::unlink(temporary_path_.c_str());
}

void StagedFile::write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    // The system may take fewer bytes than asked: if 4 of 10 are written, the next turn offers the
    // remaining 6.
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw_os_error("Cannot write file", target_);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void StagedFile::link_under_temporary_name()
{
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path candidate = folder_ / temporary_name();
        if (::linkat(AT_FDCWD, fd_link(fd_).c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            // Recorded only once the link exists, so the destructor removes no file that belongs
            // to someone else.
            temporary_path_ = std::move(candidate);
            return;
        }
        if (errno != EEXIST || attempt > 100)
            throw_os_error("Cannot create file", candidate);
    }
}

void StagedFile::commit()
{
    if (temporary_path_.empty()) {
        // The usual case of a new file: give the unnamed file its name directly.
        if (::linkat(AT_FDCWD, fd_link(fd_).c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        // linkat() never replaces a file, so an existing target needs a temporary name first, then
        // a rename, which replaces it in one step.
        if (errno != EEXIST)
            throw_os_error("Cannot create file", target_);
        link_under_temporary_name();
    }
    if (::rename(temporary_path_.c_str(), target_.c_str()) != 0)
        throw_os_error("Cannot write file", target_);
    // The name is gone after the rename; the destructor must not try to remove it.
    temporary_path_.clear();
}

}  // namespace zipmerge
