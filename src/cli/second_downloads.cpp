/*
 * Pairs numbered zip names with the plain names they come from. second_downloads() has
 * unnumbered() strip each name's number, then looks the result up in the same list, so both halves
 * of a pair are positions in that list.
 */
#include "cli/second_downloads.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view zip_suffix = ".zip";

// "KR_Core.zip" for "KR_Core (1).zip" and "KR_Core(12).zip"; none for a name not so numbered.
std::optional<std::string> unnumbered(std::string_view name)
{
    if (!name.ends_with(zip_suffix))
        return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - zip_suffix.size());
    if (!stem.ends_with(')'))
        return std::nullopt;
    stem.remove_suffix(1);
    // For "KR_Core (12" this is 9, just after the parenthesis. With digits alone, npos + 1 wraps
    // to 0, which is refused before stem[digits_at - 1] could read out of range.
    const std::size_t digits_at = stem.find_last_not_of("0123456789") + 1;
    if (digits_at == stem.size() || digits_at == 0 || stem[digits_at - 1] != '(')
        return std::nullopt;
    stem = stem.substr(0, digits_at - 1);
    if (stem.ends_with(' '))
        stem.remove_suffix(1);
    if (stem.empty())
        return std::nullopt;
    return std::string(stem) + std::string(zip_suffix);
}

}  // namespace

std::vector<SecondDownload> second_downloads(const std::vector<std::string>& zip_names)
{
    std::vector<SecondDownload> found;
    for (std::size_t copy = 0; copy < zip_names.size(); ++copy) {
        const std::optional<std::string> original = unnumbered(zip_names[copy]);
        if (!original)
            continue;
        const auto at = std::ranges::find(zip_names, *original);
        if (at != zip_names.end())
            found.push_back({copy, static_cast<std::size_t>(at - zip_names.begin())});
    }
    return found;
}
