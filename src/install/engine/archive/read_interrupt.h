#pragma once

#include "install/engine/base/checkpoint.h"

#include <cstdint>

namespace zipmerge {

// Lets a long libzip call be stopped from inside it. libzip is C, so nothing may be thrown
// through it: the archive source asks this before each read, and when a stop was asked or
// the reads went over their budget the read fails, libzip gives up, and the caller tells
// which: RunStopped, or a refusal.
class ReadInterrupt {
public:
    // While libzip opens an archive: each read passes `checkpoint`, and reads fail once they
    // have asked for more than `read_budget` bytes in all.
    void arm(Checkpoint& checkpoint, std::uint64_t read_budget)
    {
        checkpoint_ = &checkpoint;
        read_budget_ = read_budget;
        asked_ = 0;
    }

    // After the open: reads neither pass a checkpoint nor count against a budget.
    void disarm() { checkpoint_ = nullptr; }

    // True if a read of `length` bytes is to fail: a stop was asked now or before, or the
    // reads went over their budget.
    bool read_must_fail(std::uint64_t length)
    {
        if (fired_ || over_budget_)
            return true;
        if (!checkpoint_)
            return false;
        asked_ += length;
        over_budget_ = asked_ > read_budget_;
        fired_ = checkpoint_->pass_must_stop();
        return fired_ || over_budget_;
    }

    bool fired() const { return fired_; }
    bool over_budget() const { return over_budget_; }

private:
    Checkpoint* checkpoint_ = nullptr;  // none while disarmed
    std::uint64_t read_budget_ = 0;
    std::uint64_t asked_ = 0;
    bool fired_ = false;
    bool over_budget_ = false;
};

}  // namespace zipmerge
