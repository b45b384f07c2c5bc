#include "install/engine/entry_plan.h"

#include "install/engine/archive/zip_error_text.h"
#include "install/engine/base/relative_path.h"
#include "install/engine/decode/compression_methods.h"
#include "install/engine/entry_path.h"
#include "install/engine/output/staged_file.h"

namespace zipmerge {
namespace {

// Why a file entry's content can't be read, if it can't.
std::optional<InstallError> content_refusal(const EntryDescription& entry)
{
    if (entry.encrypted)
        return InstallError(password_protected_text);
    if (!entry.method || !entry.size)
        return InstallError(archive_fault_text(ArchiveFault::inconsistent));
    if (!is_supported_method(*entry.method))
        return InstallError(unsupported_method_text(*entry.method));
    return std::nullopt;
}

}  // namespace

bool is_folder_name(std::string_view name)
{
    return name.ends_with('/') || name.ends_with('\\');
}

EntryPlan plan_entry(const ZipArchive& archive, std::uint64_t index)
{
    EntryPlan plan;
    plan.name = archive.entry_name(index);
    plan.folder = is_folder_name(plan.name);
    // libzip hands out a name with NUL bytes turned into spaces; the entry is refused rather
    // than installed under that changed name.
    if (archive.name_holds_nul(index)) {
        plan.refusal = InstallError("refused: the entry's stored name holds a NUL byte, which no file name can");
        return plan;
    }
    try {
        plan.relative_path = resolve_entry_path(plan.name);
    } catch (const InstallError& unsafe) {
        plan.refusal = unsafe;
        return plan;
    }
    if (plan.folder)
        return plan;

    const std::string_view file_name = name_of(plan.relative_path);
    if (plan.relative_path.empty()) {
        plan.refusal = InstallError("the entry's name names no file");
    } else if (is_staged_temporary_name(file_name)) {
        // Stale temporaries of that name are removed, so no archive may install one.
        plan.refusal = InstallError({{"refused: the name \"", false},
                                     {std::string(file_name), true},
                                     {"\" is reserved for the installer's temporary files", false}});
    } else {
        const EntryDescription entry = archive.describe_entry(index);
        plan.refusal = content_refusal(entry);
        plan.size = entry.size.value_or(0);
    }
    return plan;
}

void EntryPlan::add_write_to(SpaceNeeded& needed) const
{
    if (refusal || relative_path.empty())
        return;
    if (folder)
        needed.add_folder(relative_path);
    else
        needed.add_file(relative_path, size);
}

}  // namespace zipmerge
