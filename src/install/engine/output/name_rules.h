#pragma once

#include "install/engine/output/file_system_kind.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zipmerge {

// How the file system under one folder takes the names written in it: which names are one
// file there, and which it refuses.
struct NameRules {
    enum class Letters {
        as_bytes,           // two names are one only byte for byte (ext4, XFS, Btrfs, tmpfs, F2FS, NFS)
        case_folded,        // letter case ignored over all of Unicode (FAT, exFAT, SMB, NTFS's nocase)
        folded_normalized,  // case and Unicode normalisation ignored (case-folded folders on ext4, tmpfs
                            // and F2FS; HFS+)
    };
    enum class Length {
        bytes,          // at most 255 bytes
        utf16_units,    // at most 255 UTF-16 code units (FAT, exFAT, NTFS, HFS+)
        both,           // a share whose server may count either way
    };

    Letters letters = Letters::as_bytes;
    Length length = Length::bytes;
    bool refuses_windows_characters = false;  // : * ? " < > | \ and control characters
    bool refuses_trailing_dot_or_space = false;
    bool refuses_device_names = false;        // CON, PRN, AUX, NUL, COM1..9, LPT1..9, with any extension
    bool file_system_known = false;           // false: the rules above are a guess
    // Whether every drive these rules stand for ignores the case of the letters A to Z: FAT,
    // exFAT, ntfs3 mounted nocase, case-folded folders. A share's server and a Mac's drive
    // decide for themselves (Samba with POSIX extensions, HFSX keep "Maps" and "maps" apart).
    bool ascii_case_certainly_ignored = false;

    // The name under which `name` is compared with the folder's others: the same key, the
    // same file.
    std::string key(std::string_view name) const;
    bool ignores_spelling() const { return letters != Letters::as_bytes; }
    // A key under which names are one on every drive these rules stand for: where all of them
    // ignore letter case (ascii_case_certainly_ignored), that of ASCII letters; elsewhere the name. Unicode's case folding merges more than some drives
    // do (exFAT keeps k and the Kelvin sign apart), so key() can't say that two names are
    // certainly one file.
    std::string certain_key(std::string_view name) const;
    // Whether the drive keeps names in UTF-16, so that a name must be valid UTF-8 to be one.
    bool stores_utf16() const { return length != Length::bytes; }

    // Why the file system would refuse `name`, worded to follow "...: "; none where it takes it.
    // Throws nothing.
    std::optional<std::string> refusal(std::string_view name) const;
};

// The rules for a folder on a file system of `kind`; `case_folded_folder` where the folder has
// the case-folding attribute (ext4, tmpfs and F2FS set it). What can't be told about a file system keeps byte names and 255 bytes.
NameRules name_rules_of(const FileSystemKind& kind, bool case_folded_folder);

// The rules of open folders: each one's file system (file_system_kind, learned once per
// device) and, on the file systems that have them, whether the folder is case-folded (its attribute, read with
// FS_IOC_GETFLAGS, which needs a descriptor opened for reading).
class FolderNameRules {
public:
    NameRules of(int folder_fd);

private:
    std::unordered_map<dev_t, FileSystemKind> kinds_;
};

// The full Unicode fold and decomposition that every drive ignoring letter case keeps within:
// for comparing against what must never be replaced where a folder's rules can't be told.
std::string widest_name_key(std::string_view name);

}  // namespace zipmerge
