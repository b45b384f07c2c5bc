#pragma once

#include <cstdint>
#include <optional>

namespace zipmerge {

class ArchiveFile;

// Where a ZIP archive lies in a file, as an end record tells it: for the files libzip can't
// open from their first byte. An archive with bytes in front whose offsets count from its own
// start (a script or installer stub put before it with cat, a Java module's header) begins
// where its central directory really lies less the offset its end record states; one with
// bytes after it, or cut inside its comment, ends elsewhere than the file.
struct ArchiveBounds {
    std::uint64_t start = 0;  // its offsets count from this byte of the file
    std::uint64_t end = 0;    // just past its comment as the end record states it; past the file's end if cut there
};

// The archive told by the last end record in the file's tail (where an end record with the
// longest comment can lie) that states entries and whose central directory begins, by the
// record, with a directory record's signature: counted from the start the record implies, the directory ends at the
// end record, or at the ZIP64 end record just before the ZIP64 locator. One read of the tail,
// and a few bytes at the directory and the ZIP64 records for each end record found in it.
std::optional<ArchiveBounds> archive_in_tail(const ArchiveFile& file);

// The same, for an end record lying before the tail, up to `reach` bytes before the file's
// end: a file with more bytes after the archive than a reader looks through for its end.
std::optional<ArchiveBounds> archive_before_tail(const ArchiveFile& file, std::uint64_t reach);

}  // namespace zipmerge
