#pragma once

#include <zip.h>

#include <cstdint>
#include <unordered_set>

namespace zipmerge {

class ArchiveFile;

// What libzip's reading of an archive hides, checked against the raw bytes of the same open
// file. The check reads the central directory on its own, but only ever agrees with libzip
// or refuses: of every way the end records can be read (each end record in the file's tail,
// with and without the ZIP64 records it may point to), it keeps those whose directory has
// exactly libzip's entries (count, names, sizes, CRCs), and these must all place the entries
// at the same offsets. libzip itself reads the archive one of these ways.
//
// Throws InstallError for an archive whose directory it can't read as libzip does, and for
// one whose entries' data overlap (no archiver writes that; it lets a small archive unpack
// into far more data than it holds, a "zip bomb"). An entry's data starts after its local
// header's own name and extra field, as libzip reads it.
struct CentralDirectoryCheck {
    // Entries whose stored name holds a NUL byte, which libzip hands out as a space: such a
    // name would install under a name the archive doesn't hold.
    std::unordered_set<std::uint64_t> names_with_nul;
};

CentralDirectoryCheck check_central_directory(const ArchiveFile& file, zip_t* archive);

}  // namespace zipmerge
