#include "install/engine/archive/directory_walk.h"

#include "install/engine/archive/refusals.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace zipmerge {
namespace {

constexpr unsigned char record_signature[4] = {'P', 'K', 1, 2};
constexpr std::size_t record_size = 46;
constexpr std::uint16_t unicode_path_id = 0x7075;
constexpr std::uint32_t offset_in_zip64_field = 0xffffffff;

std::uint32_t little_endian(const unsigned char* bytes, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

struct Record {
    std::size_t size;  // with its name, extra field and comment
    bool holds_nul;    // in its stored name or its Unicode Path field
};

// The Unicode Path field's name (after its version and checksum), if the record has one.
std::optional<std::string_view> unicode_path(std::span<const unsigned char> extra)
{
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::size_t id = little_endian(&extra[at], 2);
        const std::size_t length = little_endian(&extra[at + 2], 2);
        if (at + 4 + length > extra.size())
            break;
        if (id == unicode_path_id)
            return std::string_view(reinterpret_cast<const char*>(&extra[at + 4]), length).substr(std::min<std::size_t>(length, 5));
        at += 4 + length;
    }
    return std::nullopt;
}

// The record at the start of `bytes`, if it is whole and matches `entry`.
std::optional<Record> matching_record(std::span<const unsigned char> bytes, const DirectoryEntry& entry)
{
    if (bytes.size() < record_size || std::memcmp(bytes.data(), record_signature, 4) != 0)
        return std::nullopt;
    const unsigned char* header = bytes.data();
    const std::size_t name_size = little_endian(header + 28, 2);
    const std::size_t extra_size = little_endian(header + 30, 2);
    const std::size_t size = record_size + name_size + extra_size + little_endian(header + 32, 2);
    if (size > bytes.size())
        return std::nullopt;
    // libzip reads the method of an AES-encrypted entry from the AES field, where 99 stands.
    const std::uint16_t method = static_cast<std::uint16_t>(little_endian(header + 10, 2));
    if ((method != entry.method && method != 99) || little_endian(header + 16, 4) != entry.crc)
        return std::nullopt;
    const std::uint32_t offset = little_endian(header + 42, 4);
    if (offset != offset_in_zip64_field && entry.local_offset != DirectoryEntry::no_offset
        && offset != entry.local_offset)
        return std::nullopt;

    const std::string_view name(reinterpret_cast<const char*>(header + record_size), name_size);
    const auto path = unicode_path(bytes.subspan(record_size + name_size, extra_size));
    // libzip reads a NUL in a name as a space, and may take the name from the Unicode Path field.
    bool name_matches = !path && name.size() == entry.raw_name.size();
    for (std::size_t i = 0; name_matches && i < name.size(); ++i)
        name_matches = (name[i] == '\0' ? ' ' : name[i]) == entry.raw_name[i];
    if (!name_matches && !path)
        return std::nullopt;
    const bool holds_nul = name.find('\0') != std::string_view::npos
                        || (path && path->find('\0') != std::string_view::npos);
    return Record{size, holds_nul};
}

struct Place {
    std::uint64_t index;  // the entry it matched
    bool on_full_walk;    // a walk through it gives all the entries
};

}  // namespace

std::vector<bool> names_holding_nul(const ReadBytes& bytes, const std::vector<DirectoryEntry>& entries,
                                    const StopCheck& stop)
{
    std::vector<bool> holds_nul(entries.size(), false);
    if (entries.empty())
        return holds_nul;

    std::unordered_map<std::uint64_t, Place> matched;  // places walked, by offset
    matched.reserve(entries.size());
    std::uint64_t records_tried = 0;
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
            if (++records_tried % 1024 == 0 && stop && stop())
                throw RunStopped{};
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
