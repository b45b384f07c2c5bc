/*
 * Records at construction what each selected archive is on the disk, then tests paths about to be
 * written against those records. Comparing names comes first and settles nearly everything without
 * touching the disk; device and inode numbers decide the rest.
 */
#include "install/engine/output/selected_archives.h"

#include "install/engine/base/folder_walk.h"
#include "install/engine/base/install_error.h"
#include "install/engine/base/relative_path.h"

#include <fcntl.h>

#include <system_error>

namespace zipmerge {
namespace {

// Inode numbers repeat between file systems, so the device must match as well.
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// The handle is opened from base_, already filled as the earlier member, because the parameter has
// been moved from by then.
SelectedArchives::SelectedArchives(std::filesystem::path base, const std::vector<std::string>& zip_names)
    : base_(std::move(base)), base_fd_(::open(base_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
    FolderNameRules rules;
    for (const std::string& name : zip_names) {
        Archive& archive = archives_.emplace_back();
        archive.name = name;
        archive.wide_key = widest_name_key(name);
        std::error_code error;
        // If "pack.zip" links to "/data/real.zip", file_name becomes "real.zip" and the folder
        // examined is /data. When resolving fails, the entry stays with its selected name, which
        // still guards that exact path.
        const std::filesystem::path file = std::filesystem::canonical(base_ / name, error);
        archive.file_name = error ? name : file.filename().string();
        archive.wide_file_key = widest_name_key(archive.file_name);
        if (error)
            continue;
        // Opened for reading where it may be: ext4 tells a case-folded folder only so.
        FileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // O_PATH needs no read permission on the folder, and both stat calls below work through
        // such a handle.
        if (!folder)
            folder = FileDescriptor(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        archive.found = folder && ::fstat(folder.get(), &archive.folder) == 0
                        && ::fstatat(folder.get(), archive.file_name.c_str(), &archive.file, 0) == 0;
        if (archive.found)
            archive.folder_rules = rules.of(folder.get());
    }
}

void SelectedArchives::refuse_landing_on_one(const std::string& relative_path) const
{
    const std::string name(name_of(relative_path));
    const std::string key = widest_name_key(name);
    for (const Archive& archive : archives_) {
        // Either name can lead to the archive: the selected one, or that of the file behind a
        // link.
        if (key != archive.wide_key && key != archive.wide_file_key)
            continue;
        bool lands = relative_path == archive.name;
        if (!lands && archive.found && base_fd_) {
            const FileDescriptor folder_fd = open_folder_below(base_fd_.get(), folder_of(relative_path), O_PATH);
            struct stat file;
            struct stat folder;
            const NameRules& rules = archive.folder_rules;
            // Links are followed in the first test, so a path leading to the archive's inode
            // counts. The second compares names within the archive's own folder: "PACK.ZIP" meets
            // "pack.zip" on exFAT but not where case matters. With an unknown file system, the
            // wide match above is enough to refuse.
            lands = folder_fd
                    && ((::fstatat(folder_fd.get(), name.c_str(), &file, 0) == 0 && same_file(file, archive.file))
                        || (::fstat(folder_fd.get(), &folder) == 0 && same_file(folder, archive.folder)
                            && (!rules.file_system_known || rules.key(name) == rules.key(archive.file_name))));
        }
        if (lands)
            throw InstallError({{"refused: it would replace the archive ", false},
                                {archive.name, true},
                                {", which this run installs", false}});
    }
}

}  // namespace zipmerge
