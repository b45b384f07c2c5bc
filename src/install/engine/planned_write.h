#pragma once

#include "install/engine/entry_plan.h"
#include "install/engine/output/space_needed.h"

namespace zipmerge {

// Adds what the extracting pass will write for an entry to `needed`: a file entry's content,
// its size by the archive's directory, or a folder entry's folder, at the path it lands on.
// A refused entry adds nothing: the run stops at it before writing.
void add_planned_write(SpaceNeeded& needed, const EntryPlan& plan);

}  // namespace zipmerge
