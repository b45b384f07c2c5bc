#include "install/engine/install_run.h"

#include "install/engine/entry_extractor.h"
#include "install/engine/entry_path.h"
#include "install/engine/planned_write.h"
#include "install/engine/base/install_error.h"
#include "install/engine/base/run_stopped.h"
#include "install/engine/output/folder_lock.h"
#include "install/engine/output/output_folder.h"
#include "install/engine/archive/zip_reader.h"

#include <exception>
#include <string_view>
#include <vector>

namespace zipmerge {
namespace {

// Windows tools write '\\' as the separator, so a name ending in either is a folder.
bool is_directory_entry(std::string_view name)
{
    return name.ends_with('/') || name.ends_with('\\');
}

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

// libzip hands out a name with NUL bytes turned into spaces; the entry is refused rather
// than installed under that changed name.
void refuse_nul_in_name(const ZipArchive& archive, std::uint64_t index)
{
    if (archive.name_holds_nul(index))
        throw InstallError("refused: the entry's stored name holds a NUL byte, which no file name can");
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

void extract_all(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                 const Count& count, const InstallObserver& observer)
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
        // reads the same directory.
        ZipArchive archive = in_context(zip_name, nullptr, [&] {
            ZipArchive opened(base_dir / zip_name, stop);
            opened.check_entries(stop, &checks[archive_index]);
            return opened;
        });
        const std::uint64_t entries = in_context(zip_name, nullptr, [&] { return archive.entry_count(); });

        for (std::uint64_t index = 0; index < entries; ++index) {
            stop_if_requested(observer);
            entry_name.clear();
            in_context(zip_name, &entry_name, [&] {
                entry_name = archive.entry_name(index);
                refuse_nul_in_name(archive, index);
                const std::string relative_path = resolve_entry_path(entry_name);
                if (is_directory_entry(entry_name)) {
                    output.make_directories(relative_path);
                    return;
                }
                if (relative_path.empty())
                    throw InstallError("the entry's name names no file");
                const std::uint64_t size = extractor.extract(archive, index, output.file(relative_path), between_pieces);
                content.run_written += size;
                observer.content_written({entry_name, size, size, content.run_written, content.run_total});
            });
            if (!is_directory_entry(entry_name))
                observer.file_written(++current);
        }
    }
}

// Pass 1: opens and checks every archive, writing nothing, counts their file entries and
// plans each one's write in `space_needed`.
Count count_files(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                  const InstallObserver& observer, SpaceNeeded& space_needed)
{
    const StopCheck stop = stop_check(observer);
    Count count;
    count.checks.reserve(zip_names.size());
    for (const std::string& zip_name : zip_names) {
        if (stop())
            throw RunStopped{};
        count.total_files += in_context(zip_name, nullptr, [&] {
            ZipArchive archive(base_dir / zip_name, stop);
            count.checks.push_back(archive.check_entries(stop));
            std::uint64_t files = 0;
            const std::uint64_t entries = archive.entry_count();
            for (std::uint64_t index = 0; index < entries; ++index) {
                if (index % 1024 == 1023 && stop())
                    throw RunStopped{};
                if (is_directory_entry(archive.entry_name(index)))
                    continue;
                ++files;
                plan_file_entry(space_needed, archive, index);
                if (const zip_stat_t stat = archive.entry_stat(index); stat.valid & ZIP_STAT_SIZE)
                    count.total_bytes += stat.size;
            }
            return files;
        });
    }
    return count;
}

}  // namespace

InstallEnd install_archives(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names,
                            const InstallObserver& observer, const FreeSpaceQuery& free_space)
{
    const FolderLock lock(base_dir);
    try {
        SpaceNeeded space_needed;
        const Count count = count_files(base_dir, zip_names, observer, space_needed);
        check_free_space(base_dir, space_needed, free_space);
        observer.counted(count.total_files);
        observer.content_written({.run_total = count.total_bytes});
        extract_all(base_dir, zip_names, count, observer);
        return InstallEnd::completed;
    } catch (const RunStopped&) {
        return InstallEnd::stopped;
    }
}

}  // namespace zipmerge
