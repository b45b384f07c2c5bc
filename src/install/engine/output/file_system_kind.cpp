/*
 * Works out which file system holds an open folder by asking the system in steps, each used where
 * the one before left the type unknown. file_system_kind starts from the magic number of fstatfs
 * and looks up the mount by device number, which also yields the options that has_option searches
 * later. On FUSE the magic number names no type, so the mount's type name decides, then the
 * device's first sector, then udev's record. The type_of_ functions only map a number or text they
 * are given; the helpers in the unnamed namespace do the reading. A step that fails gives an empty
 * result, which maps to FileSystemType::other.
 */
#include "install/engine/output/file_system_kind.h"

#include "install/engine/base/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace zipmerge {
namespace {

// Kernel magic numbers (linux/magic.h and the file systems' own headers).
constexpr unsigned long ext4_magic = 0xEF53;
constexpr unsigned long xfs_magic = 0x58465342;
constexpr unsigned long btrfs_magic = 0x9123683E;
constexpr unsigned long tmpfs_magic = 0x01021994;
constexpr unsigned long f2fs_magic = 0xF2F52010;
constexpr unsigned long hfsplus_magic = 0x482b;
constexpr unsigned long msdos_magic = 0x4d44;
constexpr unsigned long exfat_magic = 0x2011BAB0;
constexpr unsigned long ntfs3_magic = 0x7366746e;
constexpr unsigned long ntfs_old_magic = 0x5346544e;
constexpr unsigned long nfs_magic = 0x6969;
constexpr unsigned long cifs_magic = 0xFF534D42;
constexpr unsigned long smb2_magic = 0xFE534D42;
constexpr unsigned long smb_magic = 0x517B;
constexpr unsigned long fuse_magic = 0x65735546;

// One line of /proc/self/mountinfo, the fields this file needs.
struct MountEntry {
    std::string fstype;
    // For a block device served by FUSE this is the device's path, which first_sector_of and
    // udev_record_of take.
    std::string source;
    std::string super_options;
};

// The mount whose device number is `device`; the last one listed wins, as a later mount over
// an earlier one hides it.
bool find_mount(dev_t device, MountEntry& found)
{
    std::ifstream table("/proc/self/mountinfo");
    // The table writes device numbers in decimal as "major:minor", so major 8 and minor 1 are
    // looked for as "8:1".
    const std::string wanted = std::to_string(major(device)) + ':' + std::to_string(minor(device));
    bool any = false;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted)
            continue;
        // Optional fields end at a lone "-"; then type, source and the super block's options.
        std::string field;
        // The number of optional fields varies and may be none, so they can't be skipped by count.
        // On a line without the "-" the stream runs out here, the reads below fail too, and the
        // line is passed over.
        while (fields >> field && field != "-") {
        }
        // Filled apart from `found`, so that a line cut short doesn't spoil a match already made.
        MountEntry entry;
        if (fields >> entry.fstype >> entry.source) {
            fields >> entry.super_options;
            found = std::move(entry);
            any = true;
        }
    }
    return any;
}

// The first sector of a block device, where FAT, exFAT and NTFS sign themselves; "" where it
// can't be read (a user usually may not read a disk's device).
std::string first_sector_of(const std::string& device)
{
    // O_NONBLOCK keeps the open from waiting, as it would on a FIFO: what the path names is
    // checked only afterwards, on the descriptor that is then read.
    FileDescriptor fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return {};
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISBLK(info.st_mode))
        return {};
    std::string sector(512, '\0');
    const ssize_t got = ::pread(fd.get(), sector.data(), sector.size(), 0);
    // Cut to the bytes really read: a failed read (-1) gives "", and type_of_boot_sector turns
    // away what is too short.
    sector.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return sector;
}

// udev's record of a block device, which anyone may read where the device itself may not be:
// its probe's findings, as "E:ID_FS_TYPE=exfat" lines; "" where there is none.
std::string udev_record_of(const std::string& device)
{
    struct stat info;
    if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return {};
    // The record goes by the number of the device the node stands for (st_rdev), not of the file
    // system the node lies on (st_dev).
    std::ifstream record("/run/udev/data/b" + std::to_string(major(info.st_rdev)) + ':'
                         + std::to_string(minor(info.st_rdev)));
    std::ostringstream text;
    text << record.rdbuf();
    return text.str();
}

}  // namespace

FileSystemType type_of_udev_record(std::string_view record)
{
    constexpr std::string_view key = "E:ID_FS_TYPE=";
    for (std::size_t start = 0; start < record.size();) {
        // A last line without a newline ends at the record's end; `start` then passes the size and
        // the loop stops.
        const std::size_t end = std::min(record.find('\n', start), record.size());
        const std::string_view line = record.substr(start, end - start);
        if (line.starts_with(key))
            return type_of_mount_name(line.substr(key.size()));
        start = end + 1;
    }
    return FileSystemType::other;
}

