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
class ExtractingPass final : public SelectionVisitor {
public:
    ExtractingPass(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                   const CountedArchives& counted, std::vector<SpaceNeeded>& plans, const FreeSpaceQuery& free_space,
                   const InstallObserver& observer, timespec run_started)
        : base_dir_(base_dir), zip_names_(zip_names), checks_(counted.checks), plans_(plans),
          free_space_(free_space), observer_(observer), output_(base_dir, run_started),
          content_{.run_total = counted.total_bytes}
    {
    }

    bool stops_before_each_entry() const override { return true; }

    void archive_reached(std::size_t archive_index) override
    {
        standing_ = observer_.standing ? &observer_.standing->archives[archive_index] : nullptr;
        if (standing_)
            standing_->started = true;
        observer_.archive_started(zip_names_[archive_index]);
    }

    // The archive may have changed since it was counted: checked again unless libzip reads
    // the same directory, and its writes planned again, against the disk as it is now, with
    // those of the archives after it.
    void archive_opened(std::size_t archive_index, ZipArchive& archive, Checkpoint& checkpoint) override
    {
        changed_ = archive.check_entries(checkpoint, &checks_[archive_index]).directory_read
                   != checks_[archive_index].directory_read;
        if (!changed_)
            return;
        plans_[archive_index] = plan_again(archive);
        if (standing_)
            standing_->files = file_count(plans_[archive_index]);
    }

    // Nor may a changed archive's entries replace an archive of the selection.
    void before_entries(std::size_t archive_index) override
    {
        archives_now_.reset();
        if (!changed_)
            return;
        refuse_files_not_replaceable(base_dir_, std::span(plans_).subspan(archive_index, 1));
        check_free_space(base_dir_, std::span(plans_).subspan(archive_index), free_space_);
        archives_now_.emplace(base_dir_, zip_names_);
    }

    // Planned as the counting pass planned it; a refusal here means the archive changed.
    void entry(std::size_t, ZipArchive& archive, std::uint64_t entry_index, EntryPlan& plan) override
    {
        if (plan.folder) {
            output_.make_directories(plan.relative_path);
            return;
        }
        if (archives_now_)
            archives_now_->refuse_landing_on_one(plan.relative_path);
        const auto piece_written = [&](std::uint64_t written, std::uint64_t size) {
            observer_.content_written({plan.name, written, size, content_.run_written + written, content_.run_total});
        };
        const std::uint64_t size =
            extractor_.extract(archive, entry_index, output_.file(plan.relative_path), piece_written, *checkpoint_);
        content_.run_written += size;
        observer_.content_written({plan.name, size, size, content_.run_written, content_.run_total});
        if (standing_)
            ++standing_->written;
        observer_.file_placed(plan.relative_path);
        observer_.file_written(++current_);
    }

    void run(Checkpoint& checkpoint)
    {
        checkpoint_ = &checkpoint;
        walk_selection(base_dir_, zip_names_, checkpoint, *this);
    }

private:
    const std::filesystem::path& base_dir_;
    const std::vector<std::string>& zip_names_;
    const std::vector<ArchiveCheck>& checks_;
    std::vector<SpaceNeeded>& plans_;
    const FreeSpaceQuery& free_space_;
    const InstallObserver& observer_;
    OutputFolder output_;
    EntryExtractor extractor_;
    ContentProgress content_;
    std::uint64_t current_ = 0;  // files written, of the whole run
    Checkpoint* checkpoint_ = nullptr;

    // The archive in hand.
    ArchiveStanding* standing_ = nullptr;
    bool changed_ = false;
    std::optional<SelectedArchives> archives_now_;
};

// The counting pass: opens and checks every archive, writing nothing, plans every entry and
// refuses the selection at the first entry refused or that the disk can already tell will
// fail, counts the file entries and plans each archive's writes in `plans`.
class CountingPass final : public SelectionVisitor {
public:
    CountingPass(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                 std::vector<SpaceNeeded>& plans)
        : zip_names_(zip_names), plans_(plans), targets_(base_dir), archives_(base_dir, zip_names)
    {
        counted_.checks.reserve(zip_names.size());
    }

    void archive_opened(std::size_t, ZipArchive& archive, Checkpoint& checkpoint) override
    {
        counted_.checks.push_back(archive.check_entries(checkpoint));
        plans_.emplace_back();
    }

    void entry(std::size_t archive_index, ZipArchive&, std::uint64_t, EntryPlan& plan) override
    {
        const ExistingTargets::Origin origin{zip_names_[archive_index], plan.name};
        // Planned under the spelling the drive takes it for, so that entries it makes one
        // path are one path for the space check too.
        if (plan.folder) {
            plan.relative_path = targets_.check_folder(plan.relative_path, origin);
            plan.add_write_to(plans_.back());
            return;
        }
        archives_.refuse_landing_on_one(plan.relative_path);
        plan.relative_path = targets_.check_file(plan.relative_path, origin);
        plan.add_write_to(plans_.back());
        ++counted_.total_files;
        counted_.total_bytes += plan.size;
    }

    CountedArchives take_counted() { return std::move(counted_); }

private:
    const std::vector<std::string>& zip_names_;
    std::vector<SpaceNeeded>& plans_;
    ExistingTargets targets_;
    const SelectedArchives archives_;
    CountedArchives counted_;
};

CountedArchives count_and_check_archives(const std::filesystem::path& base_dir,
                                         const std::vector<std::string>& zip_names, Checkpoint& checkpoint,
                                         std::vector<SpaceNeeded>& plans)
{
    CountingPass pass(base_dir, zip_names, plans);
    walk_selection(base_dir, zip_names, checkpoint, pass);
    return pass.take_counted();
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
        ExtractingPass(base_dir, zip_names, selection.counted, selection.plans, free_space, observer, started)
            .run(checkpoint);
        return InstallEnd::completed;
    } catch (const RunStopped&) {
        return InstallEnd::stopped;
    }
}

std::optional<InstallForecast> forecast_install(const std::filesystem::path& base_dir,
                                                const std::vector<std::string>& zip_names,
                                                const InstallObserver& observer, const FreeSpaceQuery& free_space)
{
    // Asked, not held: a check must not turn away an installation started while it reads.
    FolderLock::refuse_if_held(base_dir);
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
