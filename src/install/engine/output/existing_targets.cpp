#include "install/engine/output/existing_targets.h"

#include "install/engine/base/os_error.h"
#include "install/engine/base/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zipmerge {
namespace {

std::string parent_of(const std::string& relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string::npos ? std::string() : relative_path.substr(0, slash);
}

std::string last_component(const std::string& relative_path)
{
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string::npos ? relative_path : relative_path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + '/' + name;
}

}  // namespace

FolderNotWritable::FolderNotWritable(const std::filesystem::path& folder, int error)
    : InstallError({{"The folder \"", false},
                    {folder.string(), true},
                    {std::string("\" is not writable: ") + std::strerror(error), false}})
{
}

ExistingTargets::ExistingTargets(std::filesystem::path base) : base_(std::move(base))
{
    base_fd_ = FileDescriptor(::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base_fd_)
        throw_os_error("Cannot open folder", base_);
}

std::filesystem::path ExistingTargets::path_of(const std::string& relative_path) const
{
    return relative_path.empty() ? base_ : base_ / relative_path;
}

void ExistingTargets::open_and_list(Folder& folder)
{
    FileDescriptor fd = open_folder_below(base_fd_.get(), folder.path, O_RDONLY);
    if (!fd) {
        folder.listable = false;  // each name is then looked at by itself
        const FileDescriptor path_only = open_folder_below(base_fd_.get(), folder.path, O_PATH);
        if (path_only)
            folder.rules = rules_.of(path_only.get());
        return;
    }
    folder.rules = rules_.of(fd.get());
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd.get()), ::closedir);
    if (!listing) {
        folder.listable = false;
        return;
    }
    fd.release();  // the listing owns it now
    const bool spelt = folder.rules.ignores_spelling();
    while (const dirent* entry = ::readdir(listing.get())) {
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Some file systems don't tell the type; a link to a folder counts as one.
            struct stat info;
            is_folder = ::fstatat(::dirfd(listing.get()), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (!is_folder)
            continue;
        if (!spelt) {
            folder.subfolders.emplace(entry->d_name);
            continue;
        }
        const std::string key = folder.rules.key(entry->d_name);
        folder.spellings.try_emplace(key, entry->d_name);
        folder.subfolders.insert(key);
    }
}

