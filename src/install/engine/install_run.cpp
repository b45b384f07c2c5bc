#include "install/engine/install_run.h"

#include "install/engine/entry_extractor.h"
#include "install/engine/entry_plan.h"
#include "install/engine/planned_write.h"
#include "install/engine/base/install_error.h"
#include "install/engine/base/run_stopped.h"
#include "install/engine/output/existing_targets.h"
#include "install/engine/output/folder_lock.h"
#include "install/engine/output/output_folder.h"
#include "install/engine/archive/zip_archive.h"

#include <exception>
#include <span>
#include <string_view>
#include <vector>

namespace zipmerge {
namespace {

void stop_if_requested(const InstallObserver& observer)
{
    if (observer.stop_requested())
        throw RunStopped{};
}

// Runs `step`, and gives a failure in it the archive and (if known) the entry it happened in.
template <typename Step>
auto in_context(const std::string& zip_name, const std::string* entry_name, Step step)
{
    try {
        return step();
    } catch (const FolderNotWritable&) {
        throw;  // the folder's fault, not the archive's or the entry's
    } catch (const std::exception& failure) {
        std::vector<InstallError::Part> parts{{zip_name, true}, {": ", false}};
        if (entry_name && !entry_name->empty()) {
            parts.push_back({*entry_name, true});
            parts.push_back({": ", false});
        }
        if (const auto* install_error = dynamic_cast<const InstallError*>(&failure))
            parts.insert(parts.end(), install_error->parts().begin(), install_error->parts().end());
        else
            parts.push_back({failure.what(), false});
        throw InstallError(std::move(parts));
    }
}

// Lets the window answer during long work, and tells whether to stop.
StopCheck stop_check(const InstallObserver& observer)
{
    return [&observer] {
        observer.working();
        return observer.stop_requested();
    };
}

// Pass 1: the number of file entries of all the archives, and each archive's check.
struct Count {
    std::uint64_t total_files = 0;
    std::uint64_t total_bytes = 0;     // their content, by the directories
    std::vector<ArchiveCheck> checks;  // by archive
};

// The writes of one archive, planned again where it changed since the counting pass.
SpaceNeeded plan_again(const ZipArchive& archive)
{
    SpaceNeeded plan;
    const std::uint64_t entries = archive.entry_count();
    for (std::uint64_t index = 0; index < entries; ++index)
        add_planned_write(plan, plan_entry(archive, index));
    return plan;
}

void extract_all(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                 const Count& count, std::vector<SpaceNeeded>& plans, const FreeSpaceQuery& free_space,
                 const InstallObserver& observer)
{
    const std::vector<ArchiveCheck>& checks = count.checks;
    OutputFolder output(base_dir);
    EntryExtractor extractor;
    std::uint64_t current = 0;
    std::string entry_name;
    ContentProgress content{.run_total = count.total_bytes};
    const EntryExtractor::BetweenPieces between_pieces = [&](std::uint64_t written, std::uint64_t size) {
        observer.content_written({entry_name, written, size, content.run_written + written, content.run_total});
        observer.working();
        stop_if_requested(observer);
    };

    const StopCheck stop = stop_check(observer);

    for (std::size_t archive_index = 0; archive_index < zip_names.size(); ++archive_index) {
        const std::string& zip_name = zip_names[archive_index];
        observer.archive_started(zip_name);
        // The archive may have changed since it was counted: checked again unless libzip
        // reads the same directory, and its writes planned again, against the disk as it is
        // now, with those of the archives after it.
        bool changed = false;
        ZipArchive archive = in_context(zip_name, nullptr, [&] {
            ZipArchive opened(base_dir / zip_name, stop);
            changed = opened.check_entries(stop, &checks[archive_index]).directory_read
                      != checks[archive_index].directory_read;
            if (changed)
                plans[archive_index] = plan_again(opened);
            return opened;
        });
        if (changed)
            check_free_space(base_dir, std::span(plans).subspan(archive_index), free_space);
        const std::uint64_t entries = in_context(zip_name, nullptr, [&] { return archive.entry_count(); });

        for (std::uint64_t index = 0; index < entries; ++index) {
            stop_if_requested(observer);
            entry_name.clear();
            bool folder = false;
            in_context(zip_name, &entry_name, [&] {
                // Planned as the counting pass planned it; a refusal here means the archive changed.
                const EntryPlan plan = plan_entry(archive, index);
                entry_name = plan.name;
                folder = plan.folder;
                plan.throw_if_refused();
                if (folder) {
                    output.make_directories(plan.relative_path);
                    return;
                }
                const std::uint64_t size =
                    extractor.extract(archive, index, output.file(plan.relative_path), between_pieces);
                content.run_written += size;
                observer.content_written({entry_name, size, size, content.run_written, content.run_total});
            });
            if (!folder)
                observer.file_written(++current);
        }
    }
}

// Pass 1: opens and checks every archive, writing nothing, plans every entry and refuses the
// selection at the first entry refused or that the disk can already tell will fail, counts
// the file entries and plans each archive's writes in `plans`.
Count count_files(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                  const InstallObserver& observer, std::vector<SpaceNeeded>& plans)
{
    const StopCheck stop = stop_check(observer);
    Count count;
    count.checks.reserve(zip_names.size());
    ExistingTargets targets(base_dir);
    std::string entry_name;
    for (const std::string& zip_name : zip_names) {
        if (stop())
            throw RunStopped{};
        ZipArchive archive = in_context(zip_name, nullptr, [&] {
            ZipArchive opened(base_dir / zip_name, stop);
            count.checks.push_back(opened.check_entries(stop));
            return opened;
        });
        SpaceNeeded& space_needed = plans.emplace_back();
        const std::uint64_t entries = in_context(zip_name, nullptr, [&] { return archive.entry_count(); });
        for (std::uint64_t index = 0; index < entries; ++index) {
            if (index % 1024 == 1023 && stop())
                throw RunStopped{};
            entry_name.clear();
            in_context(zip_name, &entry_name, [&] {
                const EntryPlan plan = plan_entry(archive, index);
                entry_name = plan.name;
                plan.throw_if_refused();
                add_planned_write(space_needed, plan);
                if (plan.folder) {
                    targets.check_folder(plan.relative_path);
                    return;
                }
                targets.check_file(plan.relative_path);
                ++count.total_files;
                count.total_bytes += plan.size;
            });
        }
    }
    return count;
}

// Everything decided before the first write: pass 1, then the space its plans need.
struct CheckedSelection {
    Count count;
    std::vector<SpaceNeeded> plans;  // by archive
};

CheckedSelection check_selection(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                                 const InstallObserver& observer, const FreeSpaceQuery& free_space)
{
    CheckedSelection selection;
    selection.count = count_files(base_dir, zip_names, observer, selection.plans);
    check_free_space(base_dir, selection.plans, free_space);
    return selection;
}

}  // namespace

InstallEnd install_archives(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                            const InstallObserver& observer, const FreeSpaceQuery& free_space)
{
    const FolderLock lock(base_dir);
    try {
        CheckedSelection selection = check_selection(base_dir, zip_names, observer, free_space);
        observer.counted(selection.count.total_files);
        observer.content_written({.run_total = selection.count.total_bytes});
        extract_all(base_dir, zip_names, selection.count, selection.plans, free_space, observer);
        return InstallEnd::completed;
    } catch (const RunStopped&) {
        return InstallEnd::stopped;
    }
}

std::optional<InstallForecast> forecast_install(const std::filesystem::path& base_dir,
                                                const std::vector<std::string>& zip_names,
                                                const InstallObserver& observer, const FreeSpaceQuery& free_space)
{
    const FolderLock lock(base_dir);
    try {
        const CheckedSelection selection = check_selection(base_dir, zip_names, observer, free_space);
        return InstallForecast{selection.count.total_files,
                               writes_by_file_system(base_dir, selection.plans, free_space)};
    } catch (const RunStopped&) {
        return std::nullopt;
    }
}

}  // namespace zipmerge
