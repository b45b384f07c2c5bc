#include "install/engine/install_run.h"

#include "install/engine/entry_extractor.h"
#include "install/engine/failure_context.h"
#include "install/engine/entry_plan.h"
#include "install/engine/selection_walk.h"
#include "install/engine/base/checkpoint.h"
#include "install/engine/base/install_error.h"
#include "install/engine/output/existing_targets.h"
#include "install/engine/output/folder_lock.h"
#include "install/engine/output/output_folder.h"
#include "install/engine/output/replace_permission.h"
#include "install/engine/output/selected_archives.h"
#include "install/engine/archive/archive_file.h"
#include "install/engine/archive/zip_archive.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zipmerge {
namespace {

// What the counting pass found: the file entries of all the archives and the size of their
// content, and each archive's check, against which the extracting pass opens it again.
struct CountedArchives {
    std::uint64_t total_files = 0;
    std::uint64_t total_bytes = 0;     // their content, by the directories
    std::vector<ArchiveCheck> checks;  // by archive
};

std::uint64_t file_count(const SpaceNeeded& plan)
{
    return static_cast<std::uint64_t>(std::ranges::count_if(plan.writes(), [](const SpaceNeeded::Write& write) {
        return !write.folder;
    }));
}

// The standing of a run whose checks have passed, every archive with its files as planned.
void begin_writing(RunStanding* standing, const std::vector<std::string>& zip_names,
                   std::span<const SpaceNeeded> plans)
{
    if (!standing)
        return;
    standing->archives.clear();
    for (std::size_t index = 0; index < zip_names.size(); ++index)
        standing->archives.push_back({.zip_name = zip_names[index], .files = file_count(plans[index])});
    standing->writing_began = true;
}

// The writes of one archive, planned again where it changed since the counting pass.
SpaceNeeded plan_again(const ZipArchive& archive)
{
    SpaceNeeded plan;
    const std::uint64_t entries = archive.entry_count();
    for (std::uint64_t index = 0; index < entries; ++index)
        plan_entry(archive, index).add_write_to(plan);
    return plan;
}

// The extracting pass: unpacks the archives in order, each opened against its check by the
// counting pass. Links to folders made since `run_started` are not followed.
void extract_all(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                 const CountedArchives& counted, std::vector<SpaceNeeded>& plans, const FreeSpaceQuery& free_space,
                 const InstallObserver& observer, Checkpoint& checkpoint, timespec run_started)
{
    const std::vector<ArchiveCheck>& checks = counted.checks;
    OutputFolder output(base_dir, run_started);
    EntryExtractor extractor;
    std::uint64_t current = 0;
    ContentProgress content{.run_total = counted.total_bytes};

    for (std::size_t archive_index = 0; archive_index < zip_names.size(); ++archive_index) {
        const std::string& zip_name = zip_names[archive_index];
        ArchiveStanding* standing = observer.standing ? &observer.standing->archives[archive_index] : nullptr;
        if (standing)
            standing->started = true;
        observer.archive_started(zip_name);
        // The archive may have changed since it was counted: checked again unless libzip
        // reads the same directory, and its writes planned again, against the disk as it is
        // now, with those of the archives after it.
        bool changed = false;
        ZipArchive archive = in_context(zip_name, {}, [&] {
            ZipArchive opened(base_dir / zip_name, checkpoint);
            changed = opened.check_entries(checkpoint, &checks[archive_index]).directory_read
                      != checks[archive_index].directory_read;
            if (changed) {
                plans[archive_index] = plan_again(opened);
                if (standing)
                    standing->files = file_count(plans[archive_index]);
            }
            return opened;
        });
        // Nor may a changed archive's entries replace an archive of the selection.
        std::optional<SelectedArchives> archives_now;
        if (changed) {
            refuse_files_not_replaceable(base_dir, std::span(plans).subspan(archive_index, 1));
            check_free_space(base_dir, std::span(plans).subspan(archive_index), free_space);
            archives_now.emplace(base_dir, zip_names);
        }
        const std::uint64_t entries = in_context(zip_name, {}, [&] { return archive.entry_count(); });

        for (std::uint64_t index = 0; index < entries; ++index) {
            checkpoint.stop_if_asked();
            // Planned as the counting pass planned it; a refusal here means the archive changed.
            const EntryPlan plan = in_context(zip_name, {}, [&] { return plan_entry(archive, index); });
            in_context(zip_name, plan.name, [&] {
                plan.throw_if_refused();
                if (plan.folder) {
                    output.make_directories(plan.relative_path);
                    return;
                }
                if (archives_now)
                    archives_now->refuse_landing_on_one(plan.relative_path);
                const auto piece_written = [&](std::uint64_t written, std::uint64_t size) {
                    observer.content_written(
                        {plan.name, written, size, content.run_written + written, content.run_total});
                };
                const std::uint64_t size = extractor.extract(archive, index, output.file(plan.relative_path),
                                                             piece_written, checkpoint);
                content.run_written += size;
                observer.content_written({plan.name, size, size, content.run_written, content.run_total});
            });
            if (!plan.folder) {
                if (standing)
                    ++standing->written;
                observer.file_placed(plan.relative_path);
                observer.file_written(++current);
            }
        }
    }
}

// The counting pass: opens and checks every archive, writing nothing, plans every entry and
// refuses the selection at the first entry refused or that the disk can already tell will
// fail, counts the file entries and plans each archive's writes in `plans`.
CountedArchives count_and_check_archives(const std::filesystem::path& base_dir,
                                         const std::vector<std::string>& zip_names, Checkpoint& checkpoint,
                                         std::vector<SpaceNeeded>& plans)
{
    CountedArchives counted;
    counted.checks.reserve(zip_names.size());
    ExistingTargets targets(base_dir);
    const auto archive_checked = [&](std::size_t, const ArchiveCheck& check) {
        counted.checks.push_back(check);
        plans.emplace_back();
    };
    const auto entry_planned = [&](std::size_t archive_index, std::uint64_t, EntryPlan& plan) {
        const ExistingTargets::Origin origin{zip_names[archive_index], plan.name};
        // Planned under the spelling the drive takes it for, so that entries it makes
        // one path are one path for the space check too.
        if (plan.folder) {
            plan.relative_path = targets.check_folder(plan.relative_path, origin);
            plan.add_write_to(plans.back());
            return;
        }
        plan.relative_path = targets.check_file(plan.relative_path, origin);
        plan.add_write_to(plans.back());
        ++counted.total_files;
        counted.total_bytes += plan.size;
    };
    walk_selection(base_dir, zip_names, checkpoint, archive_checked, entry_planned);
    return counted;
}

// Everything decided before the first write: the counting pass, then the space its plans need.
struct CheckedSelection {
    CountedArchives counted;
    std::vector<SpaceNeeded> plans;  // by archive
};

CheckedSelection check_selection(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                                 Checkpoint& checkpoint, const FreeSpaceQuery& free_space)
{
    CheckedSelection selection;
    selection.counted = count_and_check_archives(base_dir, zip_names, checkpoint, selection.plans);
    refuse_files_not_replaceable(base_dir, selection.plans);
    check_free_space(base_dir, selection.plans, free_space);
    return selection;
}

}  // namespace

InstallEnd install_archives(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                            const InstallObserver& observer, const FreeSpaceQuery& free_space)
{
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    const FolderLock lock(base_dir);
    Checkpoint checkpoint(observer.working, observer.stop_requested);
    try {
        if (observer.standing)
            *observer.standing = RunStanding{};
        CheckedSelection selection = check_selection(base_dir, zip_names, checkpoint, free_space);
        begin_writing(observer.standing, zip_names, selection.plans);
        observer.counted(selection.counted.total_files);
        observer.content_written({.run_total = selection.counted.total_bytes});
        extract_all(base_dir, zip_names, selection.counted, selection.plans, free_space, observer, checkpoint,
                    started);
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
    Checkpoint checkpoint(observer.working, observer.stop_requested);
    try {
        const CheckedSelection selection = check_selection(base_dir, zip_names, checkpoint, free_space);
        return InstallForecast{selection.counted.total_files,
                               writes_by_file_system(base_dir, selection.plans, free_space),
                               overlapping_archives(selection.plans)};
    } catch (const RunStopped&) {
        return std::nullopt;
    }
}

}  // namespace zipmerge
