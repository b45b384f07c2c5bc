#pragma once

#include "install/engine/base/run_stopped.h"

#include <cstdint>

namespace zipmerge {

// Lets a long libzip call be stopped from inside it. libzip is C, so nothing may be thrown
// through it: the archive source asks this before each read, and when a stop was asked the
// read fails, libzip gives up, and the caller turns that failure into RunStopped.
class ReadInterrupt {
public:
    // While armed, every `period` reads ask `check`; null disarms.
    void arm(const StopCheck* check) { check_ = check; }

    // True if the read is to fail: a stop was asked now or before.
    bool read_must_fail()
    {
        if (fired_)
            return true;
        if (check_ && *check_ && ++reads_ % period == 0)
            fired_ = (*check_)();
        return fired_;
    }

    bool fired() const { return fired_; }

private:
    // A read of the directory takes well under a microsecond: a thousand of them keep the
    // window answering far more often than it needs, at no measurable cost.
    static constexpr std::uint64_t period = 1024;
    const StopCheck* check_ = nullptr;
    std::uint64_t reads_ = 0;
    bool fired_ = false;
};

}  // namespace zipmerge
