/*
 * Collects reads into runs keyed by file offset, noting any read that contradicts bytes already
 * held. After each add() no two runs touch or overlap, so one map lookup finds all the adjacent
 * bytes from an offset on. Where reads disagree, one version is kept and consistent() stays false
 * until clear().
 */
#include "install/engine/archive/read_bytes.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zipmerge {

// `data` must lie outside this run, since growing replaces the storage before the copy.
void ReadBytes::Run::prepend(const unsigned char* data, std::size_t length)
{
    if (head_ < length) {
        // Leave as much room again in front as the run holds, so prepending is amortised.
        const std::size_t room = std::max(length, size());
        // Prepending 3 bytes to a run of 8 with no room makes 16 bytes with the run at 8; head_
        // then drops to 5, leaving room for 5 more.
        std::vector<unsigned char> grown(room + size());
        std::memcpy(grown.data() + room, storage_.data() + head_, size());
        storage_ = std::move(grown);
        head_ = room;
    }
    head_ -= length;
    std::memcpy(storage_.data() + head_, data, length);
}

void ReadBytes::add(std::uint64_t offset, const unsigned char* data, std::size_t length)
{
    if (length == 0)
        return;
    auto run = runs_.upper_bound(offset);
    if (run != runs_.begin() && std::prev(run)->first + std::prev(run)->second.size() >= offset) {
        // Overlaps or touches the run before: the usual case, libzip reading on in order.
        run = std::prev(run);
        const std::size_t at = static_cast<std::size_t>(offset - run->first);
        // Bytes already held are compared, and only the rest is appended: for a run of 10 bytes at
        // 100, adding 8 at 105 compares 5 and appends 3.
        const std::size_t shared = std::min(length, run->second.size() - at);
        if (shared > 0 && std::memcmp(run->second.bytes().data() + at, data, shared) != 0)
            consistent_ = false;
        run->second.append(data + shared, length - shared);
    } else {
        run = runs_.emplace_hint(run, offset, Run(data, length));
    }
    // One read can bridge several gaps, so joining goes on until the next run lies clear of this
    // one.
    while (std::next(run) != runs_.end() && std::next(run)->first <= run->first + run->second.size())
        run = join_with_next(run);
}

ReadBytes::Runs::iterator ReadBytes::join_with_next(Runs::iterator run)
{
    const auto next = std::next(run);
    const std::size_t at = static_cast<std::size_t>(next->first - run->first);
    const std::span<const unsigned char> first = run->second.bytes();
    const std::span<const unsigned char> second = next->second.bytes();
    const std::size_t shared = std::min(second.size(), first.size() - at);
    if (std::memcmp(first.data() + at, second.data(), shared) != 0)
        consistent_ = false;
    // Also covers a later run lying wholly inside the first: then nothing is left to append.
    if (first.size() >= second.size()) {
        run->second.append(second.data() + shared, second.size() - shared);
        runs_.erase(next);
        return run;
    }
    // The later run is the larger (and reaches further): it takes the earlier one's bytes
    // before it, and the earlier one's place.
    next->second.prepend(first.data(), at);
    // Extracting the node changes its key without copying its bytes. The earlier run must be
    // erased before the insert, which would otherwise fail on the equal key.
    auto node = runs_.extract(next);
    node.key() = run->first;
    runs_.erase(run);
    return runs_.insert(std::move(node)).position;
}

void ReadBytes::clear()
{
    runs_.clear();
    consistent_ = true;
}

std::span<const unsigned char> ReadBytes::from(std::uint64_t offset) const
{
    auto run = runs_.upper_bound(offset);
    if (run == runs_.begin())
        return {};
    run = std::prev(run);
    // The offset falls in the gap after this run.
    if (offset - run->first >= run->second.size())
        return {};
    return run->second.bytes().subspan(static_cast<std::size_t>(offset - run->first));
}

ReadDigest ReadBytes::digest(std::uint64_t file_size) const
{
    ReadDigest digest{file_size, 0, 0, 0};
    for (const auto& [offset, run] : runs_) {
        const std::span<const unsigned char> bytes = run.bytes();
        // Offset and length go into the checksum ahead of the bytes, so it covers where the bytes
        // lay as well as what they were.
        const std::uint64_t place[2] = {offset, bytes.size()};
        digest.crc = libdeflate_crc32(digest.crc, place, sizeof(place));
        digest.crc = libdeflate_crc32(digest.crc, bytes.data(), bytes.size());
        digest.byte_count += bytes.size();
    }
    return digest;
}

}  // namespace zipmerge
