#include "install/engine/output/name_rules.h"

#include "install/engine/output/unicode_names.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace zipmerge {
namespace {

constexpr std::size_t longest_name = 255;

bool ascii_only(std::string_view name)
{
    return std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Windows keeps these names for devices, whatever follows a dot.
bool is_device_name(std::string_view name)
{
    std::string_view stem = name.substr(0, name.find('.'));
    while (stem.ends_with(' '))
        stem.remove_suffix(1);
    const std::string lower = ascii_lower(stem);
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    if (std::ranges::find(plain, lower) != plain.end())
        return true;
    return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1'
           && lower[3] <= '9';
}

}  // namespace

std::string NameRules::certain_key(std::string_view name) const
{
    return ascii_case_certainly_ignored ? ascii_lower(name) : std::string(name);
}

std::string NameRules::key(std::string_view name) const
{
    switch (letters) {
    case Letters::as_bytes: return std::string(name);
    case Letters::case_folded: return ascii_only(name) ? ascii_lower(name) : simple_case_folded(name);
    case Letters::folded_normalized: return ascii_only(name) ? ascii_lower(name) : folded_and_decomposed(name);
    }
    return std::string(name);
}

std::optional<std::string> NameRules::refusal(std::string_view name) const
{
    if (refuses_windows_characters
        && std::ranges::any_of(name, [](unsigned char c) {
               return c < 0x20 || std::string_view(R"(:*?"<>|\)").find(static_cast<char>(c)) != std::string_view::npos;
           }))
        return "the file system of this folder does not allow that name (FAT and exFAT drives refuse any of "
               ": * ? \" < > | \\ in names)";
    if (stores_utf16() && !is_utf8(name))
        return "the file system of this folder does not allow that name (its bytes are not valid UTF-8, and "
               "FAT, exFAT, NTFS, HFS+ and SMB drives keep names in UTF-16)";
    if (refuses_trailing_dot_or_space && (name.ends_with('.') || name.ends_with(' ')))
        return "the file system of this folder does not allow that name (Windows drives refuse a name ending in a "
               "dot or a space)";
    if (refuses_device_names && is_device_name(name))
        return "the file system of this folder does not allow that name (Windows drives keep CON, PRN, AUX, NUL, "
               "COM1 to COM9 and LPT1 to LPT9 for devices)";
    if (length != Length::utf16_units && name.size() > longest_name)
        return "File name too long";
    // Each UTF-16 unit takes at least one byte of UTF-8, so a shorter name can't be too long.
    if (length != Length::bytes && name.size() > longest_name && utf16_length(name) > longest_name)
        return "File name too long (this drive takes 255 UTF-16 units in a name)";
    return std::nullopt;
}

NameRules name_rules_of(const FileSystemKind& kind, bool case_folded_folder)
{
    NameRules rules;
    rules.file_system_known = kind.type != FileSystemType::other;
    switch (kind.type) {
    case FileSystemType::vfat:
        rules.letters = NameRules::Letters::case_folded;
        rules.length = NameRules::Length::utf16_units;
        rules.refuses_windows_characters = true;
        rules.refuses_trailing_dot_or_space = true;  // the kernel drops trailing dots: "a." is "a"
        break;
    case FileSystemType::exfat:
        rules.letters = NameRules::Letters::case_folded;
        rules.length = NameRules::Length::utf16_units;
        rules.refuses_windows_characters = true;
        // The kernel's driver drops trailing dots (unless mounted keep_last_dots); exfat-fuse keeps them.
        rules.refuses_trailing_dot_or_space = !kind.through_fuse && !kind.has_option("keep_last_dots");
        break;
    case FileSystemType::ntfs:
        // ntfs3 ignores case where mounted nocase; ntfs-3g never does.
        if (!kind.through_fuse && kind.has_option("nocase"))
            rules.letters = NameRules::Letters::case_folded;
        rules.length = NameRules::Length::utf16_units;
        // ntfs-3g's windows_names (as desktops mount NTFS) isn't in the mount table: assumed.
        rules.refuses_windows_characters = rules.refuses_trailing_dot_or_space = rules.refuses_device_names =
            kind.through_fuse || kind.has_option("windows_names");
        break;
    case FileSystemType::smb:
        // A Windows server's rules; Samba's default for Windows clients is the same.
        rules.letters = NameRules::Letters::case_folded;
        rules.length = NameRules::Length::both;
        rules.refuses_windows_characters = rules.refuses_trailing_dot_or_space = rules.refuses_device_names = true;
        break;
    case FileSystemType::hfsplus:
        // Case ignored and names kept decomposed, as macOS writes them.
        rules.letters = NameRules::Letters::folded_normalized;
        rules.length = NameRules::Length::utf16_units;
        break;
    case FileSystemType::ext4:
    case FileSystemType::xfs:
    case FileSystemType::btrfs:
    case FileSystemType::tmpfs:
    case FileSystemType::f2fs:
    case FileSystemType::nfs:
    case FileSystemType::other:
        break;
    }
    // ext4, tmpfs and F2FS fold fully and compare canonical decompositions in such a folder.
    if (case_folded_folder)
        rules.letters = NameRules::Letters::folded_normalized;
    // Where letter case is ignored by the driver itself, or by the folder's attribute.
    rules.ascii_case_certainly_ignored =
        rules.ignores_spelling() && kind.type != FileSystemType::smb && kind.type != FileSystemType::hfsplus;
    return rules;
}

NameRules FolderNameRules::of(int folder_fd)
{
    struct stat info;
    if (::fstat(folder_fd, &info) != 0)
        return {};
    auto known = kinds_.find(info.st_dev);
    if (known == kinds_.end())
        known = kinds_.emplace(info.st_dev, file_system_kind(folder_fd)).first;
    const FileSystemKind& kind = known->second;
    bool case_folded = false;
    if (kind.type == FileSystemType::ext4 || kind.type == FileSystemType::tmpfs || kind.type == FileSystemType::f2fs) {
        // Only these set the attribute, on a folder made case-folded; the ioctl needs a real descriptor.
        int flags = 0;
        case_folded = ::ioctl(folder_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    }
    return name_rules_of(kind, case_folded);
}

std::string widest_name_key(std::string_view name)
{
    return ascii_only(name) ? ascii_lower(name) : folded_and_decomposed(name);
}

}  // namespace zipmerge
