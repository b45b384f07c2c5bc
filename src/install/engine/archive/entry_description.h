#pragma once

#include <cstdint>
#include <optional>

namespace zipmerge {

// What an archive's directory states of an entry's content, which the run plans and checks
// its reading by. A value the directory leaves unstated is none.
struct EntryDescription {
    std::optional<std::uint64_t> size;    // of the content
    std::optional<std::uint32_t> crc;     // the content's CRC-32
    std::optional<std::int32_t> method;   // the compression method's number (compression_methods.h)
    bool encrypted = false;
};

}  // namespace zipmerge
