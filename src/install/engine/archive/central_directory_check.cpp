#include "install/engine/archive/central_directory_check.h"

#include "install/engine/archive/archive_file.h"
#include "install/engine/base/install_error.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zipmerge {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t directory_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t max_comment = 0xffff;
constexpr std::size_t directory_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::uint64_t max_directory_size = 1u << 30;
// Real archives have one end record, two with ZIP64; more readings than this are refused
// rather than each parsed.
constexpr std::size_t max_readings = 32;
constexpr std::uint16_t zip64_extra_id = 0x0001;
constexpr std::uint16_t unicode_path_extra_id = 0x7075;

[[noreturn]] void refuse_directory()
{
    throw InstallError("refused: its central directory is damaged or can be read in more than one way");
}

std::uint64_t little_endian(const unsigned char* bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// libzip's reading of one entry.
struct LibzipEntry {
    std::string_view name;  // raw bytes, as libzip hands them out
    std::uint64_t size;
    std::uint64_t compressed_size;
    std::uint32_t crc;
};

std::vector<LibzipEntry> libzip_entries(zip_t* archive)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<LibzipEntry> entries;
    entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
        if (!name || zip_stat_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &stat) != 0)
            refuse_directory();
        entries.push_back({name, stat.size, stat.comp_size, stat.crc});
    }
    return entries;
}

struct DirectoryPlace {
    std::uint64_t offset;
    std::uint64_t size;
    bool operator==(const DirectoryPlace&) const = default;
};

std::optional<std::vector<unsigned char>> read_bytes(const ArchiveFile& file, std::uint64_t offset, std::uint64_t length)
{
    if (offset > file.size() || length > file.size() - offset)
        return std::nullopt;
    std::vector<unsigned char> bytes(length);
    if (!file.read_at(offset, bytes.data(), bytes.size()))
        return std::nullopt;
    return bytes;
}

// The ZIP64 end record at `offset`, if there is one: where it puts the directory.
std::optional<DirectoryPlace> zip64_place(const ArchiveFile& file, std::uint64_t offset)
{
    const auto record = read_bytes(file, offset, zip64_end_size);
    if (!record || little_endian(record->data(), 4) != zip64_end_signature)
        return std::nullopt;
    return DirectoryPlace{little_endian(record->data() + 48, 8), little_endian(record->data() + 40, 8)};
}

// Every place the end records can put the central directory: each end record in the tail
// read as it stands, and, where a ZIP64 locator precedes it, through the ZIP64 end record
// the locator names and through one lying right before the locator.
std::vector<DirectoryPlace> directory_places(const ArchiveFile& file)
{
    std::vector<DirectoryPlace> places;
    const std::uint64_t tail_size = std::min<std::uint64_t>(file.size(), end_size + max_comment + zip64_locator_size);
    const auto tail = read_bytes(file, file.size() - tail_size, tail_size);
    if (!tail || tail_size < end_size)
        return places;
    auto add = [&](std::optional<DirectoryPlace> place) {
        if (place && std::find(places.begin(), places.end(), *place) == places.end())
            places.push_back(*place);
    };
    for (std::size_t at = 0; at + end_size <= tail_size; ++at) {
        const unsigned char* end = tail->data() + at;
        if (little_endian(end, 4) != end_signature)
            continue;
        add(DirectoryPlace{little_endian(end + 16, 4), little_endian(end + 12, 4)});
        const std::uint64_t end_offset = file.size() - tail_size + at;
        if (end_offset < zip64_locator_size)
            continue;
        const auto locator = read_bytes(file, end_offset - zip64_locator_size, zip64_locator_size);
        if (!locator || little_endian(locator->data(), 4) != zip64_locator_signature)
            continue;
        add(zip64_place(file, little_endian(locator->data() + 8, 8)));
        if (end_offset >= zip64_locator_size + zip64_end_size)
            add(zip64_place(file, end_offset - zip64_locator_size - zip64_end_size));
        if (places.size() > max_readings)
            refuse_directory();
    }
    return places;
}

