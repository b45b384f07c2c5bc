#pragma once

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a plain kill, the terminal or SSH session closing) ask
// the run to stop: it stops at its next check, discards the file it was writing, and the
// program exits with 128 plus the signal's number, as a shell expects. A second signal of the same kind ends the program at once;
// even then no file under its final name is half-written, as the engine stages them.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal received, or 0.
    int received() const;
};
