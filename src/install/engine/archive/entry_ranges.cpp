/*
 * Works out which bytes of the archive an entry takes up and refuses entries that share any.
 * Ranges are half open, so two that merely touch are accepted. The check comes either for a whole
 * list at once or range by range as entries are opened.
 */
#include "install/engine/archive/entry_ranges.h"

#include "install/engine/archive/refusals.h"

#include <algorithm>
#include <iterator>

namespace zipmerge {
namespace {

constexpr std::uint64_t lengths_at = 26;  // in the local header: name and extra field lengths
constexpr std::uint64_t local_header_size = 30;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

std::optional<ObservedEntry> observed_entry(const EntryOpenReads& reads, std::uint64_t compressed_size)
{
    if (reads.count == 0)
        return std::nullopt;
    // The offset check also keeps the subtraction below from wrapping.
    if (reads.count != 1 || reads.length != 4 || reads.offset < lengths_at)
        refuse_unknown_data_place();
    const std::uint64_t header = reads.offset - lengths_at;
    const std::uint64_t name_size = reads.bytes[0] | (reads.bytes[1] << 8);
    const std::uint64_t extra_size = reads.bytes[2] | (reads.bytes[3] << 8);
    // With a read at 126 of the bytes 05 00 1c 00, the header is at 100 and the data begins at 100
    // + 30 + 5 + 28 = 163.
    const std::uint64_t data_begin = header + local_header_size + name_size + extra_size;
    // A sum that wrapped would give a small end, and the overlap checks would miss the entry.
    return ObservedEntry{{header, saturating_add(data_begin, compressed_size)}, data_begin};
}

void refuse_overlaps(std::vector<ByteRange> ranges)
{
    // Once sorted by begin, comparing neighbours is enough: if each ends before the next begins,
    // no two further apart can meet.
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].begin < ranges[i - 1].end)
            refuse_overlapping_entries();
}

void ByteRangeSet::add(ByteRange range)
{
    if (range.begin >= reached_) {
        in_order_.push_back(range);
        reached_ = range.end;
        return;
    }
    // The first range in order that ends after this one begins: sorted by begin, they don't
    // overlap, so their ends are sorted too.
    const auto after = std::upper_bound(in_order_.begin(), in_order_.end(), range.begin,
                                        [](std::uint64_t begin, const ByteRange& other) { return begin < other.end; });
    // Only this one needs a look, as those after it begin later still. With [0, 10) and [50, 60)
    // held, [20, 30) finds the second, which begins past 30.
    if (after != in_order_.end() && after->begin < range.end)
        refuse_overlapping_entries();
    const auto next = others_.lower_bound(range.begin);
    if (next != others_.end() && next->first < range.end)
        refuse_overlapping_entries();
    // The other neighbour, the last to begin before this range, may still reach into it.
    if (next != others_.begin() && std::prev(next)->second > range.begin)
        refuse_overlapping_entries();
    others_.emplace_hint(next, range.begin, range.end);
    reached_ = std::max(reached_, range.end);
}

}  // namespace zipmerge