bool FileSystemKind::has_option(std::string_view option) const
{
    std::string_view rest = mount_options;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view one = rest.substr(0, comma);
        // With "rw,uid=1000", the option "uid" matches through the "=" after it, while "ui"
        // doesn't, as "d" follows. The size is compared first so that the index stays inside
        // `one`.
        if (one == option || (one.starts_with(option) && one.size() > option.size() && one[option.size()] == '='))
            return true;
        // After the last option there is no comma to step over: npos + 1 wraps to 0, which would
        // remove nothing and loop forever.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

FileSystemType type_of_magic(unsigned long f_type)
{
    // Only the low 32 bits count: a number with its top bit set, such as btrfs_magic, may arrive
    // sign-extended in a 64-bit word and would match no case.
    switch (f_type & 0xFFFFFFFFul) {
    case ext4_magic: return FileSystemType::ext4;
    case xfs_magic: return FileSystemType::xfs;
    case btrfs_magic: return FileSystemType::btrfs;
    case tmpfs_magic: return FileSystemType::tmpfs;
    case f2fs_magic: return FileSystemType::f2fs;
    case hfsplus_magic: return FileSystemType::hfsplus;
    case msdos_magic: return FileSystemType::vfat;
    case exfat_magic: return FileSystemType::exfat;
    case ntfs3_magic:
    case ntfs_old_magic: return FileSystemType::ntfs;
    case nfs_magic: return FileSystemType::nfs;
    case cifs_magic:
    case smb2_magic:
    case smb_magic: return FileSystemType::smb;
    default: return FileSystemType::other;
    }
}

FileSystemType type_of_mount_name(std::string_view fstype)
{
    // "fuse.exfat" becomes "exfat". A plain "fuseblk" has no dot, stays whole and ends as other,
    // which sends file_system_kind on to the device.
    if (fstype.starts_with("fuse.") || fstype.starts_with("fuseblk."))
        fstype.remove_prefix(fstype.find('.') + 1);
    if (fstype == "ext4" || fstype == "ext3" || fstype == "ext2") return FileSystemType::ext4;
    if (fstype == "xfs") return FileSystemType::xfs;
    if (fstype == "btrfs") return FileSystemType::btrfs;
    if (fstype == "tmpfs") return FileSystemType::tmpfs;
    if (fstype == "f2fs") return FileSystemType::f2fs;
    if (fstype == "hfsplus") return FileSystemType::hfsplus;
    if (fstype == "vfat" || fstype == "msdos" || fstype == "fat") return FileSystemType::vfat;
    if (fstype == "exfat") return FileSystemType::exfat;
    if (fstype == "ntfs" || fstype == "ntfs3" || fstype == "ntfs-3g") return FileSystemType::ntfs;
    if (fstype == "nfs" || fstype == "nfs4") return FileSystemType::nfs;
    if (fstype == "cifs" || fstype == "smb3" || fstype == "smbfs") return FileSystemType::smb;
    return FileSystemType::other;
}

FileSystemType type_of_boot_sector(std::string_view sector)
{
    // The furthest field read below ends at byte 87; on a shorter text substr could throw
    // std::out_of_range.
    if (sector.size() < 90)
        return FileSystemType::other;
    if (sector.substr(3, 8) == "EXFAT   ")
        return FileSystemType::exfat;
    if (sector.substr(3, 8) == "NTFS    ")
        return FileSystemType::ntfs;
    // FAT32 has a longer parameter block than FAT12 and FAT16, so its type text stands at 82
    // instead of 54.
    if (sector.substr(82, 5) == "FAT32" || sector.substr(54, 5) == "FAT12" || sector.substr(54, 5) == "FAT16"
        || sector.substr(54, 3) == "FAT")
        return FileSystemType::vfat;
    return FileSystemType::other;
}

std::string_view name_of(FileSystemType type)
{
    // Without a default case the compiler can warn when a new type is given no name here.
    switch (type) {
    case FileSystemType::ext4: return "ext4";
    case FileSystemType::xfs: return "XFS";
    case FileSystemType::btrfs: return "Btrfs";
    case FileSystemType::tmpfs: return "tmpfs";
    case FileSystemType::f2fs: return "F2FS";
    case FileSystemType::hfsplus: return "HFS+";
    case FileSystemType::vfat: return "FAT";
    case FileSystemType::exfat: return "exFAT";
    case FileSystemType::ntfs: return "NTFS";
    case FileSystemType::nfs: return "NFS";
    case FileSystemType::smb: return "SMB";
    case FileSystemType::other: break;
    }
    return "unknown";
}

FileSystemKind file_system_kind(int folder_fd)
{
    FileSystemKind kind;
    struct statfs about;
    struct stat info;
    // On failure the caller gets the defaults: type other, not through FUSE, no options.
    if (::fstatfs(folder_fd, &about) != 0 || ::fstat(folder_fd, &info) != 0)
        return kind;
    kind.type = type_of_magic(static_cast<unsigned long>(about.f_type));
    MountEntry mount;
    const bool listed = find_mount(info.st_dev, mount);
    if (listed)
        kind.mount_options = mount.super_options;
    if ((static_cast<unsigned long>(about.f_type) & 0xFFFFFFFFul) == fuse_magic) {
        kind.through_fuse = true;
        if (listed) {
            kind.type = type_of_mount_name(mount.fstype);
            // Only the generic names lead to the device; a subtype that isn't known, such as
            // "fuse.sshfs", stays other, as its source needn't be a device.
            if (kind.type == FileSystemType::other && (mount.fstype == "fuseblk" || mount.fstype == "fuse"))
                kind.type = type_of_boot_sector(first_sector_of(mount.source));
            // Reached when the first sector couldn't be read as well as when it held no known
            // signature.
            if (kind.type == FileSystemType::other && mount.fstype == "fuseblk")
                kind.type = type_of_udev_record(udev_record_of(mount.source));
        }
    }
    return kind;
}

}  // namespace zipmerge
