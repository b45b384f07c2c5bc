#include "install/engine/selection_walk.h"

#include "install/engine/failure_context.h"
#include "install/engine/output/selected_archives.h"

namespace zipmerge {

void walk_selection(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                    Checkpoint& checkpoint, const ArchiveChecked& archive_checked, const EntryPlanned& entry_planned)
{
    const SelectedArchives archives(base_dir, zip_names);
    for (std::size_t archive_index = 0; archive_index < zip_names.size(); ++archive_index) {
        const std::string& zip_name = zip_names[archive_index];
        checkpoint.answer_now();
        ZipArchive archive = in_context(zip_name, {}, [&] {
            ZipArchive opened(base_dir / zip_name, checkpoint);
            archive_checked(archive_index, opened.check_entries(checkpoint));
            return opened;
        });
        const std::uint64_t entries = in_context(zip_name, {}, [&] { return archive.entry_count(); });
        for (std::uint64_t index = 0; index < entries; ++index) {
            checkpoint.pass();
            EntryPlan plan = in_context(zip_name, {}, [&] { return plan_entry(archive, index); });
            in_context(zip_name, plan.name, [&] {
                plan.throw_if_refused();
                if (!plan.folder)
                    archives.refuse_landing_on_one(plan.relative_path);
                entry_planned(archive_index, index, plan);
            });
        }
    }
}

}  // namespace zipmerge
