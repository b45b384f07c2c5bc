/*
 * Turns what a run reports into status line text and a bar position. file_written() only notes the
 * count in written_; archive_started() and show_last_count() bring the display up to it, and
 * shown_ holds the count last shown. archive_started() also restarts entry_clock_ and keeps the
 * name that entry_progress() puts before each entry.
 */
#include "install/run_progress_display.h"

#include "install/engine/output/size_text.h"

#include <QProgressBar>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

int to_bar_value(std::uint64_t count)
{
    // The bar takes an int, so a larger count stops at INT_MAX instead of turning negative.
    return static_cast<int>(std::min<std::uint64_t>(count, INT_MAX));
}

}  // namespace

RunProgressDisplay::RunProgressDisplay(ShowStatus show_status, QProgressBar& progress, std::uint64_t total_files)
    : show_status_(std::move(show_status)), progress_(progress), total_files_(total_files)
{
    // Qt draws a 0..0 range as a busy indicator; a run without files shows an empty bar.
    progress_.setRange(0, std::max(to_bar_value(total_files_), total_files_ == 0 ? 1 : 0));
    progress_.setValue(0);
}

void RunProgressDisplay::archive_started(const QString& zip_name)
{
    progress_.setValue(to_bar_value(written_));
    show_status_(QStringLiteral("Installing %1").arg(zip_name));
    // Counting these files as shown lets the archive's name stay until another file is written.
    shown_ = written_;
    zip_name_ = zip_name;
    entry_clock_.start();
}

bool RunProgressDisplay::entry_runs_long() const
{
    return entry_clock_.hasExpired(entry_shown_after_ms);
}

void RunProgressDisplay::entry_progress(const QString& entry_name, std::uint64_t written, std::uint64_t size)
{
    show_status_(QStringLiteral("Installing %1: %2, %3").arg(zip_name_, entry_name, QString::fromStdString(zipmerge::part_of_size(written, size))));
}

bool RunProgressDisplay::file_written(std::uint64_t current)
{
    entry_clock_.start();  // the next entry begins
    written_ = current;
    return current == 1 || current == total_files_;
}

void RunProgressDisplay::show_last_count()
{
    if (written_ != shown_)
        show_count(written_);
}

void RunProgressDisplay::show_count(std::uint64_t current)
{
    progress_.setValue(to_bar_value(current));
    show_status_(QStringLiteral("Installing files... %1/%2").arg(current).arg(total_files_));
    shown_ = current;
}
