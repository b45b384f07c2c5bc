#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>

class QProgressBar;

// Shows an installation run on the status line and the bar. A repaint costs far more than
// writing a small file, so counts are shown at the screen's rate; the first and the last
// count, and the count when an archive starts or the run fails, are always shown exactly.
class RunProgressDisplay {
public:
    using ShowStatus = std::function<void(const QString& status)>;

    RunProgressDisplay(ShowStatus show_status, QProgressBar& progress, std::uint64_t total_files);

    void archive_started(const QString& zip_name);
    void file_written(std::uint64_t current);
    // Brings the bar and the status line up to the last file written.
    void show_last_count();

private:
    void show_count(std::uint64_t current);

    const ShowStatus show_status_;
    QProgressBar& progress_;
    const std::uint64_t total_files_;
    std::uint64_t written_ = 0;
    std::uint64_t shown_ = 0;
    QElapsedTimer since_shown_;
};
