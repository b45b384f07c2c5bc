#pragma once

#include "install/engine/install_run.h"
#include "shared/run_snapshot.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class DesktopAttention;
class QProgressBar;
class QWidget;

// The window's side of an installation run, kept in one place as QProgressDialog keeps its
// own: the guard against a run inside a run, the pace at which the window answers, the run
// drawn on the status line, the bar and the task bar, and the window's close, which stops a
// run.
//
// The window answers at the screen's rate (at most once a frame, whatever the engine calls;
// a repaint costs far more than writing a small file): it shows the latest count or the
// entry in hand and processes the pending events, so it repaints and a close reaches the
// run. It also answers when an archive starts and at the first and the last count; those
// counts, and the count when the run fails, show exactly.
class WindowRun {
public:
    using ShowStatus = std::function<void(const QString& status)>;

    WindowRun(QWidget& window, ShowStatus show_status, QProgressBar& bar, DesktopAttention& attention);
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // One press's run, from the selection taken to the box gone. While it lasts, a second
    // press (which the window's answering lets in) finds the run under way and does nothing.
    class Press {
    public:
        explicit Press(WindowRun& run);
        ~Press();
        Press(const Press&) = delete;
        Press& operator=(const Press&) = delete;

        // False where another press's run was under way.
        bool began() const { return began_; }
        std::chrono::milliseconds time() const { return std::chrono::milliseconds(clock_.elapsed()); }

    private:
        WindowRun& run_;
        const bool began_;
        QElapsedTimer clock_;
    };

    // The user closed the window (or a termination signal closed it): a run stops at its next
    // piece, and nothing more is shown, whatever its outcome.
    bool window_closed() const { return window_closed_; }

    // Installs the archives (each `base_dir`/name) into `base_dir` with the window answering
    // throughout. True when the run completed and the window is still open; false when it
    // was stopped or closed. A failure propagates, the display brought up to the last file
    // written first unless the window was closed. The task bar's progress is cleared however
    // the run ends.
    bool install(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names);
    // How far the last run came, for what the window tells after a failure.
    const zipmerge::RunStanding& standing() const { return standing_; }

    // One frame at the screen's rate.
    static constexpr qint64 frame_ms = 16;
    // Inside an entry that takes longer than this, the status line names it and how much of
    // it is written, e.g. "Installing KR_Long.zip: video/intro.mkv, 1.2 of 4.0 GiB" (the units
    // the command and the messages use); the bar still counts files.
    static constexpr qint64 entry_shown_after_ms = 500;

private:
    void draw(const RunSnapshot& run, RunChange change);
    void show_archive(const RunSnapshot& run);
    void show_entry(const RunSnapshot& run);
    // The bar and the status line brought up to the last file written, unless an archive's
    // name shows and no file was written since.
    void show_last_count(const RunSnapshot& run);
    void show_share(const RunSnapshot& run);
    bool frame_passed() const { return since_answered_.hasExpired(frame_ms); }
    void answer();
    void clear_task_bar();

    QProgressBar& bar_;
    const ShowStatus show_status_;
    DesktopAttention& attention_;
    bool under_way_ = false;
    bool window_closed_ = false;

    // The run in hand.
    RunSnapshotFeed feed_;
    std::uint64_t shown_files_ = 0;  // the count the bar and the status line show
    QElapsedTimer entry_clock_;      // since the entry being written began
    QElapsedTimer since_answered_;   // since the window last processed its events
    int shown_percent_ = -1;         // on the task bar; -1 while it shows nothing
    zipmerge::RunStanding standing_;
};
