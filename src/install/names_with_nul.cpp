/*
 * Scans a zip's central directory directly and collects the entries whose names contain a NUL.
 * names_with_nul opens the file, has find_directory locate the directory from the end records,
 * reads it into memory and steps through its records. A failed read or an implausible place comes
 * back as nullopt and ends in an empty map.
 */
#include "install/names_with_nul.h"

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
// Caps at 1 GiB what one directory can make read allocate.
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

    std::optional<std::uint64_t> size() const
    {
        struct stat info;
        if (fd_ < 0 || ::fstat(fd_, &info) != 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }

    // All or nothing: an error or the end of the file before `length` bytes gives nullopt. The
    // whole buffer is allocated first, so callers bound `length`.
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

// The last byte is the highest, so 50 4b 05 06 reads as 0x06054b50. `size` may be at most 8.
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
    // A comment of up to 65535 bytes may follow the 22-byte end record, so the last 65557 bytes
    // cover every place it can start.
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, end_size + max_comment);
    const auto tail = file.read(file_size - tail_size, tail_size);
    if (!tail || tail_size < end_size)
        return std::nullopt;
    // Backwards from the last place a whole record fits: a 100-byte tail starts at 78, where an
    // archive without a comment has its record.
    for (std::size_t at = tail_size - end_size + 1; at-- > 0;) {
        const unsigned char* end = tail->data() + at;
        if (little_endian(end, 4) != end_signature)
            continue;
        DirectoryPlace place{little_endian(end + 16, 4), little_endian(end + 12, 4)};
        const std::uint64_t end_offset = file_size - tail_size + at;
        // All ones in a 32-bit field means the real value is in the ZIP64 record, found through
        // the 20-byte locator just before this one.
        if ((place.offset == 0xffffffff || place.size == 0xffffffff) && end_offset >= 20) {
            const auto locator = file.read(end_offset - 20, 20);
            if (!locator || little_endian(locator->data(), 4) != zip64_locator_signature)
                return std::nullopt;
            const auto end64 = file.read(little_endian(locator->data() + 8, 8), 56);
            if (!end64 || little_endian(end64->data(), 4) != zip64_end_signature)
                return std::nullopt;
            place = {little_endian(end64->data() + 48, 8), little_endian(end64->data() + 40, 8)};
        }
        // The offset is tested before the subtraction, which would otherwise wrap; adding offset
        // and size could overflow instead.
        if (place.size > max_directory_size || place.offset > file_size || place.size > file_size - place.offset)
            return std::nullopt;
        return place;
    }
    return std::nullopt;
}

}  // namespace

std::unordered_map<std::uint64_t, std::string> names_with_nul(const std::filesystem::path& archive)
{
    std::unordered_map<std::uint64_t, std::string> found;
    const File file(archive);
    const auto file_size = file.size();
    if (!file_size)
        return found;
    const auto place = find_directory(file, *file_size);
    if (!place)
        return found;
    const auto directory = file.read(place->offset, place->size);
    if (!directory)
        return found;

    std::size_t at = 0;
    // The index counts records from 0, so it advances for names without a NUL as well.
    for (std::uint64_t index = 0; at + 46 <= directory->size(); ++index) {
        const unsigned char* header = directory->data() + at;
        if (little_endian(header, 4) != directory_signature)
            break;
        const std::size_t name_size = little_endian(header + 28, 2);
        const std::size_t record_size = 46 + name_size + little_endian(header + 30, 2) + little_endian(header + 32, 2);
        if (at + 46 + name_size > directory->size())
            break;
        const char* name = reinterpret_cast<const char*>(header + 46);
        // The length is passed on because a string built from the pointer alone would end at the
        // NUL.
        if (std::memchr(name, '\0', name_size))
            found.emplace(index, std::string(name, name_size));
        at += record_size;
    }
    return found;
}

}  // namespace zipmerge
