#include "cli/observed_progress.h"

// The line starts once there are totals to show, and redraws at its own pace; a new archive
// shows at once.
void ObservedProgress::draw(const RunSnapshot& run, RunChange change)
{
    switch (change) {
    case RunChange::archive_started:
        line_.update(run, true);
        break;
    case RunChange::file_written:
    case RunChange::working:
        if (run.counted)
            line_.update(run);
        break;
    case RunChange::counted:
    case RunChange::content_written:
        break;
    }
}
