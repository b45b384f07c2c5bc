#include "install/engine/output/path_keys.h"

#include "install/engine/base/folder_walk.h"
#include "install/engine/base/relative_path.h"

#include <algorithm>

namespace zipmerge {

const NameRules& PathKeys::folder_rules(std::string_view folder)
{
    if (last_rules_ && folder == last_folder_)
        return *last_rules_;
    static const NameRules none;
    const auto base = folders_.find({});
    const NameRules* rules = base != folders_.end() ? &base->second : &learn({}, base_fd_, ".", none);
    std::string key;
    // Each folder not met yet is opened from the one above it, as the walk goes down: opened
    // from the top each, a path thousands of names deep would cost millions of calls.
    FileDescriptor above;     // the folder above the name in hand, where it was opened on the way
    bool unreachable = false;  // a folder above can't be opened, so none below it can
    for (std::size_t start = 0; start < folder.size();) {
        const std::size_t slash = std::min(folder.find('/', start), folder.size());
        if (start != 0)
            key += '/';
        key += rules->certain_key(folder.substr(start, slash - start));
        if (const auto known = folders_.find(key); known != folders_.end()) {
            rules = &known->second;
            above = FileDescriptor();
        } else {
            if (!above && start != 0 && !unreachable)
                above = open_folder_below(base_fd_, folder.substr(0, start - 1));
            const int parent = start == 0 ? base_fd_ : above.get();
            const std::string name(folder.substr(start, slash - start));
            FileDescriptor opened;
            rules = unreachable || parent < 0 ? &learn(key, -1, name, *rules) : &learn(key, parent, name, *rules, &opened);
            unreachable = !opened;
            above = std::move(opened);
        }
        start = slash + 1;
    }
    last_folder_ = folder;
    last_folder_key_ = std::move(key);
    last_rules_ = rules;
    return *rules;
}

const NameRules& PathKeys::learn(const std::string& folder_key, int parent, const std::string& name,
                                 const NameRules& above, FileDescriptor* opened)
{
    FileDescriptor folder;
    if (parent >= 0) {
        // Read open for the case-folding attribute; a folder that can't be read is still looked at.
        folder = FileDescriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            folder = FileDescriptor(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    const NameRules& rules = folders_.emplace(folder_key, folder ? rules_.of(folder.get()) : above).first->second;
    if (opened)
        *opened = std::move(folder);
    return rules;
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
