#include "install/engine/archive/directory_walk.h"

#include "install/engine/archive/refusals.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

namespace zipmerge {
namespace {

constexpr unsigned char record_signature[4] = {'P', 'K', 1, 2};
constexpr std::size_t record_size = 46;
constexpr std::uint16_t zip64_id = 0x0001;
constexpr std::uint16_t unicode_path_id = 0x7075;
constexpr std::uint16_t aes_id = 0x9901;
constexpr std::uint16_t aes_method = 99;
constexpr std::uint32_t in_zip64_field = 0xffffffff;

std::uint64_t little_endian(const unsigned char* bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

struct Record {
    std::size_t size;  // with its name, extra field and comment
    bool holds_nul;    // in the name libzip takes from it
};

// The first extra field of that id, as libzip finds it; none if the fields don't parse.
std::optional<std::span<const unsigned char>> extra_field(std::span<const unsigned char> extra, std::uint16_t id)
{
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::size_t length = little_endian(&extra[at + 2], 2);
        if (at + 4 + length > extra.size())
            return std::nullopt;
        if (little_endian(&extra[at], 2) == id)
            return extra.subspan(at + 4, length);
        at += 4 + length;
    }
    return std::nullopt;
}

// Reads the next 8 bytes of a ZIP64 field in place of a 32-bit value that says it lies there.
bool widen(std::uint64_t& value, std::span<const unsigned char>& zip64)
{
    if (value != in_zip64_field)
        return true;
    if (zip64.size() < 8)
        return false;
    value = little_endian(zip64.data(), 8);
    zip64 = zip64.subspan(8);
    return true;
}

// Whether libzip could have taken this name from a record whose stored name is `stored`:
// the stored name with each NUL read as a space, or the Unicode Path field's name where its
// checksum is that of the stored name as libzip read it (libzip hands names out as C
// strings, so up to a NUL). Sets `holds_nul` if the name it matched holds a NUL.
bool name_matches(std::string_view stored, std::optional<std::span<const unsigned char>> path,
                  std::string_view reported, bool& holds_nul)
{
    bool matches = stored.size() == reported.size();
    for (std::size_t i = 0; matches && i < stored.size(); ++i)
        matches = (stored[i] == '\0' ? ' ' : stored[i]) == reported[i];
    holds_nul = matches && stored.find('\0') != std::string_view::npos;
    if (!path || path->size() < 5 || (*path)[0] != 1)
        return matches;

    std::string as_read(stored);
    std::replace(as_read.begin(), as_read.end(), '\0', ' ');
    if (libdeflate_crc32(0, as_read.data(), as_read.size()) != little_endian(path->data() + 1, 4))
        return matches;
    const std::string_view field(reinterpret_cast<const char*>(path->data() + 5), path->size() - 5);
    const std::string_view up_to_nul = field.substr(0, field.find('\0'));
    if (up_to_nul != reported)
        return matches;
    holds_nul = holds_nul || up_to_nul.size() != field.size();
    return true;
}

// The record at the start of `bytes`, if it is whole and libzip could have read `entry`
// from it: the same name, CRC-32, sizes and method, and the same local header offset where
// libzip was seen reading the entry's local header.
std::optional<Record> matching_record(std::span<const unsigned char> bytes, const DirectoryEntry& entry)
{
    if (bytes.size() < record_size || std::memcmp(bytes.data(), record_signature, 4) != 0)
        return std::nullopt;
    const unsigned char* header = bytes.data();
    if (little_endian(header + 16, 4) != entry.crc)
        return std::nullopt;
    const std::size_t name_size = little_endian(header + 28, 2);
    const std::size_t extra_size = little_endian(header + 30, 2);
    const std::size_t size = record_size + name_size + extra_size + little_endian(header + 32, 2);
    if (size > bytes.size())
        return std::nullopt;
    const auto extra = bytes.subspan(record_size + name_size, extra_size);

    // libzip reads an AES-encrypted entry's method from its AES field.
    std::uint64_t method = little_endian(header + 10, 2);
    if (method == aes_method) {
        const auto aes = extra_field(extra, aes_id);
        if (!aes || aes->size() != 7)
            return std::nullopt;
        method = little_endian(aes->data() + 5, 2);
    }
    if (method != entry.method)
        return std::nullopt;

    std::uint64_t size_field = little_endian(header + 24, 4);
    std::uint64_t compressed_size = little_endian(header + 20, 4);
    std::uint64_t offset = little_endian(header + 42, 4);
    if (size_field == in_zip64_field || compressed_size == in_zip64_field || offset == in_zip64_field) {
        auto zip64 = extra_field(extra, zip64_id).value_or(std::span<const unsigned char>{});
        if (!widen(size_field, zip64) || !widen(compressed_size, zip64) || !widen(offset, zip64))
            return std::nullopt;
    }
    if (size_field != entry.size || compressed_size != entry.compressed_size)
        return std::nullopt;
    if (entry.local_offset != DirectoryEntry::no_offset && offset != entry.local_offset)
        return std::nullopt;

    const std::string_view name(reinterpret_cast<const char*>(header + record_size), name_size);
    bool holds_nul = false;
    if (!name_matches(name, extra_field(extra, unicode_path_id), entry.raw_name, holds_nul))
        return std::nullopt;
    return Record{size, holds_nul};
}

struct Place {
    std::uint64_t index;  // the entry it matched
    bool on_full_walk;    // a walk through it gives all the entries
};

}  // namespace

std::vector<bool> names_holding_nul(const ReadBytes& bytes, const std::vector<DirectoryEntry>& entries,
                                    Checkpoint& checkpoint)
{
    std::vector<bool> holds_nul(entries.size(), false);
    if (entries.empty())
        return holds_nul;

    std::unordered_map<std::uint64_t, Place> matched;  // places walked, by offset
    matched.reserve(entries.size());
    // For each entry: whether full walks found its name with a NUL, and without.
    std::vector<unsigned char> seen(entries.size(), 0);
    constexpr unsigned char seen_with = 1, seen_without = 2;
    bool any_full_walk = false;

    struct Step {
        std::uint64_t offset;
        Record record;
    };
    std::vector<Step> walk;
    auto walk_from = [&](std::uint64_t start) {
        walk.clear();
        std::uint64_t offset = start;
        std::uint64_t index = 0;
        bool full = false;
        for (;;) {
            checkpoint.pass();
            const std::optional<Record> record = matching_record(bytes.from(offset), entries[index]);
            if (const auto known = matched.find(offset); known != matched.end()) {
                // A place matching two entries would let the walks multiply; no real archive has one.
                if (known->second.index != index) {
                    if (record)
                        refuse_directory();
                    break;
                }
                full = known->second.on_full_walk;  // the rest of this walk was walked before
                break;
            }
            if (!record)
                break;
            walk.push_back({offset, *record});
            if (index + 1 == entries.size()) {
                full = true;
                break;
            }
            offset += record->size;
            ++index;
        }
        std::uint64_t step_index = 0;
        for (const Step& step : walk) {
            matched.emplace(step.offset, Place{step_index, full});
            if (full)
                seen[step_index] |= step.record.holds_nul ? seen_with : seen_without;
            ++step_index;
        }
        any_full_walk = any_full_walk || full;
    };

    bytes.for_each_run([&](std::uint64_t run_offset, std::span<const unsigned char> run) {
        const unsigned char* begin = run.data();
        const unsigned char* end = begin + run.size();
        for (const unsigned char* at = begin;
             (at = static_cast<const unsigned char*>(::memmem(at, static_cast<std::size_t>(end - at), record_signature, 4)));
             ++at)
            walk_from(run_offset + static_cast<std::uint64_t>(at - begin));
    });

    if (!any_full_walk)
        refuse_directory();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (seen[index] == (seen_with | seen_without))
            refuse_directory();
        holds_nul[index] = seen[index] == seen_with;
    }
    return holds_nul;
}

}  // namespace zipmerge
