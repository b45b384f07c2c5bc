#pragma once

#include "app/desktop_attention.h"

#include <QStringList>

// Attention for tests: records each outcome the window would have told the desktop.
class RecordingAttention final : public DesktopAttention {
public:
    QStringList outcomes;

    void run_ended(QWidget&, const QString& outcome) override { outcomes.append(outcome); }
};
