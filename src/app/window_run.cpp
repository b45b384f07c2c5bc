#include "app/window_run.h"

#include "app/desktop_attention.h"
#include "app/native_path.h"
#include "install/box_text.h"
#include "install/engine/install_run.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <functional>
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

}  // namespace

WindowRun::WindowRun(QWidget& window, RunProgressDisplay::ShowStatus show_status, QProgressBar& bar,
                     DesktopAttention& attention)
    : bar_(bar), show_status_(std::move(show_status)), attention_(attention)
{
    new CloseWatcher(window, [this] { window_closed_ = true; });
}

WindowRun::Press::Press(WindowRun& run) : run_(run)
{
    run_.under_way_ = true;
    clock_.start();
}

WindowRun::Press::~Press()
{
    run_.under_way_ = false;
}

bool WindowRun::install(const std::filesystem::path& base_dir, const std::vector<std::string>& zip_names)
{
    display_.reset();
    since_answered_.start();
    zipmerge::InstallEnd end;
    try {
        end = zipmerge::install_archives(base_dir, zip_names, observer());
    } catch (...) {
        clear_task_bar();
        if (display_ && !window_closed_)
            display_->show_last_count();
        throw;
    }
    clear_task_bar();
    return end == zipmerge::InstallEnd::completed && !window_closed_;
}

zipmerge::InstallObserver WindowRun::observer()
{
    zipmerge::InstallObserver observer;
    observer.counted = [this](std::uint64_t total_files) { display_.emplace(show_status_, bar_, total_files); };
    observer.archive_started = [this](const std::string& zip_name) {
        display_->archive_started(printable_name(from_native_name(zip_name)));
        answer();
    };
    observer.file_written = [this](std::uint64_t current) {
        if (display_->file_written(current) || frame_passed()) {
            display_->show_last_count();
            answer();
        }
    };
    // Inside an entry and in the counting pass: the window answers once a frame, showing
    // the latest count, since the next file need not show it again.
    observer.working = [this] {
        if (!frame_passed())
            return;
        if (display_)
            display_->show_last_count();
        answer();
    };
    observer.stop_requested = [this] { return window_closed_; };
    observer.standing = &standing_;
    observer.content_written = [this](const zipmerge::ContentProgress& content) {
        if (display_ && !content.entry_name.empty() && display_->entry_runs_long() && frame_passed())
            display_->entry_progress(printable_name(from_native_name(std::string(content.entry_name))),
                                     content.entry_written, content.entry_size);
        show_share(content.run_total == 0 ? 0.0
                                          : std::min(1.0, static_cast<double>(content.run_written)
                                                              / static_cast<double>(content.run_total)));
    };
    return observer;
}

void WindowRun::answer()
{
    QApplication::processEvents();
    since_answered_.start();
}

// The task bar entry shows the run's share by bytes, sent when its whole percent changes.
void WindowRun::show_share(double share)
{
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
    shown_percent_ = -1;
}
