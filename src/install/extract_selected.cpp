#include "app/native_path.h"
#include "app/zip_merge_app.h"
#include "install/install_run.h"
#include "install/run_progress_display.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QScopeGuard>

#include <algorithm>
#include <optional>

namespace {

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
        selected_files.push_back(to_native_name(listbox->item(row)->text()));

    installing_ = true;
    const auto run_over = qScopeGuard([this] { installing_ = false; });
    std::optional<RunProgressDisplay> display;
    try {
        const std::filesystem::path base = to_native_path(*base_dir);
        display.emplace(*status_label, *progress, zipmerge::count_files(base, selected_files));

        zipmerge::InstallObserver observer;
        observer.archive_started = [&display](const std::string& zip_name) {
            display->archive_started(from_native_name(zip_name));
            QApplication::processEvents();
        };
        observer.file_written = [&display](std::uint64_t current) {
            display->file_written(current);
            QApplication::processEvents();
        };
        observer.stop_requested = [this] { return window_closed_; };

        if (zipmerge::extract_archives(base, selected_files, observer) == zipmerge::InstallEnd::stopped)
            return;
        status_label->setText(QStringLiteral("Installation completed"));
        dialogs_.show_information(&root, QStringLiteral("Ready"),
                                  QStringLiteral("Tolvarn Library archives successfully installed"));
    } catch (const std::exception& failure) {
        if (display)
            display->show_last_count();
        dialogs_.show_error(&root, QStringLiteral("Error"), QString::fromUtf8(failure.what()));
    }
}
