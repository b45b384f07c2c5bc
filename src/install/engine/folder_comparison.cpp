#include "install/engine/folder_comparison.h"

#include "install/engine/entry_content.h"
#include "install/engine/failure_context.h"
#include "install/engine/selection_walk.h"
#include "install/engine/base/file_descriptor.h"
#include "install/engine/base/folder_walk.h"
#include "install/engine/base/os_error.h"
#include "install/engine/base/piece_size.h"
#include "install/engine/output/path_keys.h"
#include "install/engine/output/selected_archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace zipmerge {
namespace {

// The entry a file's content comes from: the last of the selection that writes that path.
struct LastWriter {
    std::size_t archive_index = 0;
    std::uint64_t entry_index = 0;
    std::uint64_t size = 0;     // by the archive's directory
    std::string relative_path;  // as that entry spells it, where that isn't the path's key
};

// A path to compare, among those of its archive.
struct PlannedPath {
    std::uint64_t entry_index = 0;
    const std::string* relative_path = nullptr;
    bool folder = false;
    std::uint64_t size = 0;
};

// What the selection leaves in the folder, found by the counting pass's walk: each archive's
// paths in entry order, each path under the archive that writes it last. Paths are one where
// the drive certainly takes them for one (PathKeys: "Maps/a.txt" and "maps/A.txt" on exFAT).
// Spellings a drive may or may not take for one (letters beyond ASCII) stay apart: there the
// one written first compares different from the file the later one left, a false alarm but
// never a false all-clear.
struct PlannedSelection {
    std::unordered_map<std::string, LastWriter> files;   // by key
    std::unordered_map<std::string, std::string> folders;  // by key: the first spelling
    std::vector<std::vector<PlannedPath>> by_archive;
    std::vector<ArchiveCheck> checks;  // by archive, for opening each again
    std::uint64_t bytes = 0;           // of the files, by the directories
};

// The comparison's walk of the selection: each path under the archive that writes it last.
class PlanningWalk final : public SelectionVisitor {
public:
    PlanningWalk(const std::filesystem::path& base_dir, int base_fd, const std::vector<std::string>& zip_names,
                 PlannedSelection& selection)
        : keys_(base_fd), archives_(base_dir, zip_names), selection_(selection)
    {
    }

    void archive_opened(std::size_t, ZipArchive& archive, Checkpoint& checkpoint) override
    {
        selection_.checks.push_back(archive.check_entries(checkpoint));
    }

