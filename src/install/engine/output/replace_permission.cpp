/*
 * Stops at the first planned file write whose target the user may not replace, by throwing an
 * error that names the file and the reason. A folder's own metadata is read first and kept by path
 * for later writes. Only if that metadata leaves room for a refusal is the target itself examined.
 * Whatever can't be looked up passes here, and the write itself then meets the error.
 */
#include "install/engine/output/replace_permission.h"

#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/folder_walk.h"
#include "install/engine/base/install_error.h"
#include "install/engine/base/relative_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace zipmerge {
namespace {

// Used as a mask over what a file system can report, so either bit alone is enough to make its
// files worth a look.
constexpr std::uint64_t locked_attributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

// What a folder the writes land in allows for the files already in it.
struct FolderRules {
    bool exists = false;
    bool owners_only = false;          // sticky, not this user's, and the user isn't root
    bool append_only = false;          // nothing in it may be removed or replaced
    bool files_may_be_locked = false;  // its file system keeps immutable and append-only files
    // A missing folder holds nothing to replace. False here spares a statx for each file written
    // into the folder.
    bool any_file_look() const { return exists && (owners_only || append_only || files_may_be_locked); }
};

class ReplaceableFiles {
public:
    explicit ReplaceableFiles(const std::filesystem::path& folder)
        : folder_(folder), base_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), user_(::geteuid())
    {
    }

    void check(const std::string& relative_path)
    {
        if (!base_)
            return;  // the writes themselves will tell
        const FolderRules& rules = rules_of(folder_of(relative_path));
        if (!rules.any_file_look())
            return;
        struct statx file;
        // The last name isn't followed when it is a link, so the link's own owner and attributes
        // are judged, not those of the file it leads to.
        if (at_path_below(base_.get(), relative_path,
                          [&](int at, const char* name) {
                              return ::statx(at, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                                             STATX_TYPE | STATX_UID, &file);
                          })
            != 0)
            return;  // nothing there, or nothing that can be told now
        if (S_ISDIR(file.stx_mode))
            return;  // the folder check says what is wrong
        if (file.stx_attributes & STATX_ATTR_IMMUTABLE)
            refuse(relative_path, "it is immutable (chattr +i)");
        if (file.stx_attributes & STATX_ATTR_APPEND)
            refuse(relative_path, "it is append-only (chattr +a)");
        if (rules.append_only)
            refuse(relative_path, "its folder is append-only (chattr +a)");
        // With user 1000 and root's sticky /tmp, a file of user 1001 is refused here and one of
        // user 1000 passes.
        if (rules.owners_only && file.stx_uid != user_)
            refuse(relative_path,
                   "it belongs to another user, and its folder lets only a file's owner replace it (sticky bit)");
    }

private:
    const FolderRules& rules_of(std::string_view relative_folder)
    {
        // Writes to one folder often come in a row, and this comparison then spares building a
        // string and hashing it.
        if (last_ && last_->first == relative_folder)
            return last_->second;
        // A folder that can't be read is stored too, with exists false, so it isn't asked about
        // again.
        auto [known, first_time] = folders_.try_emplace(std::string(relative_folder));
        if (first_time)
            known->second = look_at(known->first);
        // The pointer stays good as the map grows, since unordered_map doesn't move its elements
        // when it rehashes.
        last_ = &*known;
        return known->second;
    }

    FolderRules look_at(const std::string& relative_folder) const
    {
        struct statx folder;
        // Links followed: the files are in the folder a link leads to.
        const int flags = relative_folder.empty() ? AT_EMPTY_PATH : 0;
        // The install folder has an empty path, for which AT_EMPTY_PATH makes statx describe the
        // handle itself.
        if (at_path_below(base_.get(), relative_folder,
                          [&](int at, const char* name) {
                              return ::statx(at, name, flags | AT_STATX_DONT_SYNC, STATX_MODE | STATX_UID, &folder);
                          })
                != 0
            || !S_ISDIR(folder.stx_mode))
            return {};
        FolderRules rules;
        rules.exists = true;
        // In a sticky folder the folder's owner and root may still replace anybody's file, so
        // neither is held to the owner rule.
        rules.owners_only = (folder.stx_mode & S_ISVTX) && user_ != 0 && folder.stx_uid != user_;
        rules.append_only = folder.stx_attributes & STATX_ATTR_APPEND;
        // stx_attributes_mask tells which attributes the file system supports, not which are set
        // on this folder.
        rules.files_may_be_locked = folder.stx_attributes_mask & locked_attributes;
        return rules;
    }

    [[noreturn]] void refuse(const std::string& relative_path, const std::string& why) const
    {
        throw InstallError({{"The file \"", false},
                            {(folder_ / relative_path).string(), true},
                            {"\" cannot be replaced: " + why, false}});
    }

    std::filesystem::path folder_;
    FileDescriptor base_;
    uid_t user_;
    std::unordered_map<std::string, FolderRules> folders_;
    const std::pair<const std::string, FolderRules>* last_ = nullptr;
};

}  // namespace

void refuse_files_not_replaceable(const std::filesystem::path& folder, std::span<const SpaceNeeded> plans)
{
    // One object serves all plans, so archives that write to the same folders share what was
    // learnt about them.
    ReplaceableFiles files(folder);
    for (const SpaceNeeded& plan : plans) {
        for (const SpaceNeeded::Write& write : plan.writes()) {
            if (!write.folder)
                files.check(write.relative_path);
        }
    }
}

}  // namespace zipmerge
