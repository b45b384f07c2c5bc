#include "install/engine/output/existing_targets.h"

#include "install/engine/base/folder_walk.h"
#include "install/engine/base/os_error.h"
#include "install/engine/base/relative_path.h"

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
    return std::string(folder_of(relative_path));
}

std::string last_component(const std::string& relative_path)
{
    return std::string(name_of(relative_path));
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + '/' + name;
}

// The name under which `rules` compare `name`: names with one key may be one on the drive.
std::string key_of(const NameRules& rules, const std::string& name)
{
    return rules.ignores_spelling() ? rules.key(name) : name;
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
    struct stat info;
    if (!base_fd_ || ::fstat(base_fd_.get(), &info) != 0)
        throw_os_error("Cannot open folder", base_);
    Folder& root = add_folder(nullptr);
    root.exists = true;  // the run holds a lock on it
    open_and_list(root);
    on_disk_.emplace(std::pair(info.st_dev, info.st_ino), &root);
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
        folder.spellings.try_emplace(folder.rules.certain_key(entry->d_name), entry->d_name);
        folder.subfolders.insert(folder.rules.key(entry->d_name));
    }
}

bool ExistingTargets::holds_folder(const Folder& parent, const std::string& name, const std::string& key) const
{
    if (parent.listable)
        return parent.subfolders.contains(key);
    const FileDescriptor parent_fd = open_folder_below(base_fd_.get(), parent.path, O_PATH);
    struct stat info;
    return parent_fd && ::fstatat(parent_fd.get(), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

const std::string& ExistingTargets::spelling_in(Folder& parent, const std::string& name)
{
    if (!parent.rules.ignores_spelling())
        return name;
    return parent.spellings.try_emplace(parent.rules.certain_key(name), name).first->second;
}

void ExistingTargets::refuse_name(const Folder& parent, const std::string& name, const char* action,
                                  std::string_view path) const
{
    if (const std::optional<std::string> reason = parent.rules.refusal(name))
        throw InstallError({{std::string(action) + " \"", false},
                            {path_of(std::string(path)).string(), true},
                            {"\": " + *reason, false}});
}

void ExistingTargets::refuse_on_disk(const char* action, std::string_view relative_path, const char* standing) const
{
    throw InstallError({{std::string(action) + " \"", false},
                        {path_of(std::string(relative_path)).string(), true},
                        {"\": " + std::string(standing) + " is in the way. Rename or move it, then install again",
                         false}});
}

void ExistingTargets::refuse_in_run(const char* action, std::string_view relative_path, const char* standing,
                                    const Origin& made_for) const
{
    throw InstallError({{std::string(action) + " \"", false},
                        {path_of(std::string(relative_path)).string(), true},
                        {"\": " + std::string(standing) + " for the entry \"", false},
                        {made_for.entry_name, true},
                        {"\" of ", false},
                        {made_for.zip_name, true},
                        {" is in the way", false}});
}

ExistingTargets::Folder& ExistingTargets::add_folder(Folder* parent)
{
    auto made = std::make_unique<Folder>();
    made->parent = parent;
    if (parent)
        made->rules = parent->rules;
    return *all_.emplace_back(std::move(made));
}

// One name at a time, in a loop: a path may hold tens of thousands of names.
ExistingTargets::Folder& ExistingTargets::folder(const std::string& relative_path, std::string& planned)
{
    Folder* at = all_.front().get();
    planned.clear();
    std::string name;
    for (std::size_t start = 0; start < relative_path.size();) {
        const std::size_t slash = std::min(relative_path.find('/', start), relative_path.size());
        name.assign(relative_path, start, slash - start);
        auto known = at->ways.find(name);
        Way& way = known != at->ways.end() ? known->second : add_way(*at, name, std::string_view(relative_path).substr(0, slash));
        if (way.found_on_disk) {
            planned = way.folder->path;
        } else {
            if (!planned.empty())
                planned += '/';
            planned += way.spelt;
        }
        at = way.folder;
        start = slash + 1;
    }
    return *at;
}

ExistingTargets::Way& ExistingTargets::add_way(Folder& parent, const std::string& name, std::string_view entry_path)
{
    const std::string key = key_of(parent.rules, name);
    // A file an earlier entry of the run writes stands there by then.
    if (const auto file = parent.files.find(key); file != parent.files.end())
        refuse_in_run("Cannot create folder", entry_path, "the file written", file->second);
    Way way{.spelt = spelling_in(parent, name)};
    // The disk tells under the entry's own spelling, whatever other spellings of it were met:
    // a drive may keep apart names whose keys are one.
    if (parent.exists) {
        const FileDescriptor parent_fd = open_folder_below(base_fd_.get(), parent.path, O_PATH);
        struct stat info;
        if (parent_fd && ::fstatat(parent_fd.get(), name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode)) {
            way.folder = &folder_on_disk(parent, name, info, way.found_on_disk);
        } else if (parent_fd && ::fstatat(parent_fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            refuse_on_disk("Cannot create folder", entry_path,
                           S_ISLNK(info.st_mode) ? "a link of that name that leads nowhere" : "a file of that name");
        }
    }
    if (!way.folder) {
        refuse_name(parent, name, "Cannot create folder", entry_path);
        // Another spelling of a folder the run makes, which the drive may take for the same.
        const auto planned = parent.folders.find(key);
        if (planned != parent.folders.end()) {
            way.folder = planned->second;
        } else {
            way.folder = &add_folder(&parent);
            if (current_)
                way.folder->made_for = *current_;
        }
    }
    parent.folders.try_emplace(key, way.folder);
    return parent.ways.emplace(name, std::move(way)).first->second;
}

ExistingTargets::Folder& ExistingTargets::folder_on_disk(Folder& parent, const std::string& name,
                                                         const struct stat& info, bool& same_on_disk)
{
    const std::pair identity(info.st_dev, info.st_ino);
    same_on_disk = true;
    if (const auto known = on_disk_.find(identity); known != on_disk_.end())
        return *known->second;
    // Another spelling met first, under another inode (exFAT through FUSE numbers each name
    // by itself): the same folder where the drive takes them for one, and counted so for what
    // stands in the way, where it may.
    if (const auto met = parent.folders.find(key_of(parent.rules, name)); met != parent.folders.end()) {
        same_on_disk = false;
        return *met->second;
    }
    Folder& found = add_folder(&parent);
    found.path = joined(parent.path, spelling_in(parent, name));  // as the drive spells it, where it may tell
    found.exists = true;
    open_and_list(found);
    on_disk_.emplace(identity, &found);
    return found;
}

void ExistingTargets::require_writable(Folder& folder)
{
    // A missing folder is made in the nearest one above it that exists.
    Folder* at = &folder;
    while (!at->writable_checked) {
        at->writable_checked = true;
        if (!at->exists) {
            at = at->parent;
            continue;
        }
        // The effective user's rights, as the writes will have them; a read-only mount says
        // so even to root.
        const FileDescriptor fd = open_folder_below(base_fd_.get(), at->path, O_PATH);
        if (!fd || ::faccessat(fd.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
            throw FolderNotWritable(path_of(at->path), errno);
        return;
    }
}

std::string ExistingTargets::check_file(const std::string& relative_path, const Origin& from)
{
    current_ = &from;
    std::string planned;
    Folder& parent = folder(parent_of(relative_path), planned);
    const std::string name = last_component(relative_path);
    refuse_name(parent, name, "Cannot create file", relative_path);
    require_writable(parent);
    const std::string key = key_of(parent.rules, name);
    // A folder there now, or one the run makes for an earlier entry.
    if (const auto made = parent.folders.find(key); made != parent.folders.end()) {
        if (!made->second->exists)
            refuse_in_run("Cannot create file", relative_path, "the folder made", made->second->made_for);
        refuse_on_disk("Cannot create file", relative_path, "a folder of that name");
    }
    if (parent.exists && holds_folder(parent, name, key))
        refuse_on_disk("Cannot create file", relative_path, "a folder of that name");
    parent.files.try_emplace(key, from);
    const std::string& spelt = spelling_in(parent, name);
    return planned.empty() ? spelt : planned + '/' + spelt;
}

std::string ExistingTargets::check_folder(const std::string& relative_path, const Origin& from)
{
    current_ = &from;
    std::string planned;
    Folder& made = folder(relative_path, planned);
    require_writable(made);
    return planned;
}

}  // namespace zipmerge
