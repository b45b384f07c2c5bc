/*
 * Carries termination signals out of the handler and into Qt's event loop through a pipe. The pipe
 * is shared by the whole process, as a handler gets no object to work on, so only one
 * TerminationSignals may exist at a time.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace {

constexpr int handled_signals[] = {SIGTERM, SIGINT, SIGHUP};
int pipe_ends[2] = {-1, -1};

extern "C" void on_termination_signal(int)
{
    // write may change errno under the code that the signal interrupted.
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipe_ends[1], &byte, 1);  // full pipe: one is pending anyway
    errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal))
{
    if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    notifier_ = std::make_unique<QSocketNotifier>(pipe_ends[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        // Emptied first, so several signals waiting together give one call; the non-blocking read
        // ends the loop once nothing is left.
        while (::read(pipe_ends[0], bytes, sizeof bytes) > 0) {
        }
        on_signal_();
    });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : handled_signals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first, then the notifier, then the pipe, so neither uses a closed descriptor.
    for (int signal : handled_signals)
        std::signal(signal, SIG_DFL);
    notifier_.reset();
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    pipe_ends[0] = pipe_ends[1] = -1;
}
