#pragma once

#include "app/desktop_attention.h"
#include "app/dialogs.h"
#include "app/window_run.h"

#include <QString>

#include <chrono>
#include <optional>

class ElidingLabel;
class QListWidget;
class QMainWindow;
class QProgressBar;

// The installer: the main window's controls and one operation per user action.
class ZipMergeApp {
public:
    explicit ZipMergeApp(QMainWindow& root, Dialogs& dialogs = qt_dialogs(),
                         DesktopAttention& attention = desktop_attention());
    ZipMergeApp(const ZipMergeApp&) = delete;
    ZipMergeApp& operator=(const ZipMergeApp&) = delete;

    // Asks for the archive folder; cancelling closes the window and so ends the program.
    void ask_for_folder();
    // Lists the library archives of base_dir, in name order, with their count.
    void load_zip_files();
    // Installs the selected archives into base_dir.
    void extract_selected();

    // Each list item keeps the archive's name as the file system has it (bytes that need not
    // be UTF-8) under this role; its text is that name made readable.
    static constexpr int file_name_role = Qt::UserRole;

    QMainWindow& root;
    std::optional<QString> base_dir;
    QListWidget* listbox = nullptr;
    ElidingLabel* status_label = nullptr;
    QProgressBar* progress = nullptr;
    // A run that takes at least this long and ends while the user is in another window asks
    // the desktop for attention; a shorter one ends before anyone looks away.
    static constexpr std::chrono::milliseconds long_run{5000};
    std::chrono::milliseconds attention_after = long_run;

private:
    // Asks for attention for a run that ended (`summary`, and the box's `text`), if it was
    // long and the window is not the active one.
    void tell_if_away(std::chrono::milliseconds run_time, const QString& summary, const QString& text);

    Dialogs& dialogs_;
    DesktopAttention& attention_;
    std::optional<WindowRun> window_run_;  // made once the controls exist
};
