#pragma once

#include "install/engine/archive/read_bytes.h"
#include "install/engine/base/checkpoint.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace zipmerge {

// libzip's reading of one entry, as the walk compares it with directory records: all that
// libzip tells of the entry's record.
struct DirectoryEntry {
    static constexpr std::uint64_t no_offset = UINT64_MAX;

    std::string_view raw_name;  // ZIP_FL_ENC_RAW: the stored name with a NUL read as a space, or
                                // the Unicode Path field's name, up to a NUL
    std::uint64_t local_offset = no_offset;  // of its local header, where libzip was seen reading it
    std::uint16_t method = 0;   // an AES-encrypted entry's from its AES field
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
};

// Which entries' stored names hold a NUL byte, told from the bytes libzip read while it
// opened the archive (never from a place found by a search of our own). Those bytes are
// walked as central directory records from every place where a record matches libzip's
// first entry, on while the records match its next entries; a walk that gives all of them
// is a reading of the directory, and libzip's own is one of them. A record matches an entry
// where libzip could have read the entry from it: the same name (as libzip takes it from the
// record), CRC-32, both sizes, method and, where libzip was seen reading the entry's local
// header, its offset. A name is the one libzip would take or the Unicode Path field's name
// with the right checksum, which can add readings but never lose libzip's.
// Throws InstallError if no walk gives libzip's entries, if a place matches two entries (two
// entries alike in all that, local header included), or if the walks that do disagree about
// which names hold a NUL. Takes time linear in the bytes: a place is walked as one
// entry only. Passes `checkpoint` at each record tried.
std::vector<bool> names_holding_nul(const ReadBytes& bytes, const std::vector<DirectoryEntry>& entries,
                                    Checkpoint& checkpoint);

}  // namespace zipmerge
