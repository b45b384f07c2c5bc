#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a plain kill, Ctrl+C, the end of a session) into a call
// on the event loop, so the program can end as when its window is closed: a run stops at
// its next piece and discards what it was writing, and the program exits with code 0. The
// handler only writes a byte to a pipe; the call happens when the loop next runs, also from
// within a run, which lets the window answer events while it works.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> on_signal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> on_signal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
