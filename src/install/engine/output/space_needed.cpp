#include "install/engine/output/space_needed.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace zipmerge {
namespace {

std::uint64_t whole_blocks(std::uint64_t size, std::uint64_t block_size)
{
    if (block_size <= 1 || size % block_size == 0)
        return size;
    const std::uint64_t rounded_down = size - size % block_size;
    // A stated size within a block of 2^64 can't fit anywhere; it must not wrap to 0.
    return rounded_down > std::numeric_limits<std::uint64_t>::max() - block_size ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : rounded_down + block_size;
}

constexpr std::uint64_t beyond_any_disk = std::uint64_t{1} << 61;  // 2 EiB

}  // namespace

void SpaceNeeded::add_file(std::string relative_path, std::uint64_t size)
{
    writes_.push_back({std::move(relative_path), size});
}

std::uint64_t SpaceNeeded::without_replacements(std::uint64_t block_size) const
{
    std::uint64_t sum = 0;
    for (const Write& write : writes_) {
        const std::uint64_t size = whole_blocks(write.size, block_size);
        if (size > std::numeric_limits<std::uint64_t>::max() - sum)
            return std::numeric_limits<std::uint64_t>::max();
        sum += size;
    }
    return sum;
}

// The writes are followed in the order the extracting pass makes them. Every file's new
// content is written in full before an old file at its path goes: a new file simply adds
// its size, a replacement is staged and renamed over the old one, which is freed only then.
// So the space in use peaks while some file is being written, at what the earlier writes
// added plus that file's whole size. A path written several times (by several archives)
// counts each time against what the previous write left there; what stays in the end is
// the last write. Summing the final sizes instead would miss both the staged copy and an
// earlier archive's larger version that stands until a later one replaces it.
std::uint64_t SpaceNeeded::peak(std::uint64_t block_size, const SpaceTaken& space_taken) const
{
    std::unordered_map<std::string_view, std::uint64_t> taken;  // by each path, as the writes go
    taken.reserve(writes_.size());
    // Signed: replacing big files with small ones can free more than the run adds.
    std::int64_t added = 0;
    std::int64_t most = 0;
    for (const Write& write : writes_) {
        const auto [place, first_time] = taken.try_emplace(write.relative_path, 0);
        if (first_time)
            place->second = space_taken(write.relative_path);
        const std::uint64_t new_size = whole_blocks(write.size, block_size);
        // No file system has this much free: a directory stating such sizes can't fit, and
        // stopping here keeps the sums from overflowing.
        if (new_size > beyond_any_disk)
            return std::numeric_limits<std::uint64_t>::max();
        const auto new_blocks = static_cast<std::int64_t>(new_size);
        if (added + new_blocks > static_cast<std::int64_t>(beyond_any_disk))
            return std::numeric_limits<std::uint64_t>::max();
        most = std::max(most, added + new_blocks);
        added += new_blocks - static_cast<std::int64_t>(std::min(place->second, beyond_any_disk));
        place->second = new_size;
    }
    return static_cast<std::uint64_t>(most);
}

}  // namespace zipmerge
