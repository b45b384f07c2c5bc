#include "install/engine/output/archive_overlaps.h"

#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zipmerge {

std::vector<ArchiveOverlap> overlapping_archives(std::span<const SpaceNeeded> plans)
{
    // The paths are those the writes resolved to, spelt as the drive takes them, so two
    // spellings of one file on a case-insensitive drive are one path here.
    std::unordered_map<std::string_view, std::size_t> last_writer;
    std::map<std::pair<std::size_t, std::size_t>, std::uint64_t> shared;
    for (std::size_t archive = 0; archive < plans.size(); ++archive)
        for (const SpaceNeeded::Write& write : plans[archive].writes()) {
            if (write.folder)
                continue;
            const auto [found, first_time] = last_writer.try_emplace(write.relative_path, archive);
            if (first_time || found->second == archive)
                continue;
            ++shared[{found->second, archive}];
            found->second = archive;
        }
    std::vector<ArchiveOverlap> overlaps;
    for (const auto& [pair, files] : shared)
        overlaps.push_back({pair.first, pair.second, files});
    return overlaps;
}

}  // namespace zipmerge
