#pragma once

#include "install/engine/archive/zip_archive.h"
#include "install/engine/base/install_error.h"
#include "install/engine/output/space_needed.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zipmerge {

// What a run does with one entry, told from the archive's directory alone. Both passes plan
// each entry alike, so the counting pass refuses, before anything is written, every entry
// the extracting pass would refuse; only what depends on the data (its CRC-32, its length,
// the decoder) or on a disk that changes meanwhile is left to fail there.
struct EntryPlan {
    std::string name;           // decoded, as messages show it
    bool folder = false;        // a folder entry: its name ends in '/' or '\'
    std::string relative_path;  // where it lands (resolve_entry_path); "" is the install folder
    std::uint64_t size = 0;     // the content's size, as the directory states it
    std::optional<InstallError> refusal;  // why the entry can't be installed, if it can't

    void throw_if_refused() const
    {
        if (refusal)
            throw *refusal;
    }

    // Adds what the extracting pass will write for the entry to `needed`: a file entry's
    // content, its size by the archive's directory, or a folder entry's folder, at the path it
    // lands on. A refused entry adds nothing: the run stops at it before writing.
    void add_write_to(SpaceNeeded& needed) const;
};

// Windows tools write '\' as the separator, so a name ending in either is a folder.
bool is_folder_name(std::string_view name);

// The plan of entry `index`. A refused entry: a name holding a NUL, leading outside the
// install folder, naming no file, or whose file name is one reserved for the run's temporary
// files (is_staged_temporary_name); a file entry that is encrypted or compressed by a
// method without a decoder. Throws InstallError only where libzip can't state the entry.
EntryPlan plan_entry(const ZipArchive& archive, std::uint64_t index);

}  // namespace zipmerge
