/*
 * Reads an archive's central directory straight from the file and reports names that hold a NUL
 * byte and local records that overlap. check_central_directory() has find_directory() locate the
 * directory through the end record, reads it whole, then walks its headers, keeping such names by
 * entry index and an Extent for each record it can place. The extents are compared once the walk
 * is over, since the directory need not list records in file order. Failing to open, find or read
 * it returns an empty check.
 */
#include "install/central_directory_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace zipmerge {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t directory_signature = 0x02014b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t max_comment = 0xffff;
constexpr std::size_t directory_header_size = 46;
constexpr std::size_t local_header_size = 30;
// Bounds what read() allocates for the directory, whose size is the archive's own claim, to 1 GiB.
constexpr std::uint64_t max_directory_size = 1u << 30;

class File {
public:
    explicit File(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // None also where open() failed, so check_central_directory() returns before read() is given a
    // descriptor of -1.
    std::optional<std::uint64_t> size() const
    {
        struct stat info;
        if (fd_ < 0 || ::fstat(fd_, &info) != 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }

    // All `length` bytes or none: pread() may return fewer than asked, so the loop goes on from
    // there, and an end of file or an error before the last byte gives up.
    std::optional<std::vector<unsigned char>> read(std::uint64_t offset, std::uint64_t length) const
    {
        std::vector<unsigned char> bytes(length);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t count = ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
            if (count <= 0)
                return std::nullopt;
            done += static_cast<std::size_t>(count);
        }
        return bytes;
    }

private:
    int fd_;
};

std::uint64_t little_endian(const unsigned char* bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

struct DirectoryPlace {
    std::uint64_t offset;
    std::uint64_t size;
};

// Where the central directory is, as the end records say; ZIP64 where they point there.
std::optional<DirectoryPlace> find_directory(const File& file, std::uint64_t file_size)
{
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, end_size + max_comment);
    if (tail_size < end_size)
        return std::nullopt;
    const auto tail = file.read(file_size - tail_size, tail_size);
    if (!tail)
        return std::nullopt;
    // Backwards from the last place a whole record fits. Testing before the decrement lets the
    // unsigned index reach 0 and then stop: a file of 22 bytes gets one try, at 0.
    for (std::size_t at = tail_size - end_size + 1; at-- > 0;) {
        const unsigned char* end = tail->data() + at;
        if (little_endian(end, 4) != end_signature)
            continue;
        DirectoryPlace place{little_endian(end + 16, 4), little_endian(end + 12, 4)};
        const std::uint64_t end_offset = file_size - tail_size + at;
        // A field of all ones has its real value in the ZIP64 end record, whose offset is at byte
        // 8 of the 20-byte locator just before this record.
        if ((place.offset == 0xffffffff || place.size == 0xffffffff) && end_offset >= 20) {
            const auto locator = file.read(end_offset - 20, 20);
            if (!locator || little_endian(locator->data(), 4) != zip64_locator_signature)
                return std::nullopt;
            const auto end64 = file.read(little_endian(locator->data() + 8, 8), 56);
            if (!end64 || little_endian(end64->data(), 4) != zip64_end_signature)
                return std::nullopt;
            place = {little_endian(end64->data() + 48, 8), little_endian(end64->data() + 40, 8)};
        }
        if (place.size > max_directory_size || place.offset > file_size || place.size > file_size - place.offset)
            return std::nullopt;
        return place;
    }
    return std::nullopt;
}

// Where an entry's local record starts and the least it can span.
struct Extent {
    std::uint64_t start;
    std::uint64_t end;
};

// The 32-bit fields that read 0xffffffff are in the ZIP64 extra field, in this order.
std::optional<Extent> extent_of(const unsigned char* header, const unsigned char* extra, std::size_t extra_size)
{
    std::uint64_t size = little_endian(header + 24, 4);
    std::uint64_t stored_size = little_endian(header + 20, 4);
    std::uint64_t offset = little_endian(header + 42, 4);
    for (std::size_t at = 0; at + 4 <= extra_size;) {
        const std::size_t id = little_endian(extra + at, 2);
        const std::size_t length = little_endian(extra + at + 2, 2);
        if (at + 4 + length > extra_size)
            break;
        if (id == 0x0001) {
            std::size_t field = at + 4;
            // The extra field holds a value only for a field that reads 0xffffffff. Where only the
            // offset does, its value comes first; the uncompressed size isn't part of the extent
            // but must be stepped over where present.
            for (std::uint64_t* value : {&size, &stored_size, &offset}) {
                if (*value != 0xffffffff)
                    continue;
                if (field + 8 > at + 4 + length)
                    return std::nullopt;
                *value = little_endian(extra + field, 8);
                field += 8;
            }
        }
        at += 4 + length;
    }
    const std::uint64_t name_size = little_endian(header + 28, 2);
    if (stored_size > UINT64_MAX - offset - local_header_size - name_size)
        return std::nullopt;
    // With offset 100, a 5-byte name and 200 stored bytes the end is 335. The local header's own
    // extra field isn't counted, so the true end may lie further on.
    return Extent{offset, offset + local_header_size + name_size + stored_size};
}

}  // namespace

CentralDirectoryCheck check_central_directory(const std::filesystem::path& archive)
{
    CentralDirectoryCheck check;
    const File file(archive);
    const auto file_size = file.size();
    if (!file_size)
        return check;
    const auto place = find_directory(file, *file_size);
    if (!place)
        return check;
    const auto directory = file.read(place->offset, place->size);
    if (!directory)
        return check;

    std::vector<Extent> extents;
    std::size_t at = 0;
    // `index` counts every header passed, even one without an extent, so that it stays the entry's
    // index.
    for (std::uint64_t index = 0; at + directory_header_size <= directory->size(); ++index) {
        const unsigned char* header = directory->data() + at;
        if (little_endian(header, 4) != directory_signature)
            break;
        const std::size_t name_size = little_endian(header + 28, 2);
        const std::size_t extra_size = little_endian(header + 30, 2);
        const std::size_t record_size = directory_header_size + name_size + extra_size + little_endian(header + 32, 2);
        if (at + directory_header_size + name_size + extra_size > directory->size())
            break;
        const unsigned char* name = header + directory_header_size;
        if (std::memchr(name, '\0', name_size))
            check.names_with_nul.emplace(index, std::string(reinterpret_cast<const char*>(name), name_size));
        if (const auto extent = extent_of(header, name + name_size, extra_size))
            extents.push_back(*extent);
        at += record_size;
    }

    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.start < b.start; });
    // Sorted by start, neighbours are enough: a record reaching into a later one also reaches into
    // the next. Records that only touch, one ending at 335 and one starting there, don't overlap.
    for (std::size_t i = 1; i < extents.size(); ++i)
        if (extents[i].start < extents[i - 1].end)
            check.entries_overlap = true;
    return check;
}

}  // namespace zipmerge
