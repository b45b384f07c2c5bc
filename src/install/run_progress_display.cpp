#include "install/run_progress_display.h"

#include <QProgressBar>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace {

int to_bar_value(std::uint64_t count)
{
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
    show_status_(QStringLiteral("Installing %1: %2, %3").arg(zip_name_, entry_name, part_of_size_text(written, size)));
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

QString part_of_size_text(std::uint64_t part, std::uint64_t size)
{
    static constexpr std::array units{"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    std::size_t unit = 0;
    double scale = 1;
    while (unit + 1 < units.size() && static_cast<double>(size) >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : 1;
    return QStringLiteral("%1 of %2 %3")
        .arg(static_cast<double>(part) / scale, 0, 'f', decimals)
        .arg(static_cast<double>(size) / scale, 0, 'f', decimals)
        .arg(QLatin1String(units[unit]));
}
