#pragma once

#include <QString>

class QWidget;

// Tells the user, who switched to another window during a long run, that the run ended: the
// task bar marks the window and the desktop shows a notification with the outcome.
class DesktopAttention {
public:
    virtual ~DesktopAttention() = default;
    virtual void run_ended(QWidget& window, const QString& outcome) = 0;
};

// QApplication::alert and a notification through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Sent without waiting for an answer:
// where no service or no bus is, nothing happens and nothing is printed.
class FreedesktopAttention final : public DesktopAttention {
public:
    void run_ended(QWidget& window, const QString& outcome) override;
};

DesktopAttention& desktop_attention();
