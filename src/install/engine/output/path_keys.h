#pragma once

#include "install/engine/base/file_descriptor.h"
#include "install/engine/output/name_rules.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace zipmerge {

// Keys of paths below the install folder under which two paths are certainly one on the drive:
// in each folder whose file system certainly ignores letter case, the names' ASCII letters lowered
// (NameRules::certain_key), so that "Maps/North.txt" and "maps/north.txt" are one path on exFAT
// and two on ext4. A name two drives may see differently keeps its own key: two paths take one
// key only where they are one file. Each folder's rules are learnt once, from the folder on
// the disk, opened from the one above it; one that doesn't exist has those of the folder above it.
class PathKeys {
public:
    // `base_fd`: a handle on the install folder, which must outlive this object.
    explicit PathKeys(int base_fd) : base_fd_(base_fd) {}

    // The key of `relative_path` ('/' between names, no "." or "..").
    std::string key(const std::string& relative_path);

private:
    // The rules that the folder `folder` ("" the install folder) names its files by; its key
    // in last_folder_key_.
    const NameRules& folder_rules(std::string_view folder);
    // Learns the rules of the folder `name` in the folder `parent` (none: -1), `folder_key` its
    // key, or takes `above`'s where it can't be opened; the folder's handle, if any, in `opened`.
    const NameRules& learn(const std::string& folder_key, int parent, const std::string& name, const NameRules& above,
                           FileDescriptor* opened = nullptr);

    int base_fd_;
    FolderNameRules rules_;
    std::unordered_map<std::string, NameRules> folders_;  // by key
    // The folder of the path keyed last, as an archive lists many files of one folder in a row.
    std::string last_folder_;
    std::string last_folder_key_;
    const NameRules* last_rules_ = nullptr;
};

}  // namespace zipmerge
