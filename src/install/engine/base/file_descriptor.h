#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zipmerge {

// The one owner of an open file descriptor: closed on every way out, so no error path closes
// by hand. A close whose result matters (a written file's, where write errors may show only
// then) goes through close().
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes it, if open, keeping errno: it runs while a failure's errno is still to be read.
    void reset() noexcept
    {
        if (fd_ < 0)
            return;
        const int saved = errno;
        ::close(release());
        errno = saved;
    }

    // Closes it now; false, with errno set, if the close reported a failure.
    bool close() noexcept { return ::close(release()) == 0; }

private:
    int fd_ = -1;
};

}  // namespace zipmerge
