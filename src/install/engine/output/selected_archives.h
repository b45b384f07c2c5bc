#pragma once

#include "install/engine/base/file_descriptor.h"
#include "install/engine/output/name_rules.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zipmerge {

// The run's own archives, which no entry may replace: that would lose the user's download,
// and an archive still to be read would then be read with other bytes than were checked.
class SelectedArchives {
public:
    SelectedArchives(std::filesystem::path base, const std::vector<std::string>& zip_names);

    // Throws InstallError if a file written at `relative_path` (resolved, below the install
    // folder) would replace one of them: by its name in the install folder, as the same file
    // (through a link the user made), or in the archive's own folder by a name its file system
    // takes for the archive's (other letters on FAT, exFAT and the like, another normalisation
    // in ext4's case-folded folders; by the widest such rule where the file system can't be
    // told). Looks at the disk, one folder at a time, only for a name that matches an
    // archive's by that widest rule.
    void refuse_landing_on_one(const std::string& relative_path) const;

private:
    struct Archive {
        std::string name;       // as selected
        std::string wide_key;   // widest_name_key of the name as selected
        std::string file_name;  // of the file it leads to, should it be a link
        std::string wide_file_key;
        bool found = false;
        struct stat file {};
        struct stat folder {};  // the folder the file lies in
        NameRules folder_rules; // that folder's
    };

    std::filesystem::path base_;
    FileDescriptor base_fd_;
    std::vector<Archive> archives_;
};

}  // namespace zipmerge
