#pragma once

#include "cli/progress_line.h"
#include "install/engine/install_run.h"
#include "shared/run_snapshot.h"

// A run's snapshot as its observer feeds it, drawn on a ProgressLine: an installation and a
// comparison show it alike.
class ObservedProgress {
public:
    // `fd`: the stream the line is drawn on; -1 for none.
    explicit ObservedProgress(int fd) : line_(fd), feed_([this](const RunSnapshot& run, RunChange change) { draw(run, change); }) {}

    // Points `observer`'s progress reports at this object, which must outlive the run.
    void observe(zipmerge::InstallObserver& observer) { feed_.feed(observer); }
    // Takes the line off the screen, before the result or a failure is printed.
    void clear() { line_.clear(); }
    const RunSnapshot& progress() const { return feed_.snapshot(); }

private:
    void draw(const RunSnapshot& run, RunChange change);

    ProgressLine line_;
    RunSnapshotFeed feed_;
};
