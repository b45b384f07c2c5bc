#include "install/engine/output/space_needed.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace zipmerge {
namespace {

constexpr std::uint64_t most_bytes = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t beyond_any_disk = std::uint64_t{1} << 61;  // 2 EiB
constexpr std::uint64_t one_gib = std::uint64_t{1} << 30;

std::uint64_t sum_of(std::uint64_t a, std::uint64_t b)
{
    return b > most_bytes - a ? most_bytes : a + b;
}

std::uint64_t whole_blocks(std::uint64_t size, std::uint64_t block_size)
{
    if (block_size <= 1 || size % block_size == 0)
        return size;
    // A stated size within a block of 2^64 can't fit anywhere; it must not wrap to 0.
    return sum_of(size - size % block_size, block_size);
}

// The folder a write lands in: a file's parent, or the folder itself.
std::string_view landing_folder(const SpaceNeeded::Write& write)
{
    const std::string_view path = write.relative_path;
    if (write.folder)
        return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// One file system the writes land on.
struct FileSystem {
    std::string first_folder;
    std::optional<FileSystemSpace> space;
    std::uint64_t plain = 0;  // every file's whole blocks and every new folder's block, nothing freed
    bool tight = false;       // the plain sum doesn't fit: the writes are followed one by one
    // While following them: what they took so far beyond what it held before, and the most.
    // Signed: replacing big files with small ones can free more than the run adds.
    std::int64_t added = 0;
    std::int64_t most = 0;
    bool beyond_any_disk = false;

    std::uint64_t block_size() const { return space ? space->block_size : 1; }
};

struct Place {
    std::uint32_t file_system;
    bool exists;
};

// A folder that doesn't exist yet, made while the write `write_index` is done.
struct NewFolder {
    std::uint64_t write_index;
    std::uint32_t file_system;
};

// The folders the writes land in, each asked about once. They are kept as a tree by name, so
// finding a folder costs its path's length however deep it lies, and by whole path, so the
// many files of one folder cost one lookup each. The names are views into the writes.
class Folders {
public:
    explicit Folders(const InstallTreeQueries& queries) : queries_(queries)
    {
        if (const auto device = queries_.folder_device({}))
            places_.push_back({file_system_of(*device, {}), true});
    }

    bool root_known() const { return !places_.empty(); }
    const Place& place(std::uint32_t folder) const { return places_[folder]; }
    std::vector<FileSystem>& file_systems() { return file_systems_; }
    const std::vector<NewFolder>& new_folders() const { return new_folders_; }

    // The folder at `path`, asking about each folder on the way met for the first time;
    // a folder found missing counts as made by write `write_index`.
    std::uint32_t find(std::string_view path, std::uint64_t write_index)
    {
        if (const auto known = by_path_.find(path); known != by_path_.end())
            return known->second;
        std::uint32_t folder = 0;
        for (std::size_t start = 0; start < path.size();) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            const auto [child, first_time] = children_.try_emplace({folder, path.substr(start, slash - start)}, 0);
            if (first_time)
                child->second = add_child(folder, path.substr(0, slash), write_index);
            folder = child->second;
            start = slash + 1;
        }
        by_path_.emplace(path, folder);
        return folder;
    }

private:
    struct ChildName {
        std::uint32_t parent;
        std::string_view name;
        bool operator==(const ChildName&) const = default;
    };
    struct ChildNameHash {
        std::size_t operator()(const ChildName& child) const
        {
            return std::hash<std::string_view>{}(child.name) * 31 + child.parent;
        }
    };

    std::uint32_t add_child(std::uint32_t parent, std::string_view path, std::uint64_t write_index)
    {
        Place place{places_[parent].file_system, false};
        if (places_[parent].exists) {
            if (const auto device = queries_.folder_device(std::string(path)))
                place = {file_system_of(*device, path), true};
        }
        if (!place.exists)
            new_folders_.push_back({write_index, place.file_system});
        places_.push_back(place);
        return static_cast<std::uint32_t>(places_.size() - 1);
    }

    std::uint32_t file_system_of(std::uint64_t device, std::string_view folder)
    {
        const auto [known, first_time] = by_device_.try_emplace(device, static_cast<std::uint32_t>(file_systems_.size()));
        if (first_time)
            file_systems_.push_back({std::string(folder), queries_.space(std::string(folder))});
        return known->second;
    }

    const InstallTreeQueries& queries_;
    std::vector<Place> places_;  // by folder; 0 is the install folder
    std::unordered_map<ChildName, std::uint32_t, ChildNameHash> children_;
    std::unordered_map<std::string_view, std::uint32_t> by_path_;
    std::unordered_map<std::uint64_t, std::uint32_t> by_device_;
    std::vector<FileSystem> file_systems_;
    std::vector<NewFolder> new_folders_;
};

bool leaves_too_little(std::uint64_t need, const FileSystemSpace& space)
{
    return need > 0 && sum_of(need, reserve_of(space)) > space.free_bytes;
}

// Follows the writes in the order the extracting pass makes them, on the file systems where
// the plain sum doesn't fit. Every file's new content is written in full before an old file
// at its path goes: a new file simply adds its size, a replacement is staged and renamed over
// the old one, which frees its space only then (where it frees any). So the space in use
// peaks while some file is being written, at what the earlier writes added plus that file's
// whole size. A path written several times (by several archives) counts each time against
// what the previous write left there; what stays in the end is the last write. Summing the
// final sizes instead would miss both the staged copy and an earlier archive's larger version
// that stands until a later one replaces it. A new folder adds its block when it is made.
void follow_writes(std::span<const SpaceNeeded> plans, Folders& folders, const InstallTreeQueries& queries)
{
    std::vector<FileSystem>& file_systems = folders.file_systems();
    const std::vector<NewFolder>& new_folders = folders.new_folders();
    std::unordered_map<std::string_view, std::uint64_t> taken;  // by each path, as the writes go
    std::size_t next_folder = 0;
    std::uint64_t write_index = 0;
    for (const SpaceNeeded& plan : plans) {
        for (const SpaceNeeded::Write& write : plan.writes()) {
            for (; next_folder < new_folders.size() && new_folders[next_folder].write_index == write_index;
                 ++next_folder) {
                FileSystem& file_system = file_systems[new_folders[next_folder].file_system];
                if (file_system.tight) {
                    file_system.added += static_cast<std::int64_t>(file_system.block_size());
                    file_system.most = std::max(file_system.most, file_system.added);
                }
            }
            const std::uint64_t index = write_index++;
            if (write.folder)
                continue;
            const Place place = folders.place(folders.find(landing_folder(write), index));
            FileSystem& file_system = file_systems[place.file_system];
            if (!file_system.tight || file_system.beyond_any_disk)
                continue;
            const auto [was, first_time] = taken.try_emplace(write.relative_path, 0);
            if (first_time && place.exists)
                was->second = queries.freed_by_replacing(write.relative_path);
            const std::uint64_t new_size = whole_blocks(write.size, file_system.block_size());
            // No file system has this much free: a directory stating such sizes can't fit, and
            // stopping here keeps the sums from overflowing.
            if (new_size > beyond_any_disk
                || file_system.added + static_cast<std::int64_t>(new_size) > static_cast<std::int64_t>(beyond_any_disk)) {
                file_system.beyond_any_disk = true;
                continue;
            }
            const auto new_blocks = static_cast<std::int64_t>(new_size);
            file_system.most = std::max(file_system.most, file_system.added + new_blocks);
            file_system.added += new_blocks - static_cast<std::int64_t>(std::min(was->second, beyond_any_disk));
            was->second = new_size;
        }
    }
}

}  // namespace

