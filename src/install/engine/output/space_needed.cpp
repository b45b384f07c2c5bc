#include "install/engine/output/space_needed.h"

#include "install/engine/base/relative_path.h"
#include "install/engine/output/folder_records.h"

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
    return folder_of(path);
}

// One file system the writes land on.
struct FileSystem {
    std::string first_folder;
    std::optional<FileSystemSpace> space;
    // Every file's whole blocks, every name as new, every new folder: nothing freed.
    std::uint64_t plain = 0;
    std::uint64_t plain_inodes = 0;
    bool tight = false;  // the plain sums don't fit: the writes are followed one by one
    // While following them: what they took so far beyond what it held before, and the most.
    // Signed: replacing big files with small ones can free more than the run adds.
    std::int64_t added = 0;
    std::int64_t most = 0;
    std::int64_t added_inodes = 0;
    std::int64_t most_inodes = 0;
    bool beyond_any_disk = false;

    std::uint64_t block_size() const { return space ? space->block_size : 1; }
    bool counts_names() const { return space && space->type; }
    std::uint64_t record_of(std::string_view name) const
    {
        return counts_names() ? name_record_bytes(*space->type, name) : 0;
    }
    std::uint64_t per_inode() const { return counts_names() ? inode_bytes(*space->type) : 0; }
    // What a folder takes for `records` bytes of new names in it; a new one at least a block.
    std::uint64_t folder_cost(std::uint64_t records, bool is_new) const
    {
        const std::uint64_t bytes = counts_names() ? folder_bytes(*space->type, records, block_size()) : 0;
        return is_new ? std::max(bytes, block_size()) : bytes;
    }
    void take(std::int64_t bytes)
    {
        added += bytes;
        most = std::max(most, added);
    }
};

struct Place {
    std::uint32_t file_system;
    bool exists;
};

