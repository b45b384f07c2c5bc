#include "install/engine/output/size_text.h"

#include <array>
#include <cstdio>

namespace zipmerge {
namespace {

constexpr std::array units{"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

struct Unit {
    const char* name;
    double bytes;
};

// The unit `bytes` shows in (at least KiB: below 1,024 bytes sizes are exact).
Unit unit_of(std::uint64_t bytes)
{
    double scale = 1024;
    std::size_t unit = 0;
    while (static_cast<double>(bytes) / scale >= 1023.95 && unit + 1 < units.size()) {  // never "1024.0 KiB"
        scale *= 1024;
        ++unit;
    }
    return {units[unit], scale};
}

std::string one_decimal(double value)
{
    std::array<char, 32> text;
    std::snprintf(text.data(), text.size(), "%.1f", value);
    return text.data();
}

}  // namespace

std::string exact_size(std::uint64_t bytes)
{
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string human_size(std::uint64_t bytes)
{
    if (bytes < 1024)
        return exact_size(bytes);
    const Unit unit = unit_of(bytes);
    return one_decimal(static_cast<double>(bytes) / unit.bytes) + " " + unit.name;
}

std::string part_of_size(std::uint64_t part, std::uint64_t size)
{
    if (size < 1024)
        return std::to_string(part) + " of " + exact_size(size);
    const Unit unit = unit_of(size);
    return one_decimal(static_cast<double>(part) / unit.bytes) + " of " + one_decimal(static_cast<double>(size) / unit.bytes)
         + " " + unit.name;
}

}  // namespace zipmerge
