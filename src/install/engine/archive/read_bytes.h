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
    std::uint64_t archive_start = 0;  // the file's byte libzip read as the archive's first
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
        for (const auto& [offset, run] : runs_)
            visit(offset, run.bytes());
    }

private:
    // Bytes that can grow at either end in amortised constant time per byte: libzip may read
    // backwards (each local header just before the one read before it), and a run that
    // copied itself at each such read would take quadratic time.
    class Run {
    public:
        Run(const unsigned char* data, std::size_t length) : storage_(data, data + length) {}
        std::span<const unsigned char> bytes() const { return {storage_.data() + head_, storage_.size() - head_}; }
        std::size_t size() const { return storage_.size() - head_; }
        void append(const unsigned char* data, std::size_t length) { storage_.insert(storage_.end(), data, data + length); }
        void prepend(const unsigned char* data, std::size_t length);

    private:
        std::vector<unsigned char> storage_;
        std::size_t head_ = 0;  // the bytes start here; room to prepend before it
    };
    using Runs = std::map<std::uint64_t, Run>;

    // Joins `run` with the run that follows it, which it touches or overlaps; the smaller
    // one's bytes go into the larger, so no byte is copied more than a logarithmic number
    // of times. Returns the joined run.
    Runs::iterator join_with_next(Runs::iterator run);

    Runs runs_;
    bool consistent_ = true;
};

}  // namespace zipmerge