    void entry(std::size_t archive_index, ZipArchive&, std::uint64_t entry_index, EntryPlan& plan) override
    {
        if (!plan.folder)
            archives_.refuse_landing_on_one(plan.relative_path);  // as an install refuses it
        if (plan.relative_path.empty())
            return;  // a folder entry for the install folder itself
        std::string key = keys_.key(plan.relative_path);
        if (!plan.folder) {
            // Most drives tell every spelling apart: the key is the path, kept once.
            std::string spelt = key == plan.relative_path ? std::string() : std::move(plan.relative_path);
            selection_.files.insert_or_assign(std::move(key),
                                              LastWriter{archive_index, entry_index, plan.size, std::move(spelt)});
            return;
        }
        const auto [folder, first] = selection_.folders.try_emplace(std::move(key), std::move(plan.relative_path));
        if (first)
            selection_.by_archive[archive_index].push_back({entry_index, &folder->second, true});
    }

private:
    PathKeys keys_;
    const SelectedArchives archives_;
    PlannedSelection& selection_;
};

PlannedSelection plan_selection(const std::filesystem::path& base_dir, int base_fd,
                                const std::vector<std::string>& zip_names, Checkpoint& checkpoint)
{
    PlannedSelection selection;
    selection.by_archive.resize(zip_names.size());
    PlanningWalk walk(base_dir, base_fd, zip_names, selection);
    walk_selection(base_dir, zip_names, checkpoint, walk);
    for (const auto& [key, writer] : selection.files) {
        const std::string& path = writer.relative_path.empty() ? key : writer.relative_path;
        selection.by_archive[writer.archive_index].push_back({writer.entry_index, &path, false, writer.size});
        selection.bytes += writer.size;
    }
    for (std::vector<PlannedPath>& paths : selection.by_archive)
        std::ranges::sort(paths, {}, &PlannedPath::entry_index);
    return selection;
}

// fstatat of `relative_path` below the folder `base_fd`, however long the path.
int stat_below(int base_fd, const std::string& relative_path, struct stat& info, int flags)
{
    return at_path_below(base_fd, relative_path,
                         [&](int folder, const char* name) { return ::fstatat(folder, name, &info, flags); });
}

// A folder, or a link to one, as the installation makes its folders through the user's links.
ComparedPath look_at_folder(int base_fd, const std::string& relative_path)
{
    ComparedPath found{relative_path, true};
    struct stat info;
    if (stat_below(base_fd, relative_path, info, 0) == 0) {
        found.state = S_ISDIR(info.st_mode) ? FoundState::same : FoundState::not_a_folder;
    } else if (errno == ENOENT || errno == ENOTDIR) {
        // A link that leads nowhere stands there all the same.
        found.state = stat_below(base_fd, relative_path, info, AT_SYMLINK_NOFOLLOW) == 0 ? FoundState::not_a_folder
                                                                                         : FoundState::missing;
    } else {
        found.state = FoundState::unreadable;
        found.error = errno;
    }
    return found;
}

// The regular file of `size` bytes at `relative_path`, opened for reading its bytes; or, where
// the path tells without them, what is there instead. A link counts as no file: the
// installation puts its file in the link's place and never writes through it.
FileDescriptor open_same_sized(int base_fd, const std::string& relative_path, std::uint64_t size,
                               ComparedPath& found)
{
    const auto fail = [&](int error) {
        found.state = error == ENOENT || error == ENOTDIR ? FoundState::missing
                      : error == ELOOP                    ? FoundState::not_a_file
                                                          : FoundState::unreadable;
        if (found.state == FoundState::unreadable)
            found.error = error;
        return FileDescriptor();
    };
    // Whether what `info` describes may hold the content: a regular file of that size.
    const auto holds_no_content = [&](const struct stat& info) {
        if (!S_ISREG(info.st_mode))
            fail(ELOOP);
        else if (static_cast<std::uint64_t>(info.st_size) != size)
            found.state = FoundState::different;
        else
            return false;
        return true;
    };
    // Looked at before it is opened, so that no device or FIFO is ever opened.
    struct stat info;
    if (stat_below(base_fd, relative_path, info, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    if (holds_no_content(info))
        return {};
    FileDescriptor file(at_path_below(base_fd, relative_path, [](int folder, const char* name) {
        return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }));
    if (!file)
        return fail(errno);
    // What was opened may have been put there after the look.
    if (::fstat(file.get(), &info) != 0)
        return fail(errno);
    if (holds_no_content(info))
        return {};
    return file;
}

// Whether `file` holds `piece` at `offset`, read into `scratch`; false, with `error` set,
// where it can't be read.
bool holds_piece(int file, std::uint64_t offset, std::span<const unsigned char> piece,
                 std::span<unsigned char> scratch, int& error)
{
    for (std::size_t done = 0; done < piece.size();) {
        const ssize_t got =
            ::pread(file, scratch.data(), std::min(scratch.size(), piece.size() - done), static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            return false;  // unreadable, or shorter than it was
        if (std::memcmp(scratch.data(), piece.data() + done, static_cast<std::size_t>(got)) != 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Compares the open `file` with the content of entry `index`, decoded and checked whole
// (length and CRC-32) even after a difference, so that an archive damaged there fails as an
// installation would fail on it.
void compare_content(ZipArchive& archive, std::uint64_t index, int file, EntryContent& content,
                     std::span<unsigned char> scratch, Checkpoint& checkpoint,
                     const std::function<void(std::uint64_t compared)>& piece_compared, ComparedPath& found)
{
    content.open(archive, index, checkpoint);
    bool same = true;
    int error = 0;
    std::uint64_t offset = 0;
    for (std::span<const unsigned char> piece; !(piece = content.next()).empty();) {
        same = same && holds_piece(file, offset, piece, scratch, error);
        offset += piece.size();
        piece_compared(offset);
        checkpoint.answer_now();
    }
    // A file that grew while it was read holds more than the entry, however its start compares.
    struct stat info;
    if (same && (::fstat(file, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != offset))
        same = false;
    found.state = error != 0 ? FoundState::unreadable : same ? FoundState::same : FoundState::different;
    found.error = error;
}

}  // namespace

InstallEnd compare_folder(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                          const PathCompared& compared, const InstallObserver& observer)
{
    // Only read: a handle to reach the paths from, no lock and no temporary files.
    const FileDescriptor base_fd(::open(base_dir.c_str(), folder_handle_flags));
    if (!base_fd)
        throw_os_error("Cannot open folder", base_dir);
    Checkpoint checkpoint(observer.working, observer.stop_requested);
    try {
        const PlannedSelection selection = plan_selection(base_dir, base_fd.get(), zip_names, checkpoint);
        observer.counted(selection.files.size());
        ContentProgress progress{.run_total = selection.bytes};
        observer.content_written(progress);

        EntryContent content;
        const auto scratch = std::make_unique_for_overwrite<unsigned char[]>(largest_piece_size);
        std::uint64_t files_done = 0;
        for (std::size_t archive_index = 0; archive_index < zip_names.size(); ++archive_index) {
            const std::vector<PlannedPath>& paths = selection.by_archive[archive_index];
            if (paths.empty())
                continue;
            const std::string& zip_name = zip_names[archive_index];
            observer.archive_started(zip_name);
            std::optional<ZipArchive> archive;  // opened again only if a file there needs its content
            for (const PlannedPath& path : paths) {
                checkpoint.pass();
                if (path.folder) {
                    compared(look_at_folder(base_fd.get(), *path.relative_path));
                    continue;
                }
                ComparedPath found{*path.relative_path};
                const FileDescriptor file = open_same_sized(base_fd.get(), found.relative_path, path.size, found);
                if (file) {
                    if (!archive) {
                        archive.emplace(in_context(zip_name, {}, [&] {
                            ZipArchive opened(base_dir / zip_name, checkpoint);
                            const ArchiveCheck& earlier = selection.checks[archive_index];
                            if (opened.check_entries(checkpoint, &earlier).directory_read != earlier.directory_read)
                                throw InstallError("the archive changed while the folder was compared with it");
                            return opened;
                        }));
                    }
                    const auto piece_compared = [&](std::uint64_t done) {
                        observer.content_written({{}, done, path.size, progress.run_written + done, progress.run_total});
                    };
                    in_context(zip_name, archive->entry_name(path.entry_index), [&] {
                        compare_content(*archive, path.entry_index, file.get(), content,
                                        {scratch.get(), largest_piece_size}, checkpoint, piece_compared, found);
                    });
                }
                compared(found);
                progress.run_written += path.size;
                observer.content_written(progress);
                observer.file_written(++files_done);
            }
        }
        return InstallEnd::completed;
    } catch (const RunStopped&) {
        return InstallEnd::stopped;
    }
}

}  // namespace zipmerge
