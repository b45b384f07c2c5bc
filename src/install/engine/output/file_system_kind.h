#pragma once

#include <string>
#include <string_view>

namespace zipmerge {

// The file systems whose rules for names and space the run knows apart.
enum class FileSystemType {
    other,   // not known: treated by the callers' cautious defaults
    ext4,    // also ext2 and ext3, which the kernel reports alike
    xfs,
    btrfs,
    tmpfs,
    f2fs,
    vfat,    // FAT12/16/32, through the kernel or FUSE
    exfat,   // through the kernel or FUSE (exfat-fuse)
    ntfs,    // ntfs3 in the kernel, or ntfs-3g through FUSE
    nfs,
    smb,     // CIFS and SMB 2/3 shares
    hfsplus, // a Mac's drive, through the kernel's hfsplus
};

// What is known of the file system holding one folder.
struct FileSystemKind {
    FileSystemType type = FileSystemType::other;
    bool through_fuse = false;   // served by a FUSE daemon, whose type the mount table or device told
    std::string mount_options;   // the file system's own options in the mount table ("" where unknown)

    // Whether the mount table lists `option` (as "name" or "name=value") for it.
    bool has_option(std::string_view option) const;
};

// Learns the file system of the open folder `folder_fd`, writing nothing: its type by fstatfs;
// for FUSE, the mount table's type ("fuse.exfat") or, for a block device served by FUSE
// ("fuseblk", as exfat-fuse and ntfs-3g mount), the signature in the device's first sector
// where it may be read, else the type udev's probe recorded for the device. The mount's options come from the mount table, found by the folder's
// device number. What can't be told stays FileSystemType::other.
FileSystemKind file_system_kind(int folder_fd);

// The same, from the parts read off the system; for the tests.
FileSystemType type_of_magic(unsigned long f_type);
FileSystemType type_of_mount_name(std::string_view fstype);
FileSystemType type_of_boot_sector(std::string_view first_sector);
FileSystemType type_of_udev_record(std::string_view record);

std::string_view name_of(FileSystemType type);

}  // namespace zipmerge
