#pragma once

#include "cli/progress_line.h"
#include "install/engine/install_run.h"

// A run's progress as its observer reports it (files and bytes done of their totals, the
// archive in hand), drawn on a ProgressLine: an installation and a comparison show it alike.
class ObservedProgress {
public:
    // `fd`: the stream the line is drawn on; -1 for none.
    explicit ObservedProgress(int fd) : line_(fd) {}

    // Points `observer`'s counted, content_written, archive_started, file_written and working
    // at this object, which must outlive the run.
    void observe(zipmerge::InstallObserver& observer);
    // Takes the line off the screen, before the result or a failure is printed.
    void clear() { line_.clear(); }
    const RunProgress& progress() const { return progress_; }

private:
    ProgressLine line_;
    RunProgress progress_;
    bool totals_known_ = false;  // the line starts once there are totals to show
};
