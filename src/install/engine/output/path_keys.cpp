#include "install/engine/output/path_keys.h"

#include "install/engine/base/folder_walk.h"

#include <algorithm>

namespace zipmerge {

const NameRules& PathKeys::rules_of(const std::string& folder_key, const std::string& folder_path,
                                    const NameRules& above)
{
    if (const auto known = folders_.find(folder_key); known != folders_.end())
        return known->second;
    // Read open for the case-folding attribute; a folder that can't be read is still looked at.
    FileDescriptor folder = open_folder_below(base_fd_, folder_path, O_RDONLY);
    if (!folder)
        folder = open_folder_below(base_fd_, folder_path, O_PATH);
    return folders_.emplace(folder_key, folder ? rules_.of(folder.get()) : above).first->second;
}

std::string PathKeys::key(const std::string& relative_path)
{
    static const NameRules none;
    const NameRules* rules = &rules_of({}, {}, none);
    std::string key;
    key.reserve(relative_path.size());
    for (std::size_t start = 0; start < relative_path.size();) {
        const std::size_t slash = std::min(relative_path.find('/', start), relative_path.size());
        if (start != 0)
            key += '/';
        key += rules->certain_key(std::string_view(relative_path).substr(start, slash - start));
        if (slash < relative_path.size())
            rules = &rules_of(key, relative_path.substr(0, slash), *rules);
        start = slash + 1;
    }
    return key;
}

}  // namespace zipmerge
