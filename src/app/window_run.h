#pragma once

#include "install/engine/install_run.h"
#include "install/run_progress_display.h"

#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class DesktopAttention;
class QProgressBar;
class QWidget;

// The window's side of an installation run, kept in one place as QProgressDialog keeps its
// own: the progress display, the pace at which the window answers, the guard against a run
// inside a run, the task bar's progress, and the window's close, which stops a run.
//
// The window answers at the screen's rate (at most once a frame, whatever the engine calls):
// it shows the latest count or the entry in hand and processes the pending events, so it
// repaints and a close reaches the run. It also answers when an archive starts and at the
// first and the last count; those counts, and the count when the run fails, show exactly.
class WindowRun {
public:
    WindowRun(QWidget& window, RunProgressDisplay::ShowStatus show_status, QProgressBar& bar,
              DesktopAttention& attention);
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // One press's run, from the selection taken to the box gone. While it lasts, a second
    // press (which the window's answering lets in) finds the run under way.
    class Press {
    public:
        explicit Press(WindowRun& run);
        ~Press();
        Press(const Press&) = delete;
        Press& operator=(const Press&) = delete;

        std::chrono::milliseconds time() const { return std::chrono::milliseconds(clock_.elapsed()); }

    private:
        WindowRun& run_;
        QElapsedTimer clock_;
    };

    bool under_way() const { return under_way_; }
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

private:
    zipmerge::InstallObserver observer();
    bool frame_passed() const { return since_answered_.hasExpired(frame_ms); }
    void answer();
    void show_share(double share);
    void clear_task_bar();

    QProgressBar& bar_;
    const RunProgressDisplay::ShowStatus show_status_;
    DesktopAttention& attention_;
    bool under_way_ = false;
    bool window_closed_ = false;

    // The run in hand.
    std::optional<RunProgressDisplay> display_;
    QElapsedTimer since_answered_;  // since the window last processed its events
    int shown_percent_ = -1;        // on the task bar; -1 while it shows nothing
    zipmerge::RunStanding standing_;
};