// A folder that doesn't exist yet, made while the write `write_index` is done.
struct NewFolder {
    std::uint64_t write_index;
    std::uint32_t file_system;
    std::uint32_t folder;
    std::uint32_t parent;
    std::string_view name;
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
    std::size_t count() const { return places_.size(); }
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
        const auto folder = static_cast<std::uint32_t>(places_.size());
        if (!place.exists)
            new_folders_.push_back({write_index, place.file_system, folder, parent, name_of(path)});
        places_.push_back(place);
        return folder;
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

bool too_many_inodes(std::uint64_t need, const FileSystemSpace& space)
{
    return space.free_inodes && need > *space.free_inodes;
}

// Follows the writes in the order the extracting pass makes them, on the file systems where
// the plain sums don't fit. Every file's new content is written in full before an old file
// at its path goes: a new file simply adds its size, a replacement is staged and renamed over
// the old one, which frees its space only then (where it frees any). So the space in use
// peaks while some file is being written, at what the earlier writes added plus that file's
// whole size. A path written several times (by several archives) counts each time against
// what the previous write left there; what stays in the end is the last write. Summing the
// final sizes instead would miss both the staged copy and an earlier archive's larger version
// that stands until a later one replaces it. A file reached by a second path (through a
// folder link) is the same file: what it frees counts once. A new name adds to its folder's
// records, and a new folder its block, when they are made; inodes count alike, one for each
// staged copy and one freed with each file that was the only name of its inode.
void follow_writes(std::span<const SpaceNeeded> plans, Folders& folders, const InstallTreeQueries& queries)
{
    std::vector<FileSystem>& file_systems = folders.file_systems();
    const std::vector<NewFolder>& new_folders = folders.new_folders();
    std::vector<std::uint64_t> records(folders.count());  // by folder: its new names' records
    std::vector<std::uint64_t> charged(folders.count());  // by folder: what they take so far
    const auto add_name = [&](std::uint32_t folder, FileSystem& file_system, std::string_view name) {
        records[folder] += file_system.record_of(name);
        const std::uint64_t cost = file_system.folder_cost(records[folder], !folders.place(folder).exists);
        if (cost > charged[folder]) {
            file_system.take(static_cast<std::int64_t>(cost - charged[folder]));
            charged[folder] = cost;
        }
    };
    // What stands at each path, as the writes go; paths to one file share one.
    struct Standing {
        std::uint64_t bytes;
        bool holds_inode;
    };
    std::vector<Standing> standing;
    std::unordered_map<std::string_view, std::size_t> by_path;
    std::unordered_map<std::uint64_t, std::unordered_map<std::uint64_t, std::size_t>> by_file;  // device, inode
    std::size_t next_folder = 0;
    std::uint64_t write_index = 0;
    for (const SpaceNeeded& plan : plans) {
        for (const SpaceNeeded::Write& write : plan.writes()) {
            for (; next_folder < new_folders.size() && new_folders[next_folder].write_index == write_index;
                 ++next_folder) {
                const NewFolder& made = new_folders[next_folder];
                FileSystem& file_system = file_systems[made.file_system];
                if (!file_system.tight)
                    continue;
                add_name(made.parent, file_system, made.name);
                charged[made.folder] = file_system.folder_cost(0, true);
                file_system.take(static_cast<std::int64_t>(charged[made.folder] + file_system.per_inode()));
                file_system.most_inodes = std::max(file_system.most_inodes, ++file_system.added_inodes);
            }
            const std::uint64_t index = write_index++;
            if (write.folder)
                continue;
            const std::uint32_t folder = folders.find(landing_folder(write), index);
            const Place place = folders.place(folder);
            FileSystem& file_system = file_systems[place.file_system];
            if (!file_system.tight || file_system.beyond_any_disk)
                continue;
            const auto [at_path, first_time] = by_path.try_emplace(write.relative_path, standing.size());
            if (first_time) {
                const ExistingFile existing = place.exists ? queries.existing_file(write.relative_path) : ExistingFile{};
                bool known_file = false;
                if (existing.exists && (existing.device != 0 || existing.inode != 0)) {
                    const auto [file, first_path] = by_file[existing.device].try_emplace(existing.inode, standing.size());
                    known_file = !first_path;
                    at_path->second = file->second;
                }
                if (!known_file)
                    standing.push_back({existing.freed, existing.frees_inode});
                if (!existing.exists)
                    add_name(folder, file_system, name_of(write.relative_path));
            }
            Standing& was = standing[at_path->second];
            const std::uint64_t new_size = whole_blocks(write.size, file_system.block_size());
            // No file system has this much free: a directory stating such sizes can't fit, and
            // stopping here keeps the sums from overflowing.
            if (new_size > beyond_any_disk
                || file_system.added + static_cast<std::int64_t>(new_size) > static_cast<std::int64_t>(beyond_any_disk)) {
                file_system.beyond_any_disk = true;
                continue;
            }
            const auto new_blocks = static_cast<std::int64_t>(new_size + file_system.per_inode());
            file_system.most = std::max(file_system.most, file_system.added + new_blocks);
            file_system.added += new_blocks - static_cast<std::int64_t>(std::min(was.bytes, beyond_any_disk));
            was.bytes = new_size;
            file_system.most_inodes = std::max(file_system.most_inodes, file_system.added_inodes + 1);
            file_system.added_inodes += was.holds_inode ? 0 : 1;
            was.holds_inode = true;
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

    // The plain sums on each file system: where they fit, no file needs a look.
    std::vector<std::uint64_t> records;  // by folder: its new names' records, every name as new
    const auto add_record = [&](std::uint32_t folder, std::uint64_t bytes) {
        if (records.size() <= folder)
            records.resize(folder + 1);
        records[folder] = sum_of(records[folder], bytes);
    };
    std::uint64_t write_index = 0;
    for (const SpaceNeeded& plan : plans) {
        for (const SpaceNeeded::Write& write : plan.writes()) {
            const std::uint32_t folder = folders.find(landing_folder(write), write_index++);
            if (!write.folder) {
                FileSystem& file_system = file_systems[folders.place(folder).file_system];
                file_system.plain = sum_of(file_system.plain, whole_blocks(write.size, file_system.block_size()));
                file_system.plain = sum_of(file_system.plain, file_system.per_inode());
                ++file_system.plain_inodes;
                add_record(folder, file_system.record_of(name_of(write.relative_path)));
            }
        }
    }
    for (const NewFolder& folder : folders.new_folders()) {
        FileSystem& file_system = file_systems[folder.file_system];
        file_system.plain = sum_of(file_system.plain, file_system.per_inode());
        ++file_system.plain_inodes;
        add_record(folder.parent, file_system.record_of(folder.name));
    }
    records.resize(folders.count());
    for (std::uint32_t folder = 0; folder < folders.count(); ++folder) {
        const Place& place = folders.place(folder);
        FileSystem& file_system = file_systems[place.file_system];
        file_system.plain = sum_of(file_system.plain, file_system.folder_cost(records[folder], !place.exists));
    }
    bool any_tight = false;
    for (FileSystem& file_system : file_systems) {
        file_system.tight = file_system.space
                            && (leaves_too_little(file_system.plain, *file_system.space)
                                || too_many_inodes(file_system.plain_inodes, *file_system.space));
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
        const auto inodes = static_cast<std::uint64_t>(file_system.most_inodes);
        if (too_many_inodes(inodes, *file_system.space))
            return SpaceShortfall{file_system.first_folder, 0, 0, 0, true, inodes, *file_system.space->free_inodes};
    }
    return std::nullopt;
}

}  // namespace zipmerge
