#include "install/box_text.h"
#include "app/eliding_label.h"
#include "app/native_path.h"
#include "app/zip_merge_app.h"
#include "install/engine/install_run.h"
#include "install/run_progress_display.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// How often the window answers while the run is inside an entry or the counting pass: the
// screen's rate, so it repaints and takes input (a close above all) without delay.
constexpr qint64 answer_interval_ms = 16;

// The rows of the selected items, top to bottom, whatever the order they were clicked in.
QList<int> selected_rows(const QListWidget& list)
{
    QList<int> rows;
    for (const QListWidgetItem* item : list.selectedItems())
        rows.append(list.row(item));
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

void ZipMergeApp::extract_selected()
{
    // The run processes window events, so a second press could arrive inside it.
    if (installing_)
        return;
    const QList<int> rows = selected_rows(*listbox);
    if (rows.isEmpty() || !base_dir) {
        dialogs_.show_warning(&root, QStringLiteral("No selection"),
                              QStringLiteral("Please select the Library archives."));
        return;
    }
    std::vector<std::string> selected_files;
    for (int row : rows)
        selected_files.push_back(listbox->item(row)->data(file_name_role).toByteArray().toStdString());

    installing_ = true;
    const auto run_over = qScopeGuard([this] { installing_ = false; });
    QElapsedTimer run_clock;
    run_clock.start();
    const auto run_time = [&run_clock] { return std::chrono::milliseconds(run_clock.elapsed()); };
    std::optional<RunProgressDisplay> display;
    QElapsedTimer since_events;
    since_events.start();
    auto process_events = [&since_events] {
        QApplication::processEvents();
        since_events.start();
    };

    // Events are processed when a new count shows (at most at the screen's rate), when an
    // archive starts, and while the run is inside an entry: letting the window answer after
    // every one of tens of thousands of small files cost a fifth of the run.
    zipmerge::InstallObserver observer;
    observer.working = [&] {
        if (!since_events.hasExpired(answer_interval_ms))
            return;
        // What the window repaints is the latest count, so the next file need not show it again.
        if (display)
            display->show_last_count();
        process_events();
    };
    observer.stop_requested = [this] { return window_closed_; };
    // The task bar entry shows the run's share by bytes, sent when its whole percent changes.
    int shown_percent = -1;
    observer.content_written = [&](const zipmerge::ContentProgress& content) {
        if (display && !content.entry_name.empty() && display->entry_progress_due())
            display->entry_progress(printable_name(from_native_name(std::string(content.entry_name))),
                                    content.entry_written, content.entry_size);
        const double share = content.run_total == 0
            ? 0.0
            : std::min(1.0, static_cast<double>(content.run_written) / static_cast<double>(content.run_total));
        const int percent = static_cast<int>(share * 100);
        if (percent != shown_percent) {
            shown_percent = percent;
            attention_.show_run_progress(share);
        }
    };
    const auto clear_task_bar = [&] {
        if (shown_percent >= 0)
            attention_.clear_run_progress();
        shown_percent = -1;
    };
    try {
        observer.counted = [&](std::uint64_t total_files) {
            display.emplace([this](const QString& status) { status_label->setText(status); }, *progress, total_files);
        };
        observer.archive_started = [&](const std::string& zip_name) {
            display->archive_started(printable_name(from_native_name(zip_name)));
            process_events();
        };
        observer.file_written = [&](std::uint64_t current) {
            if (display->file_written(current))
                process_events();
        };
        zipmerge::InstallEnd end;
        {
            const auto run_over = qScopeGuard(clear_task_bar);  // however the run ends
            end = zipmerge::install_archives(to_native_path(*base_dir), selected_files, observer);
        }
        // Once the user closed the window, nothing more is shown, whatever the outcome.
        if (end == zipmerge::InstallEnd::stopped || window_closed_)
            return;
        status_label->setText(QStringLiteral("Installation completed"));
        const QString installed = QStringLiteral("Tolvarn Library archives successfully installed");
        tell_if_away(run_time(), QStringLiteral("Installation completed"), installed);
        dialogs_.show_information(&root, QStringLiteral("Ready"), installed);
    } catch (const std::exception& failure) {
        // The whole text, names unshortened, for whoever needs more than the box shows.
        std::fprintf(stderr, "Installation failed: %s\n", printed_text(failure).toUtf8().constData());
        if (window_closed_)
            return;
        if (display)
            display->show_last_count();
        const QString text = box_text(failure);
        tell_if_away(run_time(), QStringLiteral("Installation failed"), text);
        dialogs_.show_error(&root, QStringLiteral("Error"), text);
    }
}

void ZipMergeApp::tell_if_away(std::chrono::milliseconds run_time, const QString& summary, const QString& text)
{
    if (run_time >= attention_after && !root.isActiveWindow())
        attention_.run_ended(root, summary, text);
}
