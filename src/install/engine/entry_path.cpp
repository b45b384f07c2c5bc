/*
 * Turns an entry's stored name into a relative path that stays inside the install folder, or
 * throws. Absolute names are refused first; plain ones are returned as they stand, less a final
 * '/'. The others are split at either separator and rebuilt from a stack of components.
 */
#include "install/engine/entry_path.h"

#include "install/engine/base/install_error.h"

#include <cctype>
#include <vector>

namespace zipmerge {
namespace {

constexpr std::string_view separators = "/\\";

bool is_absolute_name(std::string_view name)
{
    if (!name.empty() && separators.find(name.front()) != std::string_view::npos)
        return true;
    // A letter and a colon are enough, so "C:x" counts as absolute too. The cast matters because
    // isalpha is undefined for negative char values.
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

[[noreturn]] void refuse(std::string_view name)
{
    throw InstallError({{"refused unsafe entry name \"", false},
                        {std::string(name), true},
                        {"\": it leads outside the install folder", false}});
}

// Whether every component of the name, but for a separator at its end, is a plain name:
// '/' separated, none empty, "." or "..". Most names are, and resolve to themselves.
bool is_plain_name(std::string_view name)
{
    if (name.ends_with('/'))
        name.remove_suffix(1);
    if (name.empty() || name.find('\\') != std::string_view::npos)
        return false;
    // Running to start == size catches an empty last component: "a//" has lost one '/' above, and
    // the "" after the remaining one makes it not plain.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string resolve_entry_path(std::string_view entry_name)
{
    if (is_absolute_name(entry_name))
        refuse(entry_name);
    if (is_plain_name(entry_name))
        return std::string(entry_name.substr(0, entry_name.size() - (entry_name.ends_with('/') ? 1 : 0)));

    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= entry_name.size();) {
        std::size_t end = entry_name.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = entry_name.size();
        const std::string_view part = entry_name.substr(start, end - start);
        if (part == "..") {
            // Checked at each "..", not on the final result: "a/../b" gives "b", but in
            // "a/../../b" the second ".." finds the stack empty and is refused, though a name
            // follows it.
            if (parts.empty())
                refuse(entry_name);
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }

    std::string resolved;
    for (std::string_view part : parts) {
        if (!resolved.empty())
            resolved += '/';
        resolved += part;
    }
    // Empty when no component is left, as for "a/..".
    return resolved;
}

}  // namespace zipmerge
