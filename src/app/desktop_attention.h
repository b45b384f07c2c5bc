#pragma once

#include <QString>

class QWidget;

// What the desktop shows of a run outside the window: its progress on the window's task bar
// entry, and, to the user who switched to another window during a long run, that the run
// ended: the task bar marks the window and a notification tells the outcome.
class DesktopAttention {
public:
    virtual ~DesktopAttention() = default;
    // `summary`: "Installation completed" or "Installation failed"; `text`: the box's text.
    virtual void run_ended(QWidget& window, const QString& summary, const QString& text) = 0;
    // The whole run's share done, 0 to 1, by bytes.
    virtual void show_run_progress(double share) = 0;
    // Takes the progress off the task bar entry.
    virtual void clear_run_progress() = 0;
};

// Through the freedesktop notification service (org.freedesktop.Notifications) and the task
// bar entry's progress (com.canonical.Unity.LauncherEntry, which KDE Plasma, Dash to Dock and
// others show) on the session bus; the window is marked as urgent both ways X window
// managers read (ICCCM's WM_HINTS urgency and _NET_WM_STATE_DEMANDS_ATTENTION). Sent without
// waiting for an answer: where no bus is, nothing is sent, and nothing is printed.
class FreedesktopAttention final : public DesktopAttention {
public:
    void run_ended(QWidget& window, const QString& summary, const QString& text) override;
    void show_run_progress(double share) override;
    void clear_run_progress() override;
};

DesktopAttention& desktop_attention();
