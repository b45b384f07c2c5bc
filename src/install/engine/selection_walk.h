#pragma once

#include "install/engine/archive/zip_archive.h"
#include "install/engine/base/checkpoint.h"
#include "install/engine/entry_plan.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zipmerge {

// Called once an archive is open and checked, before its entries.
using ArchiveChecked = std::function<void(std::size_t archive_index, const ArchiveCheck& check)>;
// Called for each entry that passed; what it throws is told with the archive and the entry.
using EntryPlanned = std::function<void(std::size_t archive_index, std::uint64_t entry_index, EntryPlan& plan)>;

// The selection's entries as a run's counting pass sees them, whatever it does with them: each
// archive (`base_dir`/name, in the order given) opened and checked (ZipArchive::check_entries),
// each of its entries planned (plan_entry), and the selection refused at the first archive that
// can't be read, the first entry refused, and the first file entry that would land on one of the
// selected archives (SelectedArchives). Failures name the archive and, where known, the entry.
// Writes nothing; RunStopped where `checkpoint` is asked to stop.
void walk_selection(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                    Checkpoint& checkpoint, const ArchiveChecked& archive_checked, const EntryPlanned& entry_planned);

}  // namespace zipmerge
