#pragma once

#include <cstddef>
#include <string_view>

namespace zipmerge {

// The most a piece may hold: the size of every piece buffer.
constexpr std::size_t largest_piece_size = 256 * 1024;

// The size of the pieces a large entry is read, checked and written in, for a processor whose
// cores have `level2_cache_bytes` of cache each (0: unknown): an eighth of it, a power of two
// from 32 KiB to largest_piece_size. A piece passes through that cache three times over (the
// archive's page, our buffer, the output's page) and shares it with a decoder's tables, so
// it must stay well under its size; smaller pieces only cost more system calls.
std::size_t piece_size_for_cache(std::size_t level2_cache_bytes);

// A cache size as Linux writes it in /sys/devices/system/cpu/cpu*/cache/index*/size
// ("1024K", "2M"), in bytes; 0 for anything else.
std::size_t parse_cache_size(std::string_view text);

// The size of one core's level 2 cache on this machine, 0 if it can't be learnt.
std::size_t level2_cache_size();

// The piece size for this machine, learnt once.
std::size_t piece_size();

// The most one write of a large file hands the kernel. ext4 gives a file's new page cache
// folios of the write's size; folios of 64 KiB and more come from the large free blocks a
// virtual machine's host takes back, and copying into them cost the whole run up to three
// times the system time until the host backed them again. 32 KiB writes did not meet it,
// and cost no more than larger ones otherwise.
constexpr std::size_t largest_write_size = 32 * 1024;

}  // namespace zipmerge
