#pragma once

#include "install/engine/output/space_needed.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zipmerge {

// Two archives of a selection that write files at the same paths: the later one, installed
// after the other, leaves its content there.
struct ArchiveOverlap {
    std::size_t earlier = 0;  // the archives, by their place in the selection
    std::size_t later = 0;
    std::uint64_t files = 0;  // the paths both write a file at
    bool operator==(const ArchiveOverlap&) const = default;
};

// Each pair of archives of which the later one writes a file where the other wrote one
// before it, by the archives' planned writes (`plans`, by archive, in the order they are
// installed). A path three archives write counts once for each one that writes it again, in
// the pair with the one before it. In the order of the pairs' archives.
std::vector<ArchiveOverlap> overlapping_archives(std::span<const SpaceNeeded> plans);

}  // namespace zipmerge
