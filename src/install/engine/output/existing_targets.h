#pragma once

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/install_error.h"
#include "install/engine/output/name_rules.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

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
// "Maps" on the disk and "maps" in an archive are one folder on exFAT and two on ext4; where
// the rules may merge more than the drive does, names they take for one are in each other's
// way, and the disk is still asked under each spelling. A folder reached by two paths (through
// a link the user made) is one, known by its device and inode.
// Lists each existing folder once, looks once at each spelling of a folder met in one and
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
    // `relative_path` (resolved) can be seen to fail. Returns the path as the space check is to
    // count it: spellings that the folder's file system certainly takes for one name (letter case
    // of ASCII letters, where it ignores case) spelt as the first of them met, on the disk or in
    // the run, and a folder met on the disk through a link under the path it was first met at,
    // so that paths the drive makes one are one, and paths it may keep apart stay apart.
    // `from` is the entry the file is written from.
    std::string check_file(const std::string& relative_path, const Origin& from);
    // The same for making the folder `relative_path` and those above it.
    std::string check_folder(const std::string& relative_path, const Origin& from);

private:
    struct Folder;
    // A name an entry gives a folder in another folder, and where it leads.
    struct Way {
        Folder* folder = nullptr;
        bool found_on_disk = false;  // the disk itself showed that name to be `folder`
        std::string spelt;           // the name as check_file returns it
    };
    struct Folder {
        Folder* parent = nullptr;  // the folder it was first met in; none for the install folder
        std::string path;          // where it is below the install folder, if it exists
        bool exists = false;
        Origin made_for;  // where it doesn't exist: the entry the run first makes it for
        bool listable = true;
        bool writable_checked = false;
        NameRules rules;  // its file system's; a folder still to be made has its parent's
        std::unordered_set<std::string> subfolders;  // keys of the folders in it, links to them too
        // Where the rules ignore spelling: the first spelling met of each name that the drive
        // certainly takes for one, for the folders listed in it and the files and folders the
        // run puts there.
        std::unordered_map<std::string, std::string> spellings;
        std::unordered_map<std::string, Way> ways;  // by the name as the entries spell it
        // What the run puts in it, by the key of its rules: names that may be one on the drive
        // count as one here, so that a file and a folder that may be in each other's way are.
        std::unordered_map<std::string, Folder*> folders;
        std::unordered_map<std::string, Origin> files;  // and the entries they come from
    };

    // The folder at `relative_path`, reached one name at a time from the install folder; its
    // path as check_folder returns it in `planned`.
    Folder& folder(const std::string& relative_path, std::string& planned);
    // Where the name `name` (`entry_path` in the entry) leads in `parent`, met for the first time.
    Way& add_way(Folder& parent, const std::string& name, std::string_view entry_path);
    // The folder the disk shows as `name` in `parent` (`info` its stat), known by its device and
    // inode where another path led to it already; `same_on_disk` false where it is a folder met
    // under another spelling, which the drive may or may not take for one.
    Folder& folder_on_disk(Folder& parent, const std::string& name, const struct stat& info, bool& same_on_disk);
    Folder& add_folder(Folder* parent);
    // The name `name` as the run plans it in `parent` (see check_file).
    const std::string& spelling_in(Folder& parent, const std::string& name);
    // Whether `name` (`key` under the folder's rules) in the existing folder `parent` is a folder
    // or a link to one.
    bool holds_folder(const Folder& parent, const std::string& name, const std::string& key) const;
    void open_and_list(Folder& folder);
    // Refuses a name the file system of `parent` won't take, naming it at `path` with `action`.
    void refuse_name(const Folder& parent, const std::string& name, const char* action, std::string_view path) const;
    // Refuses the run if the nearest existing folder at or above `folder` can't be written;
    // asks once per folder.
    void require_writable(Folder& folder);
    std::filesystem::path path_of(const std::string& relative_path) const;

    // What is in the way of a file or folder the run makes at `relative_path`, told with
    // `action` ("Cannot create file"): one on the disk, or one of the run's own.
    [[noreturn]] void refuse_on_disk(const char* action, std::string_view relative_path, const char* standing) const;
    [[noreturn]] void refuse_in_run(const char* action, std::string_view relative_path, const char* standing,
                                    const Origin& made_for) const;

    std::filesystem::path base_;
    FileDescriptor base_fd_;
    FolderNameRules rules_;
    std::vector<std::unique_ptr<Folder>> all_;  // the first is the install folder
    // The existing folders by device and inode, so that a folder reached by two paths (through a
    // link) is one.
    std::map<std::pair<dev_t, ino_t>, Folder*> on_disk_;
    const Origin* current_ = nullptr;  // the entry being checked
};

}  // namespace zipmerge
