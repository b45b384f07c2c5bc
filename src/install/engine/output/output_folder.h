#pragma once

#include "install/engine/base/file_descriptor.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zipmerge {

// Where one file goes: an open handle on its folder and its name there.
struct OutputFile {
    int folder_fd;
    std::string name;
    const std::filesystem::path& base;
    std::string relative_path;

    // The whole path, for messages.
    std::filesystem::path path() const { return base / relative_path; }
};

// The folder an installation writes into. Remembers the folders it has made or found, and
// keeps handles on recently used ones, so writing a file walks one path component, not all.
// The first time a run writes a file into a folder, it removes the temporary files that a
// killed run may have left there.
class OutputFolder {
public:
    explicit OutputFolder(std::filesystem::path base) : base_(std::move(base)) {}
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Makes base/relative_path and every missing folder above it; an existing folder is fine.
    void make_directories(const std::string& relative_path);
    // The file at base/relative_path, with every missing folder above it made.
    OutputFile file(const std::string& relative_path);

private:
    void make_missing_directories(const std::string& relative_path);
    void make_one_directory(const std::string& relative_path);
    // Notes that relative_path and every folder above it exist.
    void know_with_parents(const std::string& relative_path);
    int folder_fd(const std::string& relative_path);
    std::filesystem::path path_of(const std::string& relative_path) const;

    std::filesystem::path base_;
    std::unordered_set<std::string> known_directories_;
    std::unordered_map<std::string, FileDescriptor> open_folders_;
    std::unordered_set<std::string> cleaned_folders_;
};

}  // namespace zipmerge
