#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

namespace zipmerge {

class ArchiveFile;

// A ZIP archive open for reading, its directory checked against libzip's reading of it
// (CentralDirectoryCheck) before any entry is read. Failures throw InstallError, in
// libzip's own wording where libzip fails.
class ZipArchive {
public:
    explicit ZipArchive(const std::filesystem::path& path);
    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;

    std::uint64_t entry_count() const;
    // The stored name; ZIP_FL_ENC_STRICT decodes it: UTF-8 where general-purpose bit 11 is
    // set or a Unicode Path field gives it, UTF-8 too where a Unix or macOS host stored valid
    // UTF-8 without the flag (see entry_name_encoding.h), CP437 otherwise.
    // ZIP_FL_ENC_RAW gives the bytes.
    const char* entry_name(std::uint64_t index, zip_flags_t encoding) const;
    zip_stat_t entry_stat(std::uint64_t index) const;
    zip_t* handle() const { return archive_.get(); }
    // True if the entry's stored name holds a NUL byte, which libzip hands out as a space.
    bool name_holds_nul(std::uint64_t index) const { return names_with_nul_.contains(index); }

private:
    // The host of the entry's "version made by".
    std::uint8_t made_on(std::uint64_t index) const;

    struct Discard {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    std::unique_ptr<ArchiveFile> file_;  // outlives the archive, which reads it
    std::unique_ptr<zip_t, Discard> archive_;
    std::unordered_set<std::uint64_t> names_with_nul_;
};

// One entry open for reading, closed on every way out.
class ZipEntryReader {
public:
    // flags: 0 for the decompressed, CRC-checked content; ZIP_FL_COMPRESSED for the raw bytes.
    ZipEntryReader(const ZipArchive& archive, std::uint64_t index, zip_flags_t flags);

    // Reads up to `size` bytes; 0 means the reader has reached the end (and, for
    // decompressed content, verified the CRC there).
    std::size_t read(void* buffer, std::size_t size);
    // Fills `size` bytes exactly or throws.
    void read_exactly(void* buffer, std::size_t size);
    // Closes the entry and reports a failure that only shows at closing.
    void close();

private:
    struct Close {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };
    std::unique_ptr<zip_file_t, Close> file_;
};

// libzip's text for an error code, as it words it.
std::string zip_error_text(int code);

}  // namespace zipmerge
