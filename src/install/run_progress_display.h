#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>

class QProgressBar;

// Shows an installation run on the status line and the bar. It shows what it is told when
// it is told: its caller paces it (a repaint costs far more than writing a small file, so
// counts are shown at the screen's rate), and lets the window repaint when a new count shows.
class RunProgressDisplay {
public:
    using ShowStatus = std::function<void(const QString& status)>;

    RunProgressDisplay(ShowStatus show_status, QProgressBar& progress, std::uint64_t total_files);

    void archive_started(const QString& zip_name);
    // Takes note of a file written, without showing it. True for the first and the last
    // count, which are always shown exactly, whatever the pace.
    [[nodiscard]] bool file_written(std::uint64_t current);
    // Inside an entry that takes longer than entry_shown_after_ms, the status line names it
    // and how much of it is written, e.g. "Installing KR_Long.zip: video/intro.mkv, 1.2 of
    // 4.0 GiB" (the units the command and the messages use); the bar still counts files. Asked first, so that the name is made only when it
    // shows (most files are done long before).
    [[nodiscard]] bool entry_runs_long() const;
    void entry_progress(const QString& entry_name, std::uint64_t written, std::uint64_t size);
    // Brings the bar and the status line up to the last file written, unless an archive's
    // name shows and no file was written since.
    void show_last_count();

    static constexpr qint64 entry_shown_after_ms = 500;

private:
    void show_count(std::uint64_t current);

    const ShowStatus show_status_;
    QProgressBar& progress_;
    const std::uint64_t total_files_;
    std::uint64_t written_ = 0;
    std::uint64_t shown_ = 0;
    QString zip_name_;
    QElapsedTimer entry_clock_;  // since the entry being written began
};
