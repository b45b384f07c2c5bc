#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zipmerge {

// What the installation reports while it works, and how it is asked to stop.
struct InstallObserver {
    // Before an archive is opened for extracting.
    std::function<void(const std::string& zip_name)> archive_started = [](const std::string&) {};
    // After each file is in place; `current` counts the files of the whole run.
    std::function<void(std::uint64_t current)> file_written = [](std::uint64_t) {};
    // Called again and again while the run works: after each piece of an entry's content
    // (at most a few hundred KiB apart) and between the archives of the counting pass.
    std::function<void()> working = [] {};
    // Asked before each entry and after each call of `working`; true ends the run there,
    // and the file being written is discarded.
    std::function<bool()> stop_requested = [] { return false; };
};

enum class InstallEnd { completed, stopped };

// Pass 1: opens every archive (each `base_dir`/name) and counts its file entries, directory
// entries not counted. Writes nothing. Throws InstallError naming the archive that failed;
// no count if the observer asked to stop.
std::optional<std::uint64_t> count_files(const std::filesystem::path& base_dir,
                                         const std::vector<std::string>& zip_names,
                                         const InstallObserver& observer = {});

// Pass 2: unpacks the archives in order into `base_dir`, so later ones win where paths meet.
// Throws InstallError naming the archive and the entry; what was written before stays.
InstallEnd extract_archives(const std::filesystem::path& base_dir,
                            const std::vector<std::string>& zip_names,
                            const InstallObserver& observer);

}  // namespace zipmerge
