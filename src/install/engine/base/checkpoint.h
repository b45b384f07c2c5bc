#pragma once

#include <cstdint>
#include <functional>

namespace zipmerge {

// Thrown when the run is asked to stop, through every layer down to the piece being
// written; it is not an error, so no context is added to it on its way out.
struct RunStopped {};

// How a run lets the window answer during long work, and stops where it is asked to. The
// run makes one from its observer and hands it down to every loop that may take long; each
// of those passes it once per small step (a read of libzip's, an entry checked, a directory
// record tried), and every `period`-th pass lets the window answer and asks whether to stop.
// A default one answers to nothing and never stops, for a tool that opens one archive alone.
class Checkpoint {
public:
    // One such step takes well under a microsecond: a thousand of them keep the window
    // answering far more often than it needs, at no measurable cost.
    static constexpr std::uint64_t period = 1024;

    Checkpoint() = default;
    // Both must outlive the checkpoint.
    Checkpoint(const std::function<void()>& working, const std::function<bool()>& stop_requested)
        : working_(&working), stop_requested_(&stop_requested)
    {
    }
    Checkpoint(const Checkpoint&) = delete;
    Checkpoint& operator=(const Checkpoint&) = delete;

    // One small step: every `period`-th lets the window answer, then throws RunStopped if a
    // stop was asked.
    void pass()
    {
        if (++passes_ % period == 0)
            answer_now();
    }

    // As pass(), for a C callback that nothing may be thrown through: true if the run is to stop.
    bool pass_must_stop()
    {
        return ++passes_ % period == 0 && answer_and_ask();
    }

    // Between larger pieces of work (an archive, a piece of an entry's content): lets the
    // window answer, then throws RunStopped if a stop was asked.
    void answer_now()
    {
        if (answer_and_ask())
            throw RunStopped{};
    }

    // Throws RunStopped if a stop was asked, without letting the window answer.
    void stop_if_asked() const
    {
        if ((*stop_requested_)())
            throw RunStopped{};
    }

private:
    bool answer_and_ask()
    {
        (*working_)();
        return (*stop_requested_)();
    }

    static inline const std::function<void()> answer_nothing = [] {};
    static inline const std::function<bool()> never_stop = [] { return false; };

    const std::function<void()>* working_ = &answer_nothing;
    const std::function<bool()>* stop_requested_ = &never_stop;
    std::uint64_t passes_ = 0;
};

}  // namespace zipmerge
