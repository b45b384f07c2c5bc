/*
 * Draws an installation run in the window and keeps the window responsive while the run holds the
 * thread. The engine's observer feeds snapshots to draw(), which updates the bar, the status line
 * and the task bar and lets Qt process events through answer(). Those events can set
 * window_closed_, which the engine reads through stop_requested, and so a close made during a run
 * ends it.
 */
#include "app/window_run.h"

#include "app/desktop_attention.h"
#include "install/box_text.h"
#include "install/engine/output/size_text.h"

#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Tells when a window receives its close event.
class CloseWatcher final : public QObject {
public:
    CloseWatcher(QWidget& window, std::function<void()> on_close)
        : QObject(&window), on_close_(std::move(on_close))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Close)
            on_close_();
        return false;
    }

private:
    std::function<void()> on_close_;
};

int to_bar_value(std::uint64_t count)
{
    // Capped before the cast, as the bar counts in int: 3,000,000,000 files show as 2,147,483,647.
    return static_cast<int>(std::min<std::uint64_t>(count, INT_MAX));
}

}  // namespace

WindowRun::WindowRun(QWidget& window, ShowStatus show_status, QProgressBar& bar, DesktopAttention& attention)
    : bar_(bar), show_status_(std::move(show_status)), attention_(attention),
      feed_([this](const RunSnapshot& run, RunChange change) { draw(run, change); })
{
    // The window owns the watcher, but the callback writes to this object, so no close event may
    // reach the window after this object is gone.
    new CloseWatcher(window, [this] { window_closed_ = true; });
}

// began_ reads the flag before the body sets it. A press nested in another finds it set, gets
// false, and its destructor leaves the flag to the outer press.
WindowRun::Press::Press(WindowRun& run) : run_(run), began_(!run.under_way_)
{
    run_.under_way_ = true;
    clock_.start();
}

WindowRun::Press::~Press()
{
    if (began_)
        run_.under_way_ = false;
}

bool WindowRun::install(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names)
{
    zipmerge::InstallObserver observer;
    feed_.feed(observer);
    observer.stop_requested = [this] { return window_closed_; };
    observer.standing = &standing_;
    since_answered_.start();
    zipmerge::InstallEnd end;
    try {
        end = zipmerge::install_archives(base_dir, zip_names, observer);
    } catch (...) {
        clear_task_bar();
        if (feed_.snapshot().counted && !window_closed_)
            show_last_count(feed_.snapshot());
        throw;
    }
    clear_task_bar();
    // A close during the last piece counts as stopped even if the engine completed.
    return end == zipmerge::InstallEnd::completed && !window_closed_;
}

void WindowRun::draw(const RunSnapshot& run, RunChange change)
{
    switch (change) {
    case RunChange::counted:
        // Qt draws a 0..0 range as a busy indicator; a run without files shows an empty bar.
        bar_.setRange(0, std::max(to_bar_value(run.files_total), run.files_total == 0 ? 1 : 0));
        bar_.setValue(0);
        shown_files_ = 0;
        break;
    case RunChange::archive_started:
        show_archive(run);
        answer();
        break;
    case RunChange::file_written:
        entry_clock_.start();  // the next entry begins
        // The first and last counts skip the frame limit, so a run of 3 quick files shows at least
        // 1/3 and 3/3.
        if (run.files_done == 1 || run.files_done == run.files_total || frame_passed()) {
            show_last_count(run);
            answer();
        }
        break;
    case RunChange::content_written:
        // Only inside a long entry: most files are done long before, so their names are
        // never made.
        if (run.counted && !run.entry_name.empty() && entry_clock_.hasExpired(entry_shown_after_ms) && frame_passed())
            show_entry(run);
        show_share(run);
        break;
    case RunChange::working:
        // Inside an entry and in the counting pass: the window answers once a frame, showing
        // the latest count, since the next file need not show it again.
        if (!frame_passed())
            return;
        if (run.counted)
            show_last_count(run);
        answer();
        break;
    }
}

void WindowRun::show_archive(const RunSnapshot& run)
{
    bar_.setValue(to_bar_value(run.files_done));
    show_status_(QStringLiteral("Installing %1").arg(printable_name(run.zip_name)));
    // Counts as shown though the line now names the archive: at 12 files the name stays, and a
    // later count replaces it.
    shown_files_ = run.files_done;
    entry_clock_.start();
}

void WindowRun::show_entry(const RunSnapshot& run)
{
    // One arg() call for all three, as a %2 inside an archive's name would be replaced by a later
    // call.
    show_status_(QStringLiteral("Installing %1: %2, %3")
                     .arg(printable_name(run.zip_name), printable_name(run.entry_name),
                          QString::fromStdString(zipmerge::part_of_size(run.entry_written, run.entry_size))));
}

void WindowRun::show_last_count(const RunSnapshot& run)
{
    if (run.files_done == shown_files_)
        return;
    bar_.setValue(to_bar_value(run.files_done));
    show_status_(QStringLiteral("Installing files... %1/%2").arg(run.files_done).arg(run.files_total));
    shown_files_ = run.files_done;
}

void WindowRun::answer()
{
    QApplication::processEvents();
    // Restarted after the events, so the time they took doesn't use up the next frame.
    since_answered_.start();
}

// The task bar entry shows the run's share by bytes, sent when its whole percent changes.
void WindowRun::show_share(const RunSnapshot& run)
{
    const double share = run.bytes_total == 0 ? 0.0
                                              : std::min(1.0, static_cast<double>(run.bytes_done)
                                                                  / static_cast<double>(run.bytes_total));
    // Rounds down: 999 of 1000 bytes gives 99.
    const int percent = static_cast<int>(share * 100);
    if (percent == shown_percent_)
        return;
    shown_percent_ = percent;
    attention_.show_run_progress(share);
}

void WindowRun::clear_task_bar()
{
    if (shown_percent_ >= 0)
        attention_.clear_run_progress();
    // -1 also makes the next run send its first percent, even if that is 0.
    shown_percent_ = -1;
}
