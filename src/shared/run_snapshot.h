#pragma once

#include "install/engine/install_run.h"

#include <cstdint>
#include <functional>
#include <string>

// Where a run stands at any moment, kept from what the engine's observer reports. Both front
// ends draw it, each at its own pace: the window on its status line and bar, the command on
// its progress line.
struct RunSnapshot {
    bool counted = false;           // the counting pass is done, and the totals below hold
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;   // by the sizes the archives' directories state
    std::uint64_t bytes_total = 0;
    std::string zip_name;           // the archive in hand, as the folder names it; empty before
    std::string entry_name;         // the file entry last reported, as the archive names it
    std::uint64_t entry_written = 0;
    std::uint64_t entry_size = 0;
};

// What a report changed in the snapshot.
enum class RunChange {
    counted,          // the totals are known; nothing is written yet
    archive_started,  // zip_name holds the next archive
    file_written,     // files_done counts one more file
    content_written,  // bytes, and the entry in hand (a piece of a large entry, or a whole file)
    working,          // nothing: the run lets its front end answer
};

// Keeps a RunSnapshot up to date from an install observer's reports and hands it, with what
// changed, to the front end's `draw`, which decides whether and what to draw.
class RunSnapshotFeed {
public:
    using Draw = std::function<void(const RunSnapshot&, RunChange)>;

    explicit RunSnapshotFeed(Draw draw) : draw_(std::move(draw)) {}
    RunSnapshotFeed(const RunSnapshotFeed&) = delete;
    RunSnapshotFeed& operator=(const RunSnapshotFeed&) = delete;

    // Points `observer`'s counted, archive_started, file_written, content_written and working
    // at this feed, which must outlive the run; the observer's other members stay as they are.
    // The snapshot starts afresh.
    void feed(zipmerge::InstallObserver& observer);

    const RunSnapshot& snapshot() const { return snapshot_; }

private:
    Draw draw_;
    RunSnapshot snapshot_;
};
