#pragma once

class ElidingLabel;
class QLabel;
class QListWidget;
class QMainWindow;
class QProgressBar;
class QPushButton;

// The controls of the main window, built and placed top to bottom.
struct MainWindowControls {
    QLabel* heading;
    QListWidget* archive_list;
    QPushButton* update_button;
    QPushButton* install_button;
    ElidingLabel* status_line;
    QProgressBar* progress_bar;
};

MainWindowControls build_main_window_controls(QMainWindow& window);