bool ExistingTargets::holds_folder(const Folder& parent, const std::string& name) const
{
    if (parent.listable)
        return parent.subfolders.contains(parent.rules.ignores_spelling() ? parent.rules.key(name) : name);
    const FileDescriptor parent_fd = open_folder_below(base_fd_.get(), parent.path, O_PATH);
    struct stat info;
    return parent_fd && ::fstatat(parent_fd.get(), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

const std::string& ExistingTargets::spelling_in(Folder& parent, const std::string& name)
{
    if (!parent.rules.ignores_spelling())
        return name;
    return parent.spellings.try_emplace(parent.rules.key(name), name).first->second;
}

void ExistingTargets::refuse_name(const Folder& parent, const std::string& name, const char* action,
                                  const std::string& path) const
{
    if (const std::optional<std::string> reason = parent.rules.refusal(name))
        throw InstallError({{std::string(action) + " \"", false},
                            {path_of(path).string(), true},
                            {"\": " + *reason, false}});
}

void ExistingTargets::refuse_on_disk(const char* action, const std::string& relative_path, const char* standing) const
{
    throw InstallError({{std::string(action) + " \"", false},
                        {path_of(relative_path).string(), true},
                        {"\": " + std::string(standing) + " is in the way. Rename or move it, then install again",
                         false}});
}

void ExistingTargets::refuse_in_run(const char* action, const std::string& relative_path, const char* standing,
                                    const Origin& made_for) const
{
    throw InstallError({{std::string(action) + " \"", false},
                        {path_of(relative_path).string(), true},
                        {"\": " + std::string(standing) + " for the entry \"", false},
                        {made_for.entry_name, true},
                        {"\" of ", false},
                        {made_for.zip_name, true},
                        {" is in the way", false}});
}

ExistingTargets::Folder& ExistingTargets::folder(const std::string& relative_path)
{
    if (const auto known = folders_.find(relative_path); known != folders_.end())
        return *known->second;
    return find_or_add(relative_path);
}

ExistingTargets::Folder& ExistingTargets::find_or_add(const std::string& relative_path)
{
    if (relative_path.empty()) {
        auto root = std::make_shared<Folder>();
        root->exists = true;  // the run holds a lock on it
        open_and_list(*root);
        return *folders_.emplace(relative_path, std::move(root)).first->second;
    }
    Folder& parent = folder(parent_of(relative_path));
    const std::string name = last_component(relative_path);
    const std::string planned = joined(parent.path, spelling_in(parent, name));
    // Another spelling of a folder already met, where the file system takes both for one.
    if (const auto known = folders_.find(planned); known != folders_.end())
        return *folders_.emplace(relative_path, known->second).first->second;
    // A file an earlier entry of the run writes stands there by then.
    if (const auto file = files_.find(planned); file != files_.end())
        refuse_in_run("Cannot create folder", relative_path, "the file written", file->second);
    auto found = std::make_shared<Folder>();
    found->path = planned;
    found->rules = parent.rules;
    if (parent.exists && holds_folder(parent, name)) {
        found->exists = true;
    } else if (parent.exists) {
        // Missing, or something else stands there: once per folder, whatever its files.
        const FileDescriptor parent_fd = open_folder_below(base_fd_.get(), parent.path, O_PATH);
        struct stat info;
        if (parent_fd && ::fstatat(parent_fd.get(), name.c_str(), &info, 0) == 0)
            found->exists = S_ISDIR(info.st_mode);  // made since the listing, or else in the way
        if (!found->exists && parent_fd && ::fstatat(parent_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            refuse_on_disk("Cannot create folder", relative_path,
                           S_ISLNK(info.st_mode) ? "a link of that name that leads nowhere" : "a file of that name");
    }
    if (!found->exists && current_)
        found->made_for = *current_;
    if (found->exists)
        open_and_list(*found);
    else
        refuse_name(parent, name, "Cannot create folder", relative_path);
    if (planned != relative_path)
        folders_.emplace(relative_path, found);
    return *folders_.emplace(planned, std::move(found)).first->second;
}

void ExistingTargets::require_writable(Folder& folder)
{
    if (folder.writable_checked)
        return;
    folder.writable_checked = true;
    // A missing folder is made in the nearest one above it that exists.
    if (!folder.exists) {
        require_writable(this->folder(parent_of(folder.path)));
        return;
    }
    // The effective user's rights, as the writes will have them; a read-only mount says so
    // even to root.
    const FileDescriptor fd = open_folder_below(base_fd_.get(), folder.path, O_PATH);
    if (!fd || ::faccessat(fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
        throw FolderNotWritable(path_of(folder.path), errno);
}

std::string ExistingTargets::check_file(const std::string& relative_path, const Origin& from)
{
    current_ = &from;
    const std::string parent_path = parent_of(relative_path);
    Folder& parent = folder(parent_path);
    const std::string name = last_component(relative_path);
    refuse_name(parent, name, "Cannot create file", relative_path);
    require_writable(parent);
    std::string planned = parent.path == parent_path && !parent.rules.ignores_spelling()
                              ? relative_path
                              : joined(parent.path, spelling_in(parent, name));
    // A folder there now, or one the run makes for an earlier entry.
    if (const auto made = folders_.find(planned); made != folders_.end() && !made->second->exists)
        refuse_in_run("Cannot create file", relative_path, "the folder made", made->second->made_for);
    if (folders_.contains(planned) || (parent.exists && holds_folder(parent, name)))
        refuse_on_disk("Cannot create file", relative_path, "a folder of that name");
    files_.try_emplace(planned, from);
    return planned;
}

std::string ExistingTargets::check_folder(const std::string& relative_path, const Origin& from)
{
    current_ = &from;
    Folder& made = folder(relative_path);
    require_writable(made);
    return made.path;
}

}  // namespace zipmerge
