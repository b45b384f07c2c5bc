#pragma once

#include "shared/run_snapshot.h"

#include <chrono>
#include <string>

// The line's text, at most `width` columns: files and bytes done of their totals, the rate
// and the time left once `elapsed` is long enough to tell, and the archive in hand last,
// printable, so that a narrow terminal cuts the archive's name rather than the figures.
std::string progress_text(const RunSnapshot& progress, std::chrono::steady_clock::duration elapsed,
                          std::size_t width);

// One line on a terminal, redrawn in place at most ten times a second and removed at the
// end, so that what stays on the screen is the result alone. Where the stream is no
// terminal (a pipe, a file, a log, or -1 for none) it draws nothing.
class ProgressLine {
public:
    explicit ProgressLine(int fd);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Draws `progress` unless a line was drawn less than a tenth of a second ago; `now`
    // draws it whatever the time (a new archive).
    void update(const RunSnapshot& progress, bool now = false);
    // Takes the line off the screen, before the result or a failure is printed.
    void clear();

private:
    std::size_t width() const;

    const int fd_;
    const bool on_terminal_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_at_{};
    bool shown_ = false;
};
