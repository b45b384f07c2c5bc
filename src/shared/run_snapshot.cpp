/*
 * Gathers an observer's separate reports into one snapshot. Each callback first updates the fields
 * it concerns and then calls draw_, so the front end sees the new state together with the kind of
 * change.
 */
#include "shared/run_snapshot.h"

void RunSnapshotFeed::feed(zipmerge::InstallObserver& observer)
{
    // A feed used for a second run must not show figures from the first.
    snapshot_ = RunSnapshot{};
    observer.counted = [this](std::uint64_t total_files) {
        snapshot_.counted = true;
        snapshot_.files_total = total_files;
        draw_(snapshot_, RunChange::counted);
    };
    observer.archive_started = [this](const std::string& zip_name) {
        snapshot_.zip_name = zip_name;
        // Without this the new archive's name would appear beside the previous archive's entry
        // until content is reported.
        snapshot_.entry_name.clear();
        snapshot_.entry_written = snapshot_.entry_size = 0;
        draw_(snapshot_, RunChange::archive_started);
    };
    observer.file_written = [this](std::uint64_t current) {
        snapshot_.files_done = current;
        draw_(snapshot_, RunChange::file_written);
    };
    observer.content_written = [this](const zipmerge::ContentProgress& content) {
        snapshot_.bytes_done = content.run_written;
        snapshot_.bytes_total = content.run_total;
        // Assigned in place: after every small file too, so it must cost no allocation.
        snapshot_.entry_name.assign(content.entry_name);
        snapshot_.entry_written = content.entry_written;
        snapshot_.entry_size = content.entry_size;
        draw_(snapshot_, RunChange::content_written);
    };
    // Changes no figure, but still gives the front end its turn during long work.
    observer.working = [this] { draw_(snapshot_, RunChange::working); };
}
