#pragma once

#include <cstdint>
#include <string>

namespace zipmerge {

// Sizes for people, in binary units with their IEC names, as the window, the command and the
// messages all show them.

// "1 byte", "512 bytes".
std::string exact_size(std::uint64_t bytes);

// "512 bytes", "14.1 MiB".
std::string human_size(std::uint64_t bytes);

// As human_size, rounded up rather than to the nearest tenth: an amount to free that is
// never less than what is needed.
std::string human_size_at_least(std::uint64_t bytes);

// "1.2 of 4.0 GiB": a part of a size, both in the unit human_size picks for the size.
std::string part_of_size(std::uint64_t part, std::uint64_t size);

}  // namespace zipmerge
