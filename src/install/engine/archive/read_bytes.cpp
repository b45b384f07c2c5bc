#include "install/engine/archive/read_bytes.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zipmerge {

void ReadBytes::add(std::uint64_t offset, const unsigned char* data, std::size_t length)
{
    if (length == 0)
        return;
    auto run = runs_.upper_bound(offset);
    if (run != runs_.begin() && std::prev(run)->first + std::prev(run)->second.size() >= offset) {
        // Overlaps or touches the run before: the usual case, libzip reading on in order.
        run = std::prev(run);
        std::vector<unsigned char>& bytes = run->second;
        const std::size_t at = static_cast<std::size_t>(offset - run->first);
        const std::size_t shared = std::min(length, bytes.size() - at);
        if (shared > 0 && std::memcmp(bytes.data() + at, data, shared) != 0)
            consistent_ = false;
        bytes.insert(bytes.end(), data + shared, data + length);
    } else {
        run = runs_.emplace_hint(run, offset, std::vector<unsigned char>(data, data + length));
    }
    join_following(run);
}

void ReadBytes::join_following(std::map<std::uint64_t, std::vector<unsigned char>>::iterator run)
{
    std::vector<unsigned char>& bytes = run->second;
    for (auto next = std::next(run); next != runs_.end() && next->first <= run->first + bytes.size();) {
        const std::size_t at = static_cast<std::size_t>(next->first - run->first);
        const std::size_t shared = std::min(next->second.size(), bytes.size() - at);
        if (std::memcmp(bytes.data() + at, next->second.data(), shared) != 0)
            consistent_ = false;
        bytes.insert(bytes.end(), next->second.begin() + static_cast<std::ptrdiff_t>(shared), next->second.end());
        next = runs_.erase(next);
    }
}

void ReadBytes::clear()
{
    runs_.clear();
    consistent_ = true;
}

std::span<const unsigned char> ReadBytes::from(std::uint64_t offset) const
{
    auto run = runs_.upper_bound(offset);
    if (run == runs_.begin())
        return {};
    run = std::prev(run);
    if (offset - run->first >= run->second.size())
        return {};
    return std::span<const unsigned char>(run->second).subspan(static_cast<std::size_t>(offset - run->first));
}

ReadDigest ReadBytes::digest(std::uint64_t file_size) const
{
    ReadDigest digest{file_size, 0, 0};
    for (const auto& [offset, bytes] : runs_) {
        const std::uint64_t place[2] = {offset, bytes.size()};
        digest.crc = libdeflate_crc32(digest.crc, place, sizeof(place));
        digest.crc = libdeflate_crc32(digest.crc, bytes.data(), bytes.size());
        digest.byte_count += bytes.size();
    }
    return digest;
}

}  // namespace zipmerge
