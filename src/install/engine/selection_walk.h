#pragma once

#include "install/engine/archive/zip_archive.h"
#include "install/engine/base/checkpoint.h"
#include "install/engine/entry_plan.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zipmerge {

// One pass over the selection: the counting pass, the extracting pass and the folder
// comparison each see the archives and their entries through walk_selection, so that what one
// refuses the others refuse alike. A visitor does what its pass does with each.
class SelectionVisitor {
public:
    virtual ~SelectionVisitor() = default;

    // Before the archive is opened.
    virtual void archive_reached(std::size_t /*archive_index*/) {}
    // The archive is open: the visitor checks it (ZipArchive::check_entries), afresh or
    // against an earlier check, and keeps what its pass needs.
    virtual void archive_opened(std::size_t archive_index, ZipArchive& archive, Checkpoint& checkpoint) = 0;
    // After that, before its first entry; what it throws is told as it is, without the archive.
    virtual void before_entries(std::size_t /*archive_index*/) {}
    // Each entry that isn't refused, in the archive's order; what it throws is told with the
    // archive and the entry.
    virtual void entry(std::size_t archive_index, ZipArchive& archive, std::uint64_t entry_index, EntryPlan& plan) = 0;
    // A pass that writes asks for a stop before each entry, so that a stop comes at the next
    // file; the others let the window answer and ask every so often (Checkpoint::pass).
    virtual bool stops_before_each_entry() const { return false; }
};

// Opens each archive (`base_dir`/name, in the order given) in turn, lets the visitor check
// it, plans each of its entries (plan_entry) and refuses the selection at the first entry
// refused, before the visitor sees it. Failures name the archive and, where known, the entry.
// RunStopped where `checkpoint` is asked to stop.
void walk_selection(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                    Checkpoint& checkpoint, SelectionVisitor& visitor);

}  // namespace zipmerge
