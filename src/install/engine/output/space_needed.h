#pragma once

#include "install/engine/output/file_system_kind.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zipmerge {

struct FileSystemSpace {
    std::uint64_t free_bytes;       // what a user who is not root may still fill
    std::uint64_t block_size;       // the unit free_bytes is counted in
    std::uint64_t total_bytes = 0;  // the file system's size; 0 where unknown
    // Its kind, by which new names and inodes take room (folder_records.h); none where they
    // aren't counted: then a new folder takes one block and a name nothing.
    std::optional<FileSystemType> type = std::nullopt;
    // The inodes a user who is not root may still use, where the file system counts them.
    std::optional<std::uint64_t> free_inodes = std::nullopt;
};

// What a run must leave free on each file system it writes to: the smaller of 1% of the file
// system's size and 1 GiB (0 where the size is unknown). A desktop whose disk is full stops
// working in odd ways (sessions that can't log in, browsers and editors that lose what they
// save), and the need is counted from the archives' stated sizes, not from what the file
// system spends on directories and its own records. 1 GiB is room for a desktop's daily writes
// on any disk; 1% keeps a small disk given to the library (a USB stick) almost all usable.
std::uint64_t reserve_of(const FileSystemSpace& space);

// The files and folders a run will write, in the order it writes them.
class SpaceNeeded {
public:
    struct Write {
        std::string relative_path;  // resolved, as the extracting pass writes it
        std::uint64_t size;         // a file's, by the archive's directory; 0 for a folder
        bool folder;
    };

    // A file entry's content, `size` bytes by the archive's directory.
    void add_file(std::string relative_path, std::uint64_t size);
    // A folder entry: the folder and every folder above it are made where missing.
    void add_folder(std::string relative_path);

    const std::vector<Write>& writes() const { return writes_; }

private:
    std::vector<Write> writes_;
};

// What stands at a path the run writes, as the space check counts it.
struct ExistingFile {
    bool exists = false;         // something has that name: its record in the folder stays
    std::uint64_t freed = 0;     // the bytes replacing it frees once it is gone: 0 where its blocks stay in use
    bool frees_inode = false;    // its inode goes with it: its only name
    // The file, so that one reached by two paths (through a folder link) counts once; 0 0
    // where unknown.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// What the space check asks of the install folder's tree; the tests give their own.
struct InstallTreeQueries {
    // The file system (st_dev) of the folder at `relative_folder` ("" is the install folder),
    // links followed; none where no folder stands there. Asked once per folder, a folder's
    // parent first, and never inside a folder that isn't there.
    std::function<std::optional<std::uint64_t>(const std::string& relative_folder)> folder_device;
    // The space of the file system that holds the folder; asked once per file system, for
    // the first folder met on it. None where it can't tell: that file system isn't checked.
    std::function<std::optional<FileSystemSpace>(const std::string& relative_folder)> space;
    // What stands at `relative_path` now and what replacing it frees. Asked only for file
    // systems where the writes' plain sum doesn't fit, once per path, and only inside folders
    // that exist.
    std::function<ExistingFile(const std::string& relative_path)> existing_file;
};

// A file system that the writes would fill beyond what must stay free on it.
// Or one on which they would make more files and folders than it has inodes free.
struct SpaceShortfall {
    std::string relative_folder;  // the first folder of the install tree met on it
    std::uint64_t need;           // the most the writes take there at once
    std::uint64_t reserve;        // what must stay free (reserve_of)
    std::uint64_t free_bytes;
    bool short_of_inodes = false;  // then `need` and `free_bytes` are 0, these tell:
    std::uint64_t inodes_needed = 0;  // the most new files and folders there at once
    std::uint64_t free_inodes = 0;
};

// What the writes put on one file system, for a report before anything is written.
struct FileSystemWrites {
    std::string relative_folder;  // the first folder of the install tree met on it
    std::uint64_t files = 0;      // file writes landing there (a path written twice counts twice)
    std::uint64_t new_folders = 0;
    std::uint64_t bytes = 0;      // the files' sizes by the archives' directories
    std::optional<FileSystemSpace> space;
};

// The writes of `plans` by the file system they land on, in the order the writes reach them;
// asks `queries` as space_shortfall does, and never about files.
std::vector<FileSystemWrites> writes_by_file_system(std::span<const SpaceNeeded> plans,
                                                    const InstallTreeQueries& queries);

// The first file system, in the order the writes reach them, on which `plans` (written one
// after another) would leave less than its reserve free; none where every one has room.
//
// Each write counts on the file system of the folder it lands in: the nearest folder above
// it that exists now, with links followed, so a sub-folder that is a link to another disk or
// a mount point counts on its own file system. A file takes its size rounded up to whole
// blocks of that file system (a 1-byte file takes a 4 KiB block on ext4), every new name its
// record in its folder, whose new records take whole blocks (folder_records.h), and every
// folder that doesn't exist yet at least one block. Each new file and folder takes an inode
// where the file system counts them. Where the plain sum of those fits, counting every file
// as new, as in most runs, no file is looked at; otherwise each replaced file keeps its name
// and may free what existing_file says, once its replacement is in place, counted once
// however many paths reach it. The bytes are told before the inodes.
std::optional<SpaceShortfall> space_shortfall(std::span<const SpaceNeeded> plans, const InstallTreeQueries& queries);

}  // namespace zipmerge
