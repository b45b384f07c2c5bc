/*
 * Resolves a stored name in two passes after turning absolute ones away. The first pass only
 * counts depth with both separators, and the second builds the path with the platform's own. A
 * name must get through both.
 */
#include "install/entry_path.h"

#include "install/install_error.h"

#include <cctype>
#include <vector>

namespace zipmerge {
namespace {

#ifdef _WIN32
constexpr std::string_view path_separators = "/\\";
#else
constexpr std::string_view path_separators = "/";
#endif

bool is_absolute_name(std::string_view name)
{
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return true;
    // Refuses "C:x" as well as "C:\x"; the cast keeps isalpha defined for bytes above 127.
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

// Calls visit(component) for each component of `name` split at any of `separators`.
template <typename Visit>
void for_each_component(std::string_view name, std::string_view separators, Visit visit)
{
    std::size_t start = 0;
    // The <= visits the empty part after a last separator too: "a/" gives "a" and "", which both
    // callers skip.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = name.size();
        visit(name.substr(start, end - start));
        start = end + 1;
    }
}

[[noreturn]] void refuse(std::string_view name)
{
    throw InstallError("refused unsafe entry name \"" + std::string(name)
                       + "\": it leads outside the install folder");
}

}  // namespace

std::string resolve_entry_path(std::string_view entry_name)
{
    if (is_absolute_name(entry_name))
        refuse(entry_name);

    // Depth with both separators, as Windows would see the name.
    long depth = 0;
    for_each_component(entry_name, "/\\", [&](std::string_view part) {
        if (part == "..") {
            // "a\..\..\b" goes 1, 0, -1 and is refused, though splitting at "/" alone would see
            // one part.
            if (--depth < 0)
                refuse(entry_name);
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    });

    // The path itself, with this platform's separators.
    std::vector<std::string_view> parts;
    for_each_component(entry_name, path_separators, [&](std::string_view part) {
        if (part == "..") {
            // Outside Windows "a\b/../.." ends the first pass at depth 0, but here "a\b" is one
            // part, so the second ".." finds nothing to remove.
            if (parts.empty())
                refuse(entry_name);
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    });

    std::string resolved;
    for (std::string_view part : parts) {
        if (!resolved.empty())
            resolved += '/';
        resolved += part;
    }
    return resolved;
}

}  // namespace zipmerge
