#pragma once

#include "app/desktop_attention.h"

#include <QList>
#include <QStringList>

// Attention for tests: records what the window would have told the desktop.
class RecordingAttention final : public DesktopAttention {
public:
    QStringList outcomes;          // "summary: text" of each run's end
    QList<double> progress;        // each share shown on the task bar; -1 where it was cleared

    void run_ended(QWidget&, const QString& summary, const QString& text) override
    {
        outcomes.append(summary + ": " + text);
    }
    void show_run_progress(double share) override { progress.append(share); }
    void clear_run_progress() override { progress.append(-1); }
};
