// The window's operation behind "Install Library Archives", compiled into the window's library.
#include "eliding_label.h"
#include "native_path.h"
#include "window_run.h"
#include "zip_merge_app.h"

#include "install/box_text.h"
#include "install/engine/archive/archive_file.h"
#include "shared/printable_text.h"
#include "shared/run_summary.h"

#include <QListWidget>
#include <QMainWindow>

#include <algorithm>
#include <cstdio>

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

// The box's text for a failure: an archive gone since the list was read is the list's to
// catch up with, and Update List is what does it.
QString window_text(const std::exception& failure)
{
    if (const auto* missing = dynamic_cast<const zipmerge::ArchiveMissing*>(&failure))
        return shown_name(missing->zip_name())
             + QStringLiteral(": This archive is no longer in the folder. Press Update List to read the folder "
                              "again, then install");
    return box_text(failure);
}

}  // namespace

void ZipMergeApp::extract_selected()
{
    // The run lets the window answer, so a second press could arrive inside it.
    const WindowRun::Press press(*window_run_);
    if (!press.began())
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

    try {
        // Once the user closed the window, nothing more is shown, whatever the outcome.
        if (!window_run_->install(to_native_path(*base_dir), selected_files))
            return;
        status_label->setText(QStringLiteral("Installation completed"));
        const QString installed = QStringLiteral("Tolvarn Library archives successfully installed");
        tell_if_away(press.time(), QStringLiteral("Installation completed"), installed);
        dialogs_.show_information(&root, QStringLiteral("Ready"), installed);
    } catch (const std::exception& failure) {
        const TextParts summary = summary_after_failure(window_run_->standing(), failure);
        // The whole text, names unshortened, for whoever needs more than the box shows.
        std::fprintf(stderr, "Installation failed: %s\n%s", printed_text(failure).toUtf8().constData(),
                     printed_parts(summary).c_str());
        if (window_run_->window_closed())
            return;
        // The bar keeps how far the run came; the line says it went no further.
        status_label->setText(QStringLiteral("Installation failed"));
        // A notification keeps to the failure; the box adds what became of each archive.
        const QString text = window_text(failure);
        tell_if_away(press.time(), QStringLiteral("Installation failed"), text);
        dialogs_.show_error(&root, QStringLiteral("Error"), text + QStringLiteral("\n\n") + box_text(summary).trimmed());
    }
}

void ZipMergeApp::tell_if_away(std::chrono::milliseconds run_time, const QString& summary, const QString& text)
{
    if (run_time >= attention_after && !root.isActiveWindow())
        attention_.run_ended(root, summary, text);
}
