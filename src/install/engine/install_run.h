#pragma once

#include "install/engine/output/archive_overlaps.h"
#include "install/engine/output/free_space.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zipmerge {

// How much file content a run has written, by the sizes the archives' directories state.
struct ContentProgress {
    std::string_view entry_name{};   // the entry being written; empty before the first
    std::uint64_t entry_written = 0;
    std::uint64_t entry_size = 0;
    std::uint64_t run_written = 0;   // of every file of the run, the entry's part included
    std::uint64_t run_total = 0;
};

// How far each archive of a run came, for what a front end tells after a failure or a stop.
struct ArchiveStanding {
    std::string zip_name;
    std::uint64_t files = 0;    // the file entries the run writes of it, as planned
    std::uint64_t written = 0;  // of those, the ones in place
    bool started = false;       // the extracting pass reached it
};

struct RunStanding {
    // The checks before the first write had passed: folders and files may have been made.
    bool writing_began = false;
    std::vector<ArchiveStanding> archives;  // as selected, in the order they are installed
};

// What the installation reports while it works, and how it is asked to stop.
struct InstallObserver {
    // Once the counting pass is done: how many files the extracting pass will write.
    std::function<void(std::uint64_t total_files)> counted = [](std::uint64_t) {};
    // Before an archive is opened for extracting.
    std::function<void(const std::string& zip_name)> archive_started = [](const std::string&) {};
    // After each file is in place, before file_written: where it is, inside the install folder.
    std::function<void(std::string_view relative_path)> file_placed = [](std::string_view) {};
    // After each file is in place; `current` counts the files of the whole run.
    std::function<void(std::uint64_t current)> file_written = [](std::uint64_t) {};
    // For a display by bytes: once after `counted` (nothing written yet), after each piece of
    // a file entry larger than one piece (before `working`), and after each file.
    std::function<void(const ContentProgress&)> content_written = [](const ContentProgress&) {};
    // Called again and again while the run works: after each piece of an entry's content
    // (at most a few hundred KiB apart), between the archives of the counting pass, and
    // every thousand or so small steps of long work: libzip's reads while it opens an
    // archive, entries checked and counted, directory records walked (see Checkpoint).
    std::function<void()> working = [] {};
    // Asked before each archive and entry and after each call of `working`; true ends the run
    // there, and the file being written is discarded.
    std::function<bool()> stop_requested = [] { return false; };
    // Where the run keeps how far it came, when given; kept by the caller, so that it is
    // still there when the run has thrown or stopped.
    RunStanding* standing = nullptr;
};

enum class InstallEnd { completed, stopped };

// Installs the archives (each `base_dir`/name) into `base_dir`, in two passes, holding a lock
// on the folder throughout, so that a second run on it fails at once (FolderLock). The
// counting pass opens and checks every archive and plans every entry (plan_entry), writing
// nothing, so an archive that can't be read, an entry refused, an entry that what stands in
// the folder already would stop (ExistingTargets) and a selection that would leave less than
// a reserve free on a file system it writes to, as `free_space` reports them
// (check_free_space), are reported before anything is written. The extracting pass then
// unpacks the archives in order, so later ones win where paths meet; an archive that changed
// since it was counted has its space checked again when it is reached.
// Throws InstallError naming the archive and, where known, the entry that failed; what was
// written before stays.
InstallEnd install_archives(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                            const InstallObserver& observer = {}, const FreeSpaceQuery& free_space = free_space_of);

}  // namespace zipmerge

namespace zipmerge {

// What an installation would write, found by its counting pass.
struct InstallForecast {
    std::uint64_t files = 0;                     // file entries, as the run counts them
    std::vector<FileSystemWrites> file_systems;  // where they land, with the folders made
    std::vector<ArchiveOverlap> overlaps;        // archives writing files at the same paths
};

// The counting pass of install_archives alone, with every check it makes before the first
// write (whether a run holds the folder, asked without holding it; every archive and entry, what the folder already tells, the space), and
// nothing written. Throws as install_archives would; none where `observer` asked to stop.
std::optional<InstallForecast> forecast_install(const std::filesystem::path& base_dir,
                                                const std::vector<std::string>& zip_names,
                                                const InstallObserver& observer = {},
                                                const FreeSpaceQuery& free_space = free_space_of);

}  // namespace zipmerge
