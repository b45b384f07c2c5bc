#pragma once

#include <cstddef>
#include <filesystem>

namespace zipmerge {

// A file's new content, written where nobody sees it until commit() puts it at its path in
// one step. Until then a file already at that path is untouched; if the content is never
// committed nothing of it is left behind.
class StagedFile {
public:
    // The content is staged in the folder of `target`, so that commit() is a rename.
    explicit StagedFile(std::filesystem::path target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void write(const void* data, std::size_t size);
    // Puts the content at the target path, replacing a file there.
    void commit();

private:
    void link_under_temporary_name();

    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::filesystem::path temporary_path_;  // empty while the file has no name
    int fd_ = -1;
};

}  // namespace zipmerge
