/*
 * Turns byte counts into text, exact below 1,024 and with one decimal in a binary unit from there
 * on. The unit is chosen with rounding in mind, so that a value about to print as 1024.0 moves to
 * the next one.
 */
#include "install/engine/output/size_text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace zipmerge {
namespace {

// EiB is enough for 64 bits: the largest count shows as 16.0 EiB.
constexpr std::array units{"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

// The bytes in units[index].
double unit_bytes(std::size_t index)
{
    return std::ldexp(1.0, 10 * static_cast<int>(index + 1));
}

// The unit `bytes` shows in (at least KiB: below 1,024 bytes sizes are exact), never
// "1024.0" of one.
std::size_t unit_of(std::uint64_t bytes)
{
    std::size_t unit = 0;
    // 1,048,550 bytes are 1023.97 KiB, which would print as 1024.0, so they show as 1.0 MiB.
    while (static_cast<double>(bytes) / unit_bytes(unit) >= 1023.95 && unit + 1 < units.size())
        ++unit;
    return unit;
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
    const std::size_t unit = unit_of(bytes);
    return one_decimal(static_cast<double>(bytes) / unit_bytes(unit)) + " " + units[unit];
}

std::string human_size_at_least(std::uint64_t bytes)
{
    if (bytes < 1024)
        return exact_size(bytes);
    std::size_t unit = unit_of(bytes);
    // 1,100,000 bytes are 10.49 tenths of a MiB, raised to 11: "1.1 MiB", where human_size says
    // "1.0 MiB".
    const auto tenths_in = [bytes](std::size_t in) { return std::ceil(static_cast<double>(bytes) / unit_bytes(in) * 10); };
    // Rounding up can reach 1024.0 where unit_of saw less: 1,048,500 bytes are 1023.93 KiB, hence
    // 10,240 tenths, and become 1.0 MiB.
    if (tenths_in(unit) >= 10240 && unit + 1 < units.size())
        ++unit;
    return one_decimal(tenths_in(unit) / 10) + " " + units[unit];
}

std::string part_of_size(std::uint64_t part, std::uint64_t size)
{
    if (size < 1024)
        return std::to_string(part) + " of " + exact_size(size);
    const std::size_t unit = unit_of(size);
    // A small part may show as 0.0, as 100 KiB of 4 GiB does.
    return one_decimal(static_cast<double>(part) / unit_bytes(unit)) + " of "
         + one_decimal(static_cast<double>(size) / unit_bytes(unit)) + " " + units[unit];
}

}  // namespace zipmerge
