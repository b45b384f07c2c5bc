#include "install/engine/archive/archive_bounds.h"

#include "install/engine/archive/archive_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zipmerge {
namespace {

constexpr unsigned char end_signature[4] = {'P', 'K', 5, 6};
constexpr unsigned char zip64_locator_signature[4] = {'P', 'K', 6, 7};
constexpr unsigned char zip64_end_signature[4] = {'P', 'K', 6, 6};
constexpr unsigned char directory_signature[4] = {'P', 'K', 1, 2};
constexpr std::uint64_t end_size = 22;
constexpr std::uint64_t locator_size = 20;
constexpr std::uint64_t zip64_end_size = 56;  // without extensible data, as every writer leaves it
constexpr std::uint64_t longest_comment = 0xffff;
constexpr std::uint64_t chunk_size = 1 << 20;  // read at a time looking before the tail
// End records tried in one search at most: each costs a few small reads, and a file made of
// nothing but their signature would otherwise keep a refusal reading for seconds.
constexpr unsigned most_tries = 1 << 16;

std::uint64_t little_endian(const unsigned char* bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

bool signature_at(const ArchiveFile& file, std::uint64_t offset, const unsigned char (&signature)[4])
{
    unsigned char bytes[4];
    return file.read_at(offset, bytes, sizeof bytes) && std::memcmp(bytes, signature, sizeof bytes) == 0;
}

// The archive the end record at `at` tells, `record` being its fixed part; none if its
// directory doesn't begin where the record says.
std::optional<ArchiveBounds> told_by(const ArchiveFile& file, std::uint64_t at, const unsigned char* record)
{
    std::uint64_t entries = little_endian(record + 10, 2);
    std::uint64_t directory_size = little_endian(record + 12, 4);
    std::uint64_t directory_offset = little_endian(record + 16, 4);
    std::uint64_t directory_end = at;
    std::optional<std::uint64_t> start;
    unsigned char locator[locator_size];
    if (at >= locator_size + zip64_end_size && file.read_at(at - locator_size, locator, sizeof locator)
        && std::memcmp(locator, zip64_locator_signature, 4) == 0) {
        // The locator states where the ZIP64 end record lies, counted from the archive's start.
        const std::uint64_t zip64_at = at - locator_size - zip64_end_size;
        unsigned char zip64[zip64_end_size];
        if (!file.read_at(zip64_at, zip64, sizeof zip64) || std::memcmp(zip64, zip64_end_signature, 4) != 0)
            return std::nullopt;
        const std::uint64_t stated_at = little_endian(locator + 8, 8);
        if (stated_at > zip64_at)
            return std::nullopt;
        start = zip64_at - stated_at;
        entries = little_endian(zip64 + 32, 8);
        directory_size = little_endian(zip64 + 40, 8);
        directory_offset = little_endian(zip64 + 48, 8);
        directory_end = zip64_at;
    }
    if (directory_size > directory_end || directory_offset > directory_end - directory_size)
        return std::nullopt;
    const std::uint64_t directory_start = directory_end - directory_size;
    if (start && *start + directory_offset != directory_start)
        return std::nullopt;
    // An empty archive has no directory to place it by (and nothing to install).
    if (entries == 0 || !signature_at(file, directory_start, directory_signature))
        return std::nullopt;
    return ArchiveBounds{directory_start - directory_offset, at + end_size + little_endian(record + 20, 2)};
}

// The archive told by the last end record beginning in [from, until) of the file; each
// record tried counts against `tries_left`.
std::optional<ArchiveBounds> last_archive_between(const ArchiveFile& file, std::uint64_t from, std::uint64_t until,
                                                  unsigned& tries_left)
{
    const std::uint64_t read_end = std::min(file.size(), until + end_size - 1);
    if (read_end < from + end_size)
        return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(read_end - from));
    if (!file.read_at(from, bytes.data(), bytes.size()))
        return std::nullopt;
    for (std::size_t at = std::min<std::uint64_t>(until - from, bytes.size() - end_size + 1); at-- > 0;)
        if (bytes[at] == 'P' && std::memcmp(&bytes[at], end_signature, sizeof end_signature) == 0) {
            if (tries_left == 0)
                return std::nullopt;
            --tries_left;
            if (auto bounds = told_by(file, from + at, &bytes[at]))
                return bounds;
        }
    return std::nullopt;
}

std::uint64_t tail_size(const ArchiveFile& file)
{
    return std::min(file.size(), end_size + longest_comment);
}

}  // namespace

std::optional<ArchiveBounds> archive_in_tail(const ArchiveFile& file)
{
    unsigned tries_left = most_tries;
    return last_archive_between(file, file.size() - tail_size(file), file.size(), tries_left);
}

std::optional<ArchiveBounds> archive_before_tail(const ArchiveFile& file, std::uint64_t reach)
{
    const std::uint64_t floor = file.size() - std::min(file.size(), reach);
    unsigned tries_left = most_tries;
    for (std::uint64_t until = file.size() - tail_size(file); until > floor && tries_left > 0;) {
        const std::uint64_t from = until - std::min(until - floor, chunk_size);
        if (auto bounds = last_archive_between(file, from, until, tries_left))
            return bounds;
        until = from;
    }
    return std::nullopt;
}

}  // namespace zipmerge
