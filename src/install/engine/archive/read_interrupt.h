#pragma once

#include "install/engine/base/run_stopped.h"

#include <cstdint>

namespace zipmerge {

// Lets a long libzip call be stopped from inside it. libzip is C, so nothing may be thrown
// through it: the archive source asks this before each read, and when a stop was asked the
// read fails, libzip gives up, and the caller turns that failure into RunStopped.
class ReadInterrupt {
public:
    // While armed, every `period` reads ask `check`, and reads fail once they have asked for
    // more than `byte_budget` bytes in all; null disarms.
    void arm(const StopCheck* check, std::uint64_t byte_budget = UINT64_MAX)
    {
        check_ = check;
        budget_ = byte_budget;
        asked_ = 0;
    }

    // True if a read of `length` bytes is to fail: a stop was asked now or before, or the
    // reads went over their budget.
    bool read_must_fail(std::uint64_t length)
    {
        if (fired_ || over_budget_)
            return true;
        asked_ += length;
        if (check_ && asked_ > budget_)
            over_budget_ = true;
        if (check_ && *check_ && ++reads_ % period == 0)
            fired_ = (*check_)();
        return fired_ || over_budget_;
    }

    bool fired() const { return fired_; }
    bool over_budget() const { return over_budget_; }

private:
    // A read of the directory takes well under a microsecond: a thousand of them keep the
    // window answering far more often than it needs, at no measurable cost.
    static constexpr std::uint64_t period = 1024;
    const StopCheck* check_ = nullptr;
    std::uint64_t reads_ = 0;
    std::uint64_t budget_ = UINT64_MAX;
    std::uint64_t asked_ = 0;
    bool fired_ = false;
    bool over_budget_ = false;
};

}  // namespace zipmerge
