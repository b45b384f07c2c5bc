#pragma once

#include "app/dialogs.h"

#include <QString>

#include <optional>

class ElidingLabel;
class QListWidget;
class QMainWindow;
class QProgressBar;

// The installer: the main window's controls and one operation per user action.
class ZipMergeApp {
public:
    explicit ZipMergeApp(QMainWindow& root, Dialogs& dialogs = qt_dialogs());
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

private:
    Dialogs& dialogs_;
    bool installing_ = false;     // a run is under way (its event processing can re-enter)
    bool window_closed_ = false;  // the user closed the window; a run stops at its next entry
};
