#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zipmerge {

// The files a run will write, in the order it writes them, and the most space that asks of
// the file system at any one moment.
class SpaceNeeded {
public:
    // What a file at a relative path takes on the file system now: 0 where there is none,
    // or where replacing it frees nothing.
    using SpaceTaken = std::function<std::uint64_t(const std::string& relative_path)>;

    // A file entry's content, `size` bytes by the archive's directory, to be written at
    // `relative_path` (resolved, as the extracting pass writes it).
    void add_file(std::string relative_path, std::uint64_t size);

    // The most space the writes take at once beyond what the file system holds before the
    // run. Each file's size is rounded up to whole blocks of `block_size`, as most file
    // systems store it (a 1-byte file takes a 4 KiB block on ext4). `space_taken` is asked
    // once per path.
    std::uint64_t peak(std::uint64_t block_size, const SpaceTaken& space_taken) const;

    // The sum of every write's size in whole blocks: never less than peak(), whatever the
    // files there now, and found without looking at any of them.
    std::uint64_t without_replacements(std::uint64_t block_size) const;

private:
    struct Write {
        std::string relative_path;
        std::uint64_t size;
    };
    std::vector<Write> writes_;
};

}  // namespace zipmerge