std::uint64_t reserve_of(const FileSystemSpace& space)
{
    return std::min(space.total_bytes / 100, one_gib);
}

void SpaceNeeded::add_file(std::string relative_path, std::uint64_t size)
{
    writes_.push_back({std::move(relative_path), size, false});
}

void SpaceNeeded::add_folder(std::string relative_path)
{
    writes_.push_back({std::move(relative_path), 0, true});
}

std::vector<FileSystemWrites> writes_by_file_system(std::span<const SpaceNeeded> plans,
                                                    const InstallTreeQueries& queries)
{
    Folders folders(queries);
    if (!folders.root_known())
        return {};
    std::vector<FileSystemWrites> writes;
    const auto on = [&](std::uint32_t file_system) -> FileSystemWrites& {
        const std::vector<FileSystem>& file_systems = folders.file_systems();
        for (std::size_t known = writes.size(); known < file_systems.size(); ++known)
            writes.push_back({file_systems[known].first_folder, 0, 0, 0, file_systems[known].space});
        return writes[file_system];
    };
    std::uint64_t write_index = 0;
    for (const SpaceNeeded& plan : plans) {
        for (const SpaceNeeded::Write& write : plan.writes()) {
            const Place place = folders.place(folders.find(landing_folder(write), write_index++));
            FileSystemWrites& file_system = on(place.file_system);
            if (!write.folder) {
                ++file_system.files;
                file_system.bytes = sum_of(file_system.bytes, write.size);
            }
        }
    }
    for (const NewFolder& folder : folders.new_folders())
        ++on(folder.file_system).new_folders;
    return writes;
}

std::optional<SpaceShortfall> space_shortfall(std::span<const SpaceNeeded> plans, const InstallTreeQueries& queries)
{
    Folders folders(queries);
    if (!folders.root_known())
        return std::nullopt;  // the writes themselves will say if the space runs out
    std::vector<FileSystem>& file_systems = folders.file_systems();

    // The plain sum on each file system: where it fits, no file needs a look.
    std::uint64_t write_index = 0;
    for (const SpaceNeeded& plan : plans) {
        for (const SpaceNeeded::Write& write : plan.writes()) {
            const Place place = folders.place(folders.find(landing_folder(write), write_index++));
            if (!write.folder) {
                FileSystem& file_system = file_systems[place.file_system];
                file_system.plain = sum_of(file_system.plain, whole_blocks(write.size, file_system.block_size()));
            }
        }
    }
    for (const NewFolder& folder : folders.new_folders()) {
        FileSystem& file_system = file_systems[folder.file_system];
        file_system.plain = sum_of(file_system.plain, file_system.block_size());
    }
    bool any_tight = false;
    for (FileSystem& file_system : file_systems) {
        file_system.tight = file_system.space && leaves_too_little(file_system.plain, *file_system.space);
        any_tight = any_tight || file_system.tight;
    }
    if (!any_tight)
        return std::nullopt;

    follow_writes(plans, folders, queries);
    for (const FileSystem& file_system : file_systems) {
        if (!file_system.tight)
            continue;
        const std::uint64_t need =
            file_system.beyond_any_disk ? most_bytes : static_cast<std::uint64_t>(file_system.most);
        if (leaves_too_little(need, *file_system.space))
            return SpaceShortfall{file_system.first_folder, need, reserve_of(*file_system.space),
                                  file_system.space->free_bytes};
    }
    return std::nullopt;
}

}  // namespace zipmerge
