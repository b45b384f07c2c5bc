#pragma once

#include "install/engine/archive/directory_walk.h"
#include "install/engine/archive/entry_description.h"
#include "install/engine/archive/entry_ranges.h"
#include "install/engine/archive/read_bytes.h"
#include "install/engine/base/checkpoint.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// libzip's handles, known here by name only: no program file outside archive/ includes <zip.h>.
struct zip;
struct zip_file;

namespace zipmerge {

class ArchiveFile;
class ReadInterrupt;
class ReadRecorder;

// What the check of an archive's entries found. The counting pass keeps it for the
// extracting pass, which then needn't open every entry twice: each entry it opens must lie
// where the counting pass saw it. Its offsets count from the archive's start, as libzip's do.
struct ArchiveCheck {
    ReadDigest directory_read;                 // the bytes libzip read to open the archive
    std::vector<std::uint64_t> local_offsets;  // by entry: its local header, as observed opening it; or none
    // By entry: its local header, where libzip was seen reading it, also for an entry whose
    // open reads nothing (an empty one); or none. Tells the directory walk which record is whose.
    std::vector<std::uint64_t> header_offsets;
    std::vector<bool> names_with_nul;          // by entry: the stored name holds a NUL byte
};

// Where an entry's stored bytes lie in the archive file (counted from the file's first byte,
// also where the archive has bytes in front).
struct StoredBytes {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct ZipFileClose {
    void operator()(zip_file* file) const;
};
using ZipFilePointer = std::unique_ptr<zip_file, ZipFileClose>;

// A ZIP archive open for reading through libzip, over a source that records what libzip
// reads, so the check looks at libzip's own reading instead of predicting it. Failures
// throw InstallError, in libzip's own wording where libzip fails.
class ZipArchive {
public:
    // Each read of libzip's while it opens the archive passes `checkpoint`; RunStopped if a
    // stop was asked there. Where libzip finds no archive from the file's first byte but the
    // end record tells one that starts further on (bytes in front, offsets counting from the
    // archive's own start), libzip reads the file from there: every offset it and the check
    // see is then counted from the archive's start.
    ZipArchive(const std::filesystem::path& path, Checkpoint& checkpoint);
    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;

    // Opens every entry as libzip reads it, to see where its data lies, and refuses the
    // archive if two entries' data overlap (no archiver writes that; it lets a small archive
    // unpack into far more data than it holds) or if its names can't be told from the bytes
    // libzip read (see names_holding_nul). Nothing is written before this. `earlier`: the
    // check of the same archive by the counting pass. Where libzip read other bytes to open
    // it this time, the archive is checked again in full; otherwise its entries' places are
    // taken as they are (open_watched refuses an entry found elsewhere) and the names are
    // walked again in the bytes read this time: a checksum tells an accidental change, but
    // anyone who can change the file could keep it.
    const ArchiveCheck& check_entries(Checkpoint& checkpoint, const ArchiveCheck* earlier = nullptr);

    std::uint64_t entry_count() const;
    // The stored name, decoded: UTF-8 where general-purpose bit 11 is set or a Unicode Path
    // field gives it, UTF-8 too where a Unix or macOS host stored valid UTF-8 without the flag
    // (see entry_name_encoding.h), CP437 otherwise.
    const char* entry_name(std::uint64_t index) const;
    // What the directory states of the entry's content.
    EntryDescription describe_entry(std::uint64_t index) const;
    // True if the entry's stored name holds a NUL byte, which libzip hands out as a space.
    bool name_holds_nul(std::uint64_t index) const
    {
        return index < check_.names_with_nul.size() && check_.names_with_nul[index];
    }

    // Where the entry's stored bytes lie, as libzip would read them: the entry is opened and
    // watched as by open_entry(), then closed. None (size 0) where libzip reads nothing.
    StoredBytes locate_stored_bytes(std::uint64_t index);
    const ArchiveFile& file() const { return *file_; }

private:
    // The one reader of an entry's bytes through libzip (entry_bytes.h).
    friend class ZipEntrySource;

    // Opens an entry's stored bytes as they lie in the archive (compressed) for reading. The
    // file may have changed since the check, so each open is watched too: an entry whose data
    // meets that of one opened before is refused.
    ZipFilePointer open_entry(std::uint64_t index);

    struct OpenFailure {
        int code;  // libzip's
        std::string text;
    };
    // Opens the archive through libzip over the file's bytes from `start` on (see
    // open_archive_file_source); how libzip failed, if it did. RunStopped if a stop was asked,
    // a refusal if libzip read more than it may.
    std::optional<OpenFailure> open_from(std::uint64_t start, Checkpoint& checkpoint);
    // The host of the entry's "version made by".
    std::uint8_t made_on(std::uint64_t index) const;

    struct OpenedEntry {
        ZipFilePointer file;
        StoredBytes data;
    };
    OpenedEntry open_watched(std::uint64_t index);
    struct Discard {
        void operator()(zip* archive) const;
    };
    void check_every_entry(Checkpoint& checkpoint);
    void check_again(const ArchiveCheck& earlier, Checkpoint& checkpoint);
    // libzip's reading of the entry's record, for the directory walk; refuses an entry whose
    // record libzip can't state.
    DirectoryEntry directory_entry(std::uint64_t index) const;
    // Where libzip reads the local header of an entry whose open read nothing: it reads the
    // header's lengths to find the entry's local extra fields. None if it reads none.
    std::uint64_t header_offset_of_empty_entry(std::uint64_t index);

    // The file, recorder and interrupt outlive the archive, whose source uses them.
    std::unique_ptr<ArchiveFile> file_;
    std::unique_ptr<ReadRecorder> recorder_;
    std::unique_ptr<ReadInterrupt> interrupt_;
    std::unique_ptr<zip, Discard> archive_;
    std::uint64_t start_ = 0;  // the file's byte libzip reads as the archive's first
    ArchiveCheck check_;
    ByteRangeSet opened_;
};

}  // namespace zipmerge
