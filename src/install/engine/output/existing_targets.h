#pragma once

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/install_error.h"
#include "install/engine/output/name_rules.h"

#include <filesystem>
#include <memory>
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
// planned by an earlier entry of the run), a name the folder's file system refuses (too
// long, or holding what the drive doesn't allow: NameRules), a folder that the run must write
// into and may not. Names are compared as each folder's file system compares them, so that
// "Maps" on the disk and "maps" in an archive are one folder on exFAT and two on ext4.
// Lists each existing folder once, looks once at each folder the run would make in one and
// asks once per folder whether it may be written; looks at nothing below a folder that doesn't
// exist yet. Reaches folders one name at a time from the install folder's handle, so paths
// longer than the system's limit are checked too. What changes on the disk afterwards still
// fails where the write fails.
class ExistingTargets {
public:
    // The entry a write is planned for, named when another entry of the run is in its way.
    struct Origin {
        std::string zip_name;
        std::string entry_name;
    };

    explicit ExistingTargets(std::filesystem::path base);

    // Throws InstallError (FolderNotWritable where that is the fault) if writing a file at
    // `relative_path` (resolved) can be seen to fail. Returns the path as the run plans it:
    // each name spelt as the first spelling of it met, on the disk or in the run, that the
    // folder's file system takes for the same name, so paths the drive makes one are one.
    // `from` is the entry the file is written from.
    std::string check_file(const std::string& relative_path, const Origin& from);
    // The same for making the folder `relative_path` and those above it.
    std::string check_folder(const std::string& relative_path, const Origin& from);

private:
    struct Folder {
        std::string path;  // as the run plans it
        bool exists = false;
        Origin made_for;   // where it doesn't exist: the entry the run first makes it for
        bool listable = true;
        bool writable_checked = false;
        NameRules rules;   // its file system's; a folder still to be made has its parent's
        std::unordered_set<std::string> subfolders;  // keys of the folders in it, links to them too
        // Where the rules ignore spelling: the first spelling met of each key, for the folders
        // listed in it and the files and folders the run puts there.
        std::unordered_map<std::string, std::string> spellings;
    };

    Folder& folder(const std::string& relative_path);
    Folder& find_or_add(const std::string& relative_path);
    // The name `name` as the run plans it in `parent` (see check_file).
    const std::string& spelling_in(Folder& parent, const std::string& name);
    // Whether `name` in the existing folder `parent` is a folder or a link to one.
    bool holds_folder(const Folder& parent, const std::string& name) const;
    void open_and_list(Folder& folder);
    // Refuses a name the file system of `parent` won't take, naming it at `path` with `action`.
    void refuse_name(const Folder& parent, const std::string& name, const char* action, const std::string& path) const;
    // Refuses the run if the nearest existing folder at or above `folder` can't be written;
    // asks once per folder.
    void require_writable(Folder& folder);
    std::filesystem::path path_of(const std::string& relative_path) const;
    // What is in the way of a file or folder the run makes at `relative_path`, told with
    // `action` ("Cannot create file"): one on the disk, or one of the run's own.
    [[noreturn]] void refuse_on_disk(const char* action, const std::string& relative_path, const char* standing) const;
    [[noreturn]] void refuse_in_run(const char* action, const std::string& relative_path, const char* standing,
                                    const Origin& made_for) const;

    std::filesystem::path base_;
    FileDescriptor base_fd_;
    FolderNameRules rules_;
    // By path, as the run plans it and as the entries spell it; the folders stay where they are.
    std::unordered_map<std::string, std::shared_ptr<Folder>> folders_;
    // The files the run writes so far, as it plans them, and the entries they come from.
    std::unordered_map<std::string, Origin> files_;
    const Origin* current_ = nullptr;  // the entry being checked
};

}  // namespace zipmerge
