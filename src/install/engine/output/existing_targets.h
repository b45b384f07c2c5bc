#pragma once

#include "install/engine/base/install_error.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zipmerge {

// A folder of the install folder that the run must write into and may not: a fault of the
// folder, not of the entry that leads there.
class FolderNotWritable : public InstallError {
public:
    FolderNotWritable(const std::filesystem::path& folder, int error);
};

// What the install folder already holds in the way of the run's writes, told before anything
// is written: a file where a folder must go, a folder where a file must go (on the disk, or
// planned by an earlier entry of the run), a name longer than file systems take, a folder
// that the run must write into and may not. Lists each existing folder once, looks once at each
// folder the run would make in one and asks once per folder whether it may be written;
// looks at nothing below a folder that doesn't exist yet. What changes on the disk
// afterwards still fails where the write fails.
class ExistingTargets {
public:
    explicit ExistingTargets(std::filesystem::path base) : base_(std::move(base)) {}

    // Throws InstallError (FolderNotWritable where that is the fault) if writing a file at
    // `relative_path` (resolved) can be seen to fail.
    void check_file(const std::string& relative_path);
    // The same for making the folder `relative_path` and those above it.
    void check_folder(const std::string& relative_path);

private:
    struct Folder {
        bool exists = false;
        bool listed = false;
        bool listable = true;
        bool writable_checked = false;
        std::unordered_set<std::string> subfolders;  // once listed: names of folders in it, links to them too
    };

    Folder& folder(const std::string& relative_path);
    // Whether `name` in the existing folder `parent` is a folder or a link to one.
    bool holds_folder(Folder& parent, const std::string& parent_path, const std::string& name);
    void list(Folder& folder, const std::string& relative_path);
    // Refuses the run if the nearest existing folder at or above `relative_path` can't be
    // written; asks once per folder.
    void require_writable(Folder& folder, const std::string& relative_path);
    std::filesystem::path path_of(const std::string& relative_path) const;

    std::filesystem::path base_;
    std::unordered_map<std::string, Folder> folders_;  // by relative path; references stay valid
    std::unordered_set<std::string> files_;            // the files the run writes, so far
};

}  // namespace zipmerge
