#pragma once

#include "install/engine/archive/read_recorder.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zipmerge {

// Bytes [begin, end) of the archive file.
struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Where libzip reads an entry.
struct ObservedEntry {
    ByteRange range;          // from its local header to the end of its data
    std::uint64_t data_begin;  // its stored bytes follow from here
};

// Where libzip reads an entry, from the reads of its open: opening reads the two lengths of
// the local header at offset + 26 (name and extra field, 4 bytes) and nothing else; the data
// it then reads follows them, `compressed_size` bytes long. None if the open read nothing:
// libzip then hands out nothing from the file (an empty entry). Throws InstallError for any
// other pattern.
std::optional<ObservedEntry> observed_entry(const EntryOpenReads& reads, std::uint64_t compressed_size);

// Throws InstallError if any two of the ranges overlap.
void refuse_overlaps(std::vector<ByteRange> ranges);

// The ranges of the entries opened so far, which each new one must stay clear of.
class ByteRangeSet {
public:
    // Throws InstallError if `range` meets one already added.
    void add(ByteRange range);

private:
    // Entries are mostly opened in the order of their data, each past all before: those are
    // appended here, sorted, without a search. The others are kept apart.
    std::vector<ByteRange> in_order_;
    std::map<std::uint64_t, std::uint64_t> others_;  // begin -> end
    std::uint64_t reached_ = 0;  // the furthest end of them all
};

}  // namespace zipmerge
