#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace zipmerge {

// Tells whether a later open of an archive read the same bytes at the same places.
struct ReadDigest {
    std::uint64_t file_size = 0;
    std::uint64_t byte_count = 0;
    std::uint32_t crc = 0;
    bool operator==(const ReadDigest&) const = default;
};

// A copy of the bytes libzip read, by their place in the file, in runs of adjacent bytes.
class ReadBytes {
public:
    void add(std::uint64_t offset, const unsigned char* data, std::size_t length);
    void clear();

    // The bytes from `offset` to the end of the run it lies in; empty if it wasn't read.
    std::span<const unsigned char> from(std::uint64_t offset) const;
    // False if two reads of the same place handed back different bytes: the file changed
    // while it was read.
    bool consistent() const { return consistent_; }
    ReadDigest digest(std::uint64_t file_size) const;

    // Calls `visit(offset, bytes)` for each run, in the order of the file.
    template <typename Visit>
    void for_each_run(Visit visit) const
    {
        for (const auto& [offset, bytes] : runs_)
            visit(offset, std::span<const unsigned char>(bytes));
    }

private:
    // Joins the run at `run` with the runs it now reaches.
    void join_following(std::map<std::uint64_t, std::vector<unsigned char>>::iterator run);

    std::map<std::uint64_t, std::vector<unsigned char>> runs_;
    bool consistent_ = true;
};

}  // namespace zipmerge
