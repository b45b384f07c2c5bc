#include "app/native_path.h"
#include "app/zip_merge_app.h"
#include "install/install_run.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QScopeGuard>

#include <algorithm>
#include <climits>

namespace {

int to_bar_value(std::uint64_t count)
{
    return static_cast<int>(std::min<std::uint64_t>(count, INT_MAX));
}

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
    try {
        const std::filesystem::path base = to_native_path(*base_dir);
        const std::uint64_t total_files = zipmerge::count_files(base, selected_files);
        // Qt draws a 0..0 range as a busy indicator; a run without files shows an empty bar.
        progress->setRange(0, std::max(to_bar_value(total_files), total_files == 0 ? 1 : 0));
        progress->setValue(0);

        zipmerge::InstallObserver observer;
        observer.archive_started = [this](const std::string& zip_name) {
            status_label->setText(QStringLiteral("Installing %1").arg(from_native_name(zip_name)));
            QApplication::processEvents();
        };
        observer.file_written = [this, total_files](std::uint64_t current) {
            progress->setValue(to_bar_value(current));
            status_label->setText(QStringLiteral("Installing files... %1/%2").arg(current).arg(total_files));
            QApplication::processEvents();
        };
        observer.stop_requested = [this] { return window_closed_; };

        if (zipmerge::extract_archives(base, selected_files, observer) == zipmerge::InstallEnd::stopped)
            return;
        status_label->setText(QStringLiteral("Installation completed"));
        dialogs_.show_information(&root, QStringLiteral("Ready"),
                                  QStringLiteral("Tolvarn Library archives successfully installed"));
    } catch (const std::exception& failure) {
        dialogs_.show_error(&root, QStringLiteral("Error"), QString::fromUtf8(failure.what()));
    }
}
