#include "install/engine/archive/incomplete_download.h"

#include "install/engine/archive/archive_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zipmerge {
namespace {

constexpr std::string_view local_header_signature{"PK\x03\x04", 4};
constexpr std::string_view end_record_signature{"PK\x05\x06", 4};
constexpr std::uint64_t end_record_size = 22;
constexpr std::uint64_t longest_comment = 0xffff;

}  // namespace

bool looks_cut_short(const ArchiveFile& file)
{
    // As much of the signature as the file holds: a download may be cut anywhere, even
    // before its first bytes.
    std::array<char, 4> start{};
    const auto start_size = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), start.size()));
    if (!file.read_at(0, start.data(), start_size)
        || std::string_view(start.data(), start_size) != local_header_signature.substr(0, start_size))
        return false;
    const std::uint64_t tail_size = std::min(file.size(), end_record_size + longest_comment);
    std::vector<char> tail(tail_size);
    if (!file.read_at(file.size() - tail_size, tail.data(), tail.size()))
        return false;
    // A whole end record: its signature with the record's fixed part after it. The first
    // signature has the most bytes after it.
    const std::string_view bytes(tail.data(), tail.size());
    const std::size_t found = bytes.find(end_record_signature);
    return found == std::string_view::npos || bytes.size() - found < end_record_size;
}

}  // namespace zipmerge
