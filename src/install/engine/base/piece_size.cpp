#include "install/engine/base/piece_size.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <string>

namespace zipmerge {
namespace {

constexpr std::size_t smallest_piece_size = 32 * 1024;
// Where the cache's size can't be learnt: the size for the 1 MiB most cores have today.
constexpr std::size_t unknown_cache_piece_size = 128 * 1024;

std::string read_line(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The kernel's own description of the first core's caches, where the C library has none.
std::size_t level2_cache_size_from_sysfs()
{
    for (int index = 0; index < 8; ++index) {
        const std::string folder = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        if (read_line(folder + "level") != "2" || read_line(folder + "type") == "Instruction")
            continue;
        return parse_cache_size(read_line(folder + "size"));
    }
    return 0;
}

}  // namespace

std::size_t piece_size_for_cache(std::size_t level2_cache_bytes)
{
    if (level2_cache_bytes == 0)
        return unknown_cache_piece_size;
    return std::clamp(std::bit_floor(level2_cache_bytes / 8), smallest_piece_size, largest_piece_size);
}

std::size_t parse_cache_size(std::string_view text)
{
    std::size_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (value > (SIZE_MAX >> 20) / 10)
            return 0;  // no cache is that large: the text is not a size
        value = value * 10 + static_cast<std::size_t>(text[digits] - '0');
    }
    const std::string_view unit = text.substr(digits);
    if (digits == 0)
        return 0;
    if (unit.empty())
        return value;
    if (unit == "K")
        return value << 10;
    if (unit == "M")
        return value << 20;
    return 0;
}

std::size_t level2_cache_size()
{
    const long size = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (size > 0)
        return static_cast<std::size_t>(size);
    return level2_cache_size_from_sysfs();
}

std::size_t piece_size()
{
    static const std::size_t size = piece_size_for_cache(level2_cache_size());
    return size;
}

}  // namespace zipmerge
