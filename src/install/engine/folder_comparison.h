#pragma once

#include "install/engine/install_run.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zipmerge {

// What the install folder holds at a path the selection installs, against what installing it
// would put there.
enum class FoundState {
    same,          // the file holds the content already, or the folder is a folder
    missing,       // nothing there (nor, for a file, a way to it)
    different,     // a file of another size or other bytes
    not_a_file,    // a folder, a link (the installation replaces a link, it never writes through one) or a device
    not_a_folder,  // where a folder entry's folder should be: no folder, nor a link to one
    unreadable,    // a file that could not be read; `error` says why
};

struct ComparedPath {
    std::string relative_path;  // where the entry lands below the folder, as the installation writes it
    bool folder = false;        // a folder entry's folder
    FoundState state = FoundState::same;
    int error = 0;  // errno, for an unreadable file
};

using PathCompared = std::function<void(const ComparedPath&)>;

// Compares what the installation of the archives (each `base_dir`/name, in name order as given)
// would leave in `base_dir` with what is there, writing nothing, not even the lock: each file an
// entry installs, as the last archive in order that holds it leaves it, against the file at that
// path (its size first, then its bytes, read plainly and decoded from the archive by the same
// decoders and checks as an installation's), and each folder a folder entry makes, which only
// has to be one. `compared` is told each path once (spellings that the drive certainly takes
// for one name are one path: PathKeys), in the order the installation last writes it. The archives and entries go through the counting pass's walk (walk_selection), so a
// selection the installation refuses fails here too, with its words; so does an entry whose
// content fails its check (a CRC error) where it had to be decoded, that is where the file there
// has its size. Throws InstallError; stopped where `observer` asks to stop. `observer` is told
// as by an installation: counted (the files to compare), archive_started, content_written (by
// the compared files' sizes), file_written (files compared), working and stop_requested.
InstallEnd compare_folder(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                          const PathCompared& compared, const InstallObserver& observer = {});

}  // namespace zipmerge
