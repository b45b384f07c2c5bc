/*
 * Turns one entry's name and stated size into a space request.
 */
#include "install/engine/planned_write.h"

#include "install/engine/base/install_error.h"
#include "install/engine/entry_path.h"

namespace zipmerge {

void plan_file_entry(SpaceNeeded& needed, const ZipArchive& archive, std::uint64_t index)
{
    std::string path;
    try {
        path = resolve_entry_path(archive.entry_name(index));
    } catch (const InstallError&) {
        return;
    }
    const zip_stat_t stat = archive.entry_stat(index);
    // An empty path is the folder itself; without the valid bit, stat.size means nothing.
    if (!path.empty() && (stat.valid & ZIP_STAT_SIZE))
        needed.add_file(std::move(path), stat.size);
}

}  // namespace zipmerge
