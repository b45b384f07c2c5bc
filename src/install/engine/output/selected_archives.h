#pragma once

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
    // (through a link the user made), or by the same name in other letters in the archive's
    // own folder on a file system that ignores letter case (exFAT through FUSE numbers each
    // name's file by itself). Looks at the disk only for a name that matches an archive's.
    void refuse_landing_on_one(const std::string& relative_path) const;

private:
    struct Archive {
        std::string name;         // as selected
        std::string folded_name;  // in lower case (ASCII), as selected
        std::string folded_file;  // the same for the file it leads to, should it be a link
        bool found = false;
        struct stat file {};
        struct stat folder {};    // the folder the file lies in
    };

    std::filesystem::path base_;
    std::vector<Archive> archives_;
};

}  // namespace zipmerge
