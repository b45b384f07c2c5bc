/*
 * Walks the archives in the given order and their entries by index, handing each to one visitor.
 * Checkpoint calls come before each archive is opened and before each entry, and their kind
 * depends on the visitor. in_context wraps the opening, counting, planning and visiting.
 */
#include "install/engine/selection_walk.h"

#include "install/engine/failure_context.h"

namespace zipmerge {

void walk_selection(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                    Checkpoint& checkpoint, SelectionVisitor& visitor)
{
    const bool stops_before_each_entry = visitor.stops_before_each_entry();
    for (std::size_t archive_index = 0; archive_index < zip_names.size(); ++archive_index) {
        const std::string& zip_name = zip_names[archive_index];
        visitor.archive_reached(archive_index);
        // A pass that writes lets the window answer as it reaches an archive (archive_reached).
        if (stops_before_each_entry)
            checkpoint.stop_if_asked();
        else
            checkpoint.answer_now();
        // The visitor's check runs inside the same context as the opening, so its failures carry
        // the archive's name too.
        ZipArchive archive = in_context(zip_name, {}, [&] {
            ZipArchive opened(base_dir / zip_name, checkpoint);
            visitor.archive_opened(archive_index, opened, checkpoint);
            return opened;
        });
        visitor.before_entries(archive_index);
        const std::uint64_t entries = in_context(zip_name, {}, [&] { return archive.entry_count(); });
        for (std::uint64_t index = 0; index < entries; ++index) {
            if (stops_before_each_entry)
                checkpoint.stop_if_asked();
            else
                checkpoint.pass();
            // The entry's name is known only once its plan exists, so planning itself runs with
            // the archive's name alone.
            EntryPlan plan = in_context(zip_name, {}, [&] { return plan_entry(archive, index); });
            in_context(zip_name, plan.name, [&] {
                plan.throw_if_refused();
                visitor.entry(archive_index, archive, index, plan);
            });
        }
    }
}

}  // namespace zipmerge
