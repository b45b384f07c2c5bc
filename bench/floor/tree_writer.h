#pragma once

#include "install/engine/base/file_descriptor.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace floor_bench {

// Writes all of `bytes` to `fd`; throws naming `name`.
void write_all(int fd, std::span<const unsigned char> bytes, const std::string& name);

// Writes files into a fresh folder with the system calls the engine makes there and nothing
// else: each folder made once and opened once (O_PATH), a file that fits one piece created
// with O_EXCL and written in one call, a larger one written piece by piece into an unnamed
// file (O_TMPFILE) that is linked under a temporary name, closed and renamed into place.
// Left out: the engine's bookkeeping (checking names, removing a killed run's temporaries).
class TreeWriter {
public:
    explicit TreeWriter(std::filesystem::path base) : base_(std::move(base)) {}

    void make_folders(const std::string& relative_path);
    // A file small enough for one piece.
    void write_whole(const std::string& relative_path, std::span<const unsigned char> content);

    // A file written piece by piece, then put in place by commit().
    class StagedFile {
    public:
        StagedFile(TreeWriter& writer, const std::string& relative_path);
        void write(std::span<const unsigned char> piece);
        void commit();

    private:
        int folder_;
        std::string name_;
        zipmerge::FileDescriptor fd_;
    };

private:
    // The folder's handle and the file's name in it.
    std::pair<int, std::string> place(const std::string& relative_path);

    std::filesystem::path base_;
    std::unordered_set<std::string> made_;
    std::unordered_map<std::string, zipmerge::FileDescriptor> open_folders_;
};

}  // namespace floor_bench
