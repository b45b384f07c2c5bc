#pragma once

#include "install/engine/archive/zip_reader.h"
#include "install/engine/output/space_needed.h"

#include <cstdint>

namespace zipmerge {

// Adds what the extracting pass will write for a file entry to `needed`: its content's
// size, by the archive's directory, at the path its name resolves to there. A name that pass
// refuses adds nothing; it refuses the entry, with its context, before writing it.
void plan_file_entry(SpaceNeeded& needed, const ZipArchive& archive, std::uint64_t index);

}  // namespace zipmerge
