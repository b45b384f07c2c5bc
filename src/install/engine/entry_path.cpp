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
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

[[noreturn]] void refuse(std::string_view name)
{
    throw InstallError({{"refused unsafe entry name \"", false},
                        {std::string(name), true},
                        {"\": it leads outside the install folder", false}});
}

}  // namespace

std::string resolve_entry_path(std::string_view entry_name)
{
    if (is_absolute_name(entry_name))
        refuse(entry_name);

    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= entry_name.size();) {
        std::size_t end = entry_name.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = entry_name.size();
        const std::string_view part = entry_name.substr(start, end - start);
        if (part == "..") {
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
    return resolved;
}

}  // namespace zipmerge
