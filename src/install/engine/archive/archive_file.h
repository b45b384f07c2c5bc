#pragma once

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/install_error.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zipmerge {

// What an archive named that isn't there is told, after its name.
inline constexpr const char* archive_missing_text = "This archive isn't in the folder";

// An archive named that isn't in its folder at all (a link leading nowhere is there): moved
// or deleted since the folder was read. Its text names the archive, so that a failure
// carries it as it is; the window adds what to do about it.
class ArchiveMissing : public InstallError {
public:
    explicit ArchiveMissing(const std::string& zip_name)
        : InstallError({{zip_name, true}, {std::string(": ") + archive_missing_text, false}}), zip_name_(zip_name)
    {
    }
    const std::string& zip_name() const { return zip_name_; }

private:
    std::string zip_name_;
};

// An archive file open for reading. Only a regular file (after following a symlink) is
// opened, and without blocking, so a FIFO or a device named like an archive can't hang the
// program. libzip and the directory check read this one descriptor, so both see the same
// file even if another is put at its path meanwhile.
class ArchiveFile {
public:
    // Throws ArchiveMissing where nothing is at `path`, else InstallError: "Is a directory",
    // "Not a regular file", or the system's words.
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
