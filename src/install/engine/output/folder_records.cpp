#include "install/engine/output/folder_records.h"

#include <algorithm>

namespace zipmerge {
namespace {

std::uint64_t rounded_up(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// A name's length in UTF-16 units, as FAT, exFAT and NTFS store it: two for a character
// beyond the basic plane (a 4-byte UTF-8 sequence), one for any other. Bytes that aren't
// UTF-8 count one each.
std::uint64_t utf16_units(std::string_view name)
{
    std::uint64_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

std::uint64_t name_record_bytes(FileSystemType type, std::string_view name)
{
    const std::uint64_t length = name.size();
    switch (type) {
    case FileSystemType::tmpfs:
        return 0;  // names live in memory, outside the size a tmpfs counts
    case FileSystemType::ext4:
        return 8 + rounded_up(length, 4);  // inode, record and name lengths, type; padded to 4
    case FileSystemType::xfs:
        return rounded_up(12 + length, 8) + 8;  // the entry, padded to 8, and its hash in the leaf
    case FileSystemType::f2fs:
        // 8 name bytes a slot, each slot with its 11-byte entry and a bit: 214 slots in 4 KiB.
        return 20 * std::max<std::uint64_t>(1, (length + 7) / 8);
    case FileSystemType::hfsplus:
        // The catalog's file record (248 bytes) and its thread record, each keyed by the name in UTF-16.
        return rounded_up(6 + 2 * utf16_units(name) + 248 + 6 + 10 + 2 * utf16_units(name), 8);
    case FileSystemType::exfat:
        return 64 + 32 * ((utf16_units(name) + 14) / 15);  // file and stream entries, 15 units per name entry
    case FileSystemType::vfat:
        return 32 + 32 * ((utf16_units(name) + 12) / 13);  // the short entry, 13 units per long entry
    case FileSystemType::ntfs:
        return rounded_up(82 + 2 * utf16_units(name), 8);  // index entry with the file name attribute
    case FileSystemType::btrfs:
    case FileSystemType::nfs:
    case FileSystemType::smb:
    case FileSystemType::other:
        break;
    }
    // btrfs keeps each name three times in its metadata, itself kept twice; a network share's
    // disk is unknown: a record of 64 bytes and the name in UTF-16, twice.
    return 2 * rounded_up(64 + 2 * length, 8);
}

std::uint64_t folder_bytes(FileSystemType type, std::uint64_t record_bytes, std::uint64_t block_size)
{
    if (record_bytes == 0 || type == FileSystemType::tmpfs)
        return 0;
    block_size = std::max<std::uint64_t>(block_size, 512);
    // ext4 may end each block with a 12-byte checksum, XFS starts it with a header of 64 bytes.
    const std::uint64_t usable = block_size - 64;
    const bool hashed = type != FileSystemType::vfat && type != FileSystemType::exfat;
    if (record_bytes > usable && hashed)
        record_bytes *= 2;
    return rounded_up(record_bytes, usable) / usable * block_size;
}

std::uint64_t inode_bytes(FileSystemType type)
{
    switch (type) {
    case FileSystemType::xfs: return 512;
    case FileSystemType::ntfs: return 1024;
    default: return 0;
    }
}

}  // namespace zipmerge
