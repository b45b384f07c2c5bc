#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace zipmerge {

// The folder an installation writes into. Remembers the folders it has made or found,
// so a run asks the file system about each folder once.
class OutputFolder {
public:
    explicit OutputFolder(std::filesystem::path base) : base_(std::move(base)) {}

    // Makes base/relative_path and every missing folder above it; an existing folder is fine.
    void make_directories(const std::string& relative_path);
    std::filesystem::path path_of(const std::string& relative_path) const;

private:
    void make_one_directory(const std::string& relative_path);

    std::filesystem::path base_;
    std::unordered_set<std::string> known_directories_;
};

}  // namespace zipmerge
