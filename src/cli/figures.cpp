/*
 * Writes counts for messages, with commas and the fitting noun.
 */
#include "cli/figures.h"

std::string grouped(std::uint64_t number)
{
    std::string digits = std::to_string(number);
    // Goes from the right, so insertions don't shift later positions: 1234567 becomes 1,234,567.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string counted(std::uint64_t count, const char* one, const char* many)
{
    return grouped(count) + " " + (count == 1 ? one : many);
}
