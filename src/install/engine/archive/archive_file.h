#pragma once

#include "install/engine/base/file_descriptor.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zipmerge {

// An archive file open for reading. Only a regular file (after following a symlink) is
// opened, and without blocking, so a FIFO or a device named like an archive can't hang the
// program. libzip and the directory check read this one descriptor, so both see the same
// file even if another is put at its path meanwhile.
class ArchiveFile {
public:
    // Throws InstallError: "Is a directory", "Not a regular file", or the system's words.
    explicit ArchiveFile(const std::filesystem::path& path);
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    std::uint64_t size() const { return size_; }

    // Reads up to `length` bytes at `offset`: how many, 0 at the end of the file, or -1 with
    // errno set.
    ssize_t read_some(std::uint64_t offset, void* data, std::size_t length) const;
    // Reads exactly `length` bytes at `offset`; false if the file ends first or can't be read.
    bool read_at(std::uint64_t offset, void* data, std::size_t length) const;

private:
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
};

}  // namespace zipmerge