// Takes the value from the ZIP64 extra field for each of the sizes and the offset that read
// 0xffffffff, as libzip does; false if the field is too short for them (libzip refuses that).
bool apply_zip64_extra(const unsigned char* extra, std::size_t extra_size, std::uint64_t& size,
                       std::uint64_t& compressed_size, std::uint64_t& offset)
{
    for (std::size_t at = 0; at + 4 <= extra_size;) {
        const std::size_t id = little_endian(extra + at, 2);
        const std::size_t length = little_endian(extra + at + 2, 2);
        if (at + 4 + length > extra_size)
            break;
        if (id == zip64_extra_id) {
            std::size_t field = at + 4;
            for (std::uint64_t* value : {&size, &compressed_size, &offset}) {
                if (*value != 0xffffffff)
                    continue;
                if (field + 8 > at + 4 + length)
                    return false;
                *value = little_endian(extra + field, 8);
                field += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    return true;  // without the field libzip keeps the values as they stand
}

// The name in an Info-ZIP Unicode Path extra field, which libzip uses in place of the
// stored name when the field's checksum matches.
std::optional<std::string_view> unicode_path(const unsigned char* extra, std::size_t extra_size)
{
    for (std::size_t at = 0; at + 4 <= extra_size;) {
        const std::size_t id = little_endian(extra + at, 2);
        const std::size_t length = little_endian(extra + at + 2, 2);
        if (at + 4 + length > extra_size)
            break;
        if (id == unicode_path_extra_id && length >= 5 && extra[at + 4] == 1)
            return std::string_view(reinterpret_cast<const char*>(extra + at + 9), length - 5);
        at += 4 + length;
    }
    return std::nullopt;
}

struct Directory {
    std::vector<std::uint64_t> offsets;  // of each entry's local header, by index
    std::unordered_set<std::uint64_t> names_with_nul;
};

// The directory at `place`, if it holds exactly libzip's entries.
std::optional<Directory> read_matching_directory(const ArchiveFile& file, DirectoryPlace place,
                                                 const std::vector<LibzipEntry>& expected)
{
    if (place.size > max_directory_size || place.size < expected.size() * directory_header_size)
        return std::nullopt;
    const auto bytes = read_bytes(file, place.offset, place.size);
    if (!bytes)
        return std::nullopt;

    Directory directory;
    directory.offsets.reserve(expected.size());
    std::string name_as_libzip_reads_it;
    std::size_t at = 0;
    for (std::uint64_t index = 0; index < expected.size(); ++index) {
        const unsigned char* header = bytes->data() + at;
        if (at + directory_header_size > bytes->size() || little_endian(header, 4) != directory_signature)
            return std::nullopt;
        const std::size_t name_size = little_endian(header + 28, 2);
        const std::size_t extra_size = little_endian(header + 30, 2);
        const std::size_t record_size = directory_header_size + name_size + extra_size + little_endian(header + 32, 2);
        if (at + record_size > bytes->size())
            return std::nullopt;
        const unsigned char* name = header + directory_header_size;
        const unsigned char* extra = name + name_size;

        std::uint64_t size = little_endian(header + 24, 4);
        std::uint64_t compressed_size = little_endian(header + 20, 4);
        std::uint64_t offset = little_endian(header + 42, 4);
        const LibzipEntry& entry = expected[index];
        if (!apply_zip64_extra(extra, extra_size, size, compressed_size, offset) || size != entry.size
            || compressed_size != entry.compressed_size || little_endian(header + 16, 4) != entry.crc)
            return std::nullopt;

        // libzip turns NUL bytes into spaces.
        name_as_libzip_reads_it.assign(reinterpret_cast<const char*>(name), name_size);
        std::replace(name_as_libzip_reads_it.begin(), name_as_libzip_reads_it.end(), '\0', ' ');
        if (name_as_libzip_reads_it == entry.name) {
            if (std::memchr(name, '\0', name_size))
                directory.names_with_nul.insert(index);
        } else if (unicode_path(extra, extra_size) != entry.name) {
            return std::nullopt;
        }
        directory.offsets.push_back(offset);
        at += record_size;
    }
    return directory;
}

// Local headers, read a block at a time in the order of their offsets.
class LocalHeaders {
public:
    explicit LocalHeaders(const ArchiveFile& file) : file_(file), block_(block_size) {}

    // Where the data of the entry whose local header is at `offset` starts, as libzip reads
    // it; none if there is no local header there (libzip then refuses the entry).
    std::optional<std::uint64_t> data_start(std::uint64_t offset)
    {
        if (offset < block_offset_ || offset + local_header_size > block_offset_ + block_length_) {
            if (offset > file_.size() || file_.size() - offset < local_header_size)
                return std::nullopt;
            block_offset_ = offset;
            block_length_ = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, file_.size() - offset));
            if (!file_.read_at(offset, block_.data(), block_length_)) {
                block_length_ = 0;
                return std::nullopt;
            }
        }
        const unsigned char* header = block_.data() + (offset - block_offset_);
        if (little_endian(header, 4) != local_signature)
            return std::nullopt;
        return offset + local_header_size + little_endian(header + 26, 2) + little_endian(header + 28, 2);
    }

private:
    static constexpr std::size_t block_size = 64 * 1024;
    const ArchiveFile& file_;
    std::vector<unsigned char> block_;
    std::uint64_t block_offset_ = 0;
    std::size_t block_length_ = 0;
};

bool entries_overlap(const ArchiveFile& file, const std::vector<std::uint64_t>& offsets,
                     const std::vector<LibzipEntry>& entries)
{
    std::vector<std::size_t> order(offsets.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    LocalHeaders headers(file);
    std::uint64_t reached = 0;  // the furthest end of the entries so far
    for (std::size_t position = 0; position < order.size(); ++position) {
        const std::size_t index = order[position];
        const std::uint64_t start = offsets[index];
        std::uint64_t end = start + local_header_size;
        if (const auto data = headers.data_start(start))
            end = entries[index].compressed_size > UINT64_MAX - *data ? UINT64_MAX : *data + entries[index].compressed_size;
        if (position > 0 && start < reached)
            return true;
        reached = std::max(reached, end);
    }
    return false;
}

}  // namespace

CentralDirectoryCheck check_central_directory(const ArchiveFile& file, zip_t* archive)
{
    const std::vector<LibzipEntry> entries = libzip_entries(archive);
    std::optional<Directory> agreed;
    for (const DirectoryPlace& place : directory_places(file)) {
        std::optional<Directory> directory = read_matching_directory(file, place, entries);
        if (!directory)
            continue;
        if (agreed && agreed->offsets != directory->offsets)
            refuse_directory();
        if (!agreed)
            agreed = std::move(directory);
    }
    if (!agreed)
        refuse_directory();
    if (entries_overlap(file, agreed->offsets, entries))
        throw InstallError("refused: its entries overlap, so it would unpack into far more data than it holds");
    return {std::move(agreed->names_with_nul)};
}

}  // namespace zipmerge
