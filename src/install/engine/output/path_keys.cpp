#include "install/engine/output/path_keys.h"
#include "install/engine/base/relative_path.h"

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

const NameRules& PathKeys::folder_rules(std::string_view folder)
{
    if (last_rules_ && folder == last_folder_)
        return *last_rules_;
    static const NameRules none;
    const NameRules* rules = &rules_of({}, {}, none);
    std::string key;
    for (std::size_t start = 0; start < folder.size();) {
        const std::size_t slash = std::min(folder.find('/', start), folder.size());
        if (start != 0)
            key += '/';
        key += rules->certain_key(folder.substr(start, slash - start));
        rules = &rules_of(key, std::string(folder.substr(0, slash)), *rules);
        start = slash + 1;
    }
    last_folder_ = folder;
    last_folder_key_ = std::move(key);
    last_rules_ = rules;
    return *rules;
}

std::string PathKeys::key(const std::string& relative_path)
{
    const std::string_view folder = folder_of(relative_path);
    if (folder.empty())
        return folder_rules({}).certain_key(relative_path);
    const NameRules& rules = folder_rules(folder);
    return last_folder_key_ + '/' + rules.certain_key(name_of(relative_path));
}

}  // namespace zipmerge
