#include "cli/observed_progress.h"

#include "shared/printable_text.h"

void ObservedProgress::observe(zipmerge::InstallObserver& observer)
{
    observer.counted = [this](std::uint64_t total_files) {
        progress_.files_total = total_files;
        totals_known_ = true;
    };
    observer.content_written = [this](const zipmerge::ContentProgress& content) {
        progress_.bytes_done = content.run_written;
        progress_.bytes_total = content.run_total;
    };
    observer.archive_started = [this](const std::string& zip_name) {
        progress_.zip_name = printable_utf8(zip_name);
        line_.update(progress_, true);
    };
    observer.file_written = [this](std::uint64_t current) {
        progress_.files_done = current;
        line_.update(progress_);
    };
    observer.working = [this] {
        if (totals_known_)
            line_.update(progress_);
    };
}
